#include "files/documentio.h"

#include "files/documentformat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace documentio
{

namespace
{

// Like Windows' read-only attribute: a file whose owner may not write it is
// refused even where this user could, so running as root does not replace it.
bool isReadOnly(const QFileInfo &info)
{
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

} // namespace

ReadOutcome readDocument(const QString &path)
{
    ReadOutcome outcome;
    if (QFileInfo(path).isDir()) {
        outcome.error = QStringLiteral("フォルダーです。");
        return outcome;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        outcome.error = file.errorString();
        return outcome;
    }
    documentformat::Opened read = documentformat::read(bytes);
    outcome.encoding = read.encoding;
    if (!read.ok())
        outcome.error = documentformat::badBytesReason(bytes, read);
    else
        outcome.text = std::move(read.text);
    return outcome;
}

QString writeDocument(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir() && isReadOnly(info))
        return QStringLiteral("読み取り専用のファイルです。");

    QSaveFile file(path);
    // Where the folder is closed to new files but the file itself is
    // writable, only writing in place can save.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A full disk first shows as a short write with no error, and commit()
    // would then keep the cut file; the next write reports the reason.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        done += written;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace documentio
