#pragma once

#include "files/cp932.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The document file: code page 932 text with CR LF line ends, no marker.
namespace documentformat
{

// The editor's text made from a file's characters: each line appended after
// a CR LF, so the text begins with one and an empty file gives an empty text.
// A line ends at CR LF or a lone CR; a lone LF belongs to its line; a
// terminator at the very end makes no further line.
QString textFromFile(QStringView content);

// A file's bytes to the editor's text; errorOffset locates bytes that are not
// code page 932.
cp932::Decoded read(QByteArrayView bytes);

// The bytes of a file holding the editor's text: the text, then CR LF.
cp932::Encoded write(QStringView text);

} // namespace documentformat
