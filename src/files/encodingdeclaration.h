#pragma once

#include "files/fileencoding.h"

#include <QString>
#include <QStringView>

// The encoding a page's text declares in its head, a <meta charset> or a
// Content-Type <meta http-equiv>, brought in line with the encoding it is
// to be saved in.
namespace encodingdeclaration
{

// Only the start of the text is looked at: the head's tags stand there.
inline constexpr qsizetype searchedUnits = 64 * 1024;

// The name a declaration gives the encoding.
QString nameOf(fileencoding::Encoding encoding);

enum class Outcome {
    Agrees,    // every declaration already names the encoding; nothing to do
    Changed,   // the declarations are rewritten to name it
    Inserted,  // there was none: one goes at the start of the head
    NotNeeded, // none, and the byte-order mark tells the encoding
    NoHead,    // none, and there is no <head> to put one in
};

// [position, position + removed) of the text becomes `text`: one edit that
// covers every declaration.
struct Edit {
    Outcome outcome = Outcome::Agrees;
    qsizetype position = 0;
    qsizetype removed = 0;
    QString text;
    bool changesText() const { return outcome == Outcome::Changed || outcome == Outcome::Inserted; }
};

// The edit that makes `head`, the start of a page's text, declare
// `encoding`. A page without a declaration gets one unless a byte-order
// mark will tell the encoding.
Edit declare(QStringView head, fileencoding::Encoding encoding);

} // namespace encodingdeclaration
