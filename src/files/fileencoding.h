#pragma once

#include <QByteArrayView>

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

// A byte-order mark first, then a meta declaration in the first 1024 bytes,
// then UTF-8 where the bytes are UTF-8 and not all ASCII, else code page 932.
Encoding decide(QByteArrayView bytes);

// The encoding whose byte-order mark the bytes begin with.
std::optional<Encoding> marked(QByteArrayView bytes);

// What a <meta charset> or Content-Type declaration in the first 1024 bytes
// names, read as a browser reads it; labels of other encodings are passed
// over.
std::optional<Encoding> declared(QByteArrayView bytes);

// UTF-16 without its mark: an odd last byte or a surrogate without its other
// half is bad.
BadBytes checkUtf16(QByteArrayView bytes, bool bigEndian);

} // namespace fileencoding
