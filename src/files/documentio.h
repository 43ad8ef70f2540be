#pragma once

#include "files/fileencoding.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// Reading and writing whole document files. Failures come back as a short
// reason for the user, in Japanese or the system's words.
namespace documentio
{

// More than the editor can hold; larger files are refused before reading.
inline constexpr qint64 maxDocumentBytes = qint64(1) << 30;

// A file is read this many bytes at a time.
inline constexpr qsizetype readPieceBytes = qsizetype(4) << 20;

inline const QString outOfMemory = QStringLiteral("メモリーが足りません。");

struct ReadOutcome {
    QString text;  // the editor's text made from the file
    QString error; // empty when the file was read
    // What the file was read in, kept for saving it back the same way.
    fileencoding::Encoding encoding = fileencoding::Encoding::Cp932;
    bool ok() const { return error.isEmpty(); }
};

// Only a regular file is read: a FIFO, a device, a socket or a folder is
// refused at once, without waiting on it.
ReadOutcome readDocument(const QString &path);

// A failure leaves the old file byte for byte as it was. The new text goes to
// a temporary file that takes the old one's owner, group, mode and extended
// attributes (its ACL among them) and then replaces it; where that cannot be
// done (a folder closed to new files, a file with more than one name, a
// refused rename, a file that is a mount point, an owner, group or attribute
// that cannot be kept) the file is written in place, with its new size
// reserved first and its old bytes put back on any failure. A symbolic link
// is followed. A read-only file is refused. Returns the reason of a failure,
// empty on success.
QString writeDocument(const QString &path, QByteArrayView bytes);

// What tells that a file was changed by another program: its size and the
// time of its last change, to the nanosecond where the system keeps it.
struct FileStamp {
    qint64 size = 0;
    qint64 modified = 0;
    bool operator==(const FileStamp &) const = default;
};
// Nothing when there is no file at `path` (a link is followed).
std::optional<FileStamp> stampOf(const QString &path);

} // namespace documentio
