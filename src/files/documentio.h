#pragma once

#include "files/fileencoding.h"

#include <QByteArrayView>
#include <QString>

// Reading and writing whole document files. Failures come back as a short
// reason for the user, in Japanese or the system's words.
namespace documentio
{

struct ReadOutcome {
    QString text;  // the editor's text made from the file
    QString error; // empty when the file was read
    // What the file was read in, kept for saving it back the same way.
    fileencoding::Encoding encoding = fileencoding::Encoding::Cp932;
    bool ok() const { return error.isEmpty(); }
};

ReadOutcome readDocument(const QString &path);

// Replaces the file's content only once all of it is written, so a failure
// leaves the old file as it was. A read-only file is refused. Returns the
// reason of a failure, empty on success.
QString writeDocument(const QString &path, QByteArrayView bytes);

} // namespace documentio
