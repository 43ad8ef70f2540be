#pragma once

#include "files/fileencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The document file: text with CR LF line ends, in code page 932 unless the
// file came in UTF-8 or UTF-16; a byte-order mark is kept but is no text.
namespace documentformat
{

using fileencoding::Encoding;

// The editor's text made from a file's characters: each line appended after
// a CR LF, so the text begins with one and an empty file gives an empty text.
// A line ends at CR LF or a lone CR; a lone LF belongs to its line; a
// terminator at the very end makes no further line.
QString textFromFile(QStringView content);

struct Opened {
    QString text; // empty when reading failed
    // What the text was read in; after a failure, the encoding tried first.
    Encoding encoding = Encoding::Cp932;
    fileencoding::BadBytes bad; // at their offset in the file, mark included
    bool ok() const { return !bad.found(); }
};

// A file's bytes to the editor's text, in the encoding decided from them.
// Bytes that are not UTF-8 are tried as code page 932 and the other way
// round, since a declaration can be wrong.
Opened read(QByteArrayView bytes);

// The same in the given encoding only. Its mark, where the bytes begin with
// it, is not part of the text.
Opened readAs(QByteArrayView bytes, Encoding encoding);

// Where and why bytes could not be read, for the user.
QString badBytesReason(QByteArrayView bytes, const Opened &read);

struct Written {
    QByteArray bytes;
    // Characters without a form: in code page 932 written as numeric
    // references, in UTF-8 and UTF-16 lone surrogates written as U+FFFD.
    qsizetype unencodable = 0;
};

// The bytes of a file holding the editor's text: the encoding's mark, the
// text, then CR LF.
Written write(QStringView text, Encoding encoding = Encoding::Cp932);

} // namespace documentformat
