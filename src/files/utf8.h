#pragma once

#include "files/fileencoding.h"

#include <QByteArrayView>
#include <QStringView>

// Strict UTF-8 reading and writing, in one pass each, for whole files.
namespace utf8
{

struct Scan {
    fileencoding::BadBytes bad;
    bool multiByte = false; // some character before any bad bytes is not ASCII
};

// No overlong forms, no surrogates, nothing above U+10FFFF.
Scan scan(QByteArrayView bytes);

struct Decoded {
    qsizetype length = 0; // characters written; what came before bad bytes is left
    Scan scan;            // as scan() finds the bytes
};

// scan() and decoding in one pass, into `out`, which has room for
// bytes.size() characters. A U+FEFF at the start is a character.
Decoded decodeInto(QByteArrayView bytes, char16_t *out);

struct Encoded {
    qsizetype length = 0;         // bytes written
    qsizetype loneSurrogates = 0; // written as U+FFFD
};

// Into `out`, which has room for 3 * text.size() + 3 bytes.
Encoded encodeInto(QStringView text, char *out);

} // namespace utf8
