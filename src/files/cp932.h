#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows code page 932 exactly as Windows converts it: Microsoft's table for
// decoding, Windows' choice among duplicates for encoding, no best fit.
namespace cp932
{

struct Decoded {
    QString text;               // empty when decoding failed
    qsizetype errorOffset = -1; // first byte of the first sequence not in the code page
    bool ok() const { return errorOffset < 0; }
};

Decoded decode(QByteArrayView bytes);

struct DecodedInto {
    qsizetype length = 0;       // characters written
    qsizetype errorOffset = -1; // as in Decoded; what was written before it is left
    qsizetype taken = 0;        // bytes decoded
    bool ok() const { return errorOffset < 0; }
};

// Decodes into `out`, which has room for bytes.size() characters, for callers
// that build their text around the decoded characters without a copy.
DecodedInto decodeInto(QByteArrayView bytes, char16_t *out);

// The same for one piece of a longer file. Unless the piece is the last, its
// final byte is not judged alone: a lead byte there, or a bad byte whose
// sequence the next byte may belong to, is left untaken for the next piece.
DecodedInto decodePieceInto(QByteArrayView bytes, char16_t *out, bool last);

struct Encoded {
    QByteArray bytes;
    qsizetype unencodable = 0; // characters written as numeric references
};

// A character with no form is written as an HTML decimal numeric character
// reference ("&#233;"; a surrogate pair as one reference of its code point).
// A lone surrogate, which no file can hold, becomes "&#65533;", the
// replacement character.
Encoded encode(QStringView text);

} // namespace cp932
