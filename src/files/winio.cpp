#include "files/winio.h"

#include <QDir>

#include <algorithm>

namespace winio
{

QString systemReason(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString reason = length ? QString::fromWCharArray(text, length).trimmed() : QString();
    LocalFree(text);
    // Not every system has words for every code.
    if (reason.isEmpty())
        reason = QStringLiteral("エラー %1 が起きました。").arg(error);
    return reason;
}

FileFailure failureOf(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileFailure::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_READ_ONLY:
        return FileFailure::NoPermission;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DIRECTORY:
        return FileFailure::FolderMissing;
    default:
        return FileFailure::Other;
    }
}

std::wstring native(const QString &path)
{
    const QString plain = QDir::toNativeSeparators(path);
    // CreateDirectoryW stops 12 units short of MAX_PATH. Past that only the
    // \\?\ form reaches the file, which the system takes as it is, without
    // resolving "." and "..". Shorter paths keep the plain form, in which a
    // device name such as NUL is still the device.
    if (plain.size() < MAX_PATH - 12 || plain.startsWith(QLatin1String("\\\\?\\")) ||
        plain.startsWith(QLatin1String("\\\\.\\")) || !QDir::isAbsolutePath(path))
        return plain.toStdWString();
    const QString clean = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (clean.startsWith(QLatin1String("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + clean.mid(2)).toStdWString();
    if (clean.size() > 2 && clean[1] == u':' && clean[2] == u'\\')
        return (QStringLiteral("\\\\?\\") + clean).toStdWString();
    return plain.toStdWString();
}

namespace
{
// ReadFile and WriteFile take at most a DWORD's worth at a time.
DWORD piece(qsizetype left)
{
    return DWORD(std::min<qsizetype>(left, qsizetype(1) << 30));
}
} // namespace

qsizetype readAll(HANDLE file, char *data, qsizetype wanted)
{
    qsizetype done = 0;
    while (done < wanted) {
        DWORD got = 0;
        if (!ReadFile(file, data + done, piece(wanted - done), &got, nullptr))
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool writeAll(HANDLE file, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, piece(bytes.size() - done), &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

QString putBackReplaced(const QString &target, const QString &temporary, const QString &backup,
                        const QString &reason)
{
    if (MoveFileExW(native(backup).c_str(), native(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(native(temporary).c_str());
        return reason;
    }
    return QStringLiteral("%1\n元の内容は %2 に、保存しようとした内容は %3 に残してあります。")
        .arg(reason, QDir::toNativeSeparators(backup), QDir::toNativeSeparators(temporary));
}

bool Handle::close()
{
    if (!valid())
        return true;
    const bool closed = CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
}

} // namespace winio
