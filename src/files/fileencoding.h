#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <optional>

// Which encoding a document file's bytes are in, decided from the bytes alone.
// Code page 932 is the program's own format; UTF-8 and UTF-16 files are read
// and written back in theirs.
namespace fileencoding
{

enum class Encoding {
    Cp932,
    Utf8,
    Utf8WithMark,      // begins with EF BB BF
    Utf16LittleEndian, // begins with FF FE
    Utf16BigEndian,    // begins with FE FF
};

// The byte-order mark a file in this encoding begins with; empty for none.
QByteArrayView markOf(Encoding encoding);

struct BadBytes {
    qsizetype offset = -1; // of the first byte that is not part of a character
    qsizetype length = 0;  // bytes that belong to the broken sequence
    bool found() const { return offset >= 0; }
};

struct Utf8Scan {
    BadBytes bad;
    bool multiByte = false; // some character before any bad bytes is not ASCII
};

// A byte-order mark first, then a meta declaration in the first 1024 bytes,
// then UTF-8 where the bytes are UTF-8 and not all ASCII, else code page 932.
Encoding decide(QByteArrayView bytes);

// The encoding whose byte-order mark the bytes begin with.
std::optional<Encoding> marked(QByteArrayView bytes);

// What a <meta charset> or Content-Type declaration in the first 1024 bytes
// names, read as a browser reads it; labels of other encodings are passed
// over.
std::optional<Encoding> declared(QByteArrayView bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Scan scanUtf8(QByteArrayView bytes);

struct DecodedUtf8 {
    qsizetype length = 0; // characters written; what came before bad bytes is left
    Utf8Scan scan;        // as scanUtf8 finds the bytes
};

// scanUtf8 and decoding in one pass, into `out`, which has room for
// bytes.size() characters. A U+FEFF at the start is a character.
DecodedUtf8 decodeUtf8Into(QByteArrayView bytes, char16_t *out);

struct EncodedUtf8 {
    qsizetype length = 0;         // bytes written
    qsizetype loneSurrogates = 0; // written as U+FFFD
};

// Into `out`, which has room for 3 * text.size() + 3 bytes.
EncodedUtf8 encodeUtf8Into(QStringView text, char *out);

// UTF-16 without its mark: an odd last byte or a surrogate without its other
// half is bad.
BadBytes checkUtf16(QByteArrayView bytes, bool bigEndian);

} // namespace fileencoding
