#pragma once

#include "files/fileencoding.h"

#include <QByteArrayView>
#include <QStringView>

// Strict UTF-8 reading and writing, in one pass each, for whole files or
// their pieces.
namespace utf8
{

struct Scan {
    fileencoding::BadBytes bad;
    bool multiByte = false; // some character before any bad bytes is not ASCII
};

// No overlong forms, no surrogates, nothing above U+10FFFF.
Scan scan(QByteArrayView bytes);

// The bad bytes are the start of a character that the end of the bytes cuts
// off, which more bytes may complete.
bool cutOff(QByteArrayView bytes, const fileencoding::BadBytes &bad);

struct Decoded {
    qsizetype length = 0; // characters written; what came before bad bytes is left
    Scan scan;            // as scan() finds the bytes
    qsizetype taken = 0;  // bytes decoded
};

// scan() and decoding in one pass, into `out`, which has room for
// bytes.size() characters. A U+FEFF at the start is a character.
Decoded decodeInto(QByteArrayView bytes, char16_t *out);

// The same for one piece of a longer file: unless the piece is the last, a
// character its end cuts off is left untaken for the next piece.
Decoded decodePieceInto(QByteArrayView bytes, char16_t *out, bool last);

struct Encoded {
    qsizetype length = 0;         // bytes written
    qsizetype loneSurrogates = 0; // written as U+FFFD
};

// Into `out`, which has room for 3 * text.size() + 3 bytes.
Encoded encodeInto(QStringView text, char *out);

} // namespace utf8
