/*
 * Writes new contents under a partial name and renames them over the target only after they are
 * flushed, so a save that fails earlier leaves the old target in place. The constructor opens the
 * partial file, writeAt() fills it at given offsets, and replace() flushes, closes and renames.
 * The first failure is kept in m_error, and the steps after it are skipped except for cleaning up.
 */
#include "files/durablefile.h"

#include "files/winio.h"

#include <QDir>
#include <QFileInfo>

using winio::native;

struct DurableFile::Open {
    winio::Handle file;
};

DurableFile::DurableFile(const QString &partial)
    : m_open(std::make_unique<Open>()), m_partial(partial)
{
    // Inherits the folder's security: the user's own local application data.
    m_open->file = winio::Handle(CreateFileW(native(partial).c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_open->file.valid())
        fail();
}

void DurableFile::fail()
{
    // Read first, because a later system call could overwrite the thread's last error. For the
    // same reason fail() must be called straight after the call that failed.
    const DWORD error = GetLastError();
    m_error = winio::systemReason(error);
    m_failure = winio::failureOf(error);
}

DurableFile::~DurableFile()
{
    if (!m_open->file.valid())
        return;
    // A handle still open means replace() has not run, so the partial file is abandoned. It was
    // opened without sharing and cannot be deleted until it is closed.
    m_open->file.close();
    DeleteFileW(native(m_partial).c_str());
}

bool DurableFile::writeAt(QByteArrayView bytes, qint64 offset)
{
    if (!m_error.isEmpty())
        return false;
    LARGE_INTEGER at = {};
    at.QuadPart = offset;
    if (!SetFilePointerEx(m_open->file.get(), at, nullptr, FILE_BEGIN) ||
        !winio::writeAll(m_open->file.get(), bytes)) {
        fail();
        return false;
    }
    return true;
}

QString DurableFile::replace(const QString &target)
{
    // Flushed before the rename, so that the target's name does not come to stand for bytes that
    // are still only in the cache.
    if (m_error.isEmpty() && !FlushFileBuffers(m_open->file.get()))
        fail();
    if (!m_open->file.close() && m_error.isEmpty())
        fail();
    if (m_error.isEmpty() && !MoveFileExW(native(m_partial).c_str(), native(target).c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail();
    if (!m_error.isEmpty())
        DeleteFileW(native(m_partial).c_str());
    return m_error;
}

FileFailure DurableFile::makePrivateFolder(const QString &path)
{
    if (QDir().mkpath(path))
        return FileFailure::None;
    // What stands in the way: a file where a folder should be, the drive
    // gone, or a folder this user may not write in.
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return FileFailure::FolderMissing;
    QString existing = info.absolutePath();
    // Climbs to the nearest folder that exists, stopping at the root, where path() returns its own
    // input. For C:/a/b/c with only C:/a present it ends at C:/a, and the answer is NoPermission.
    while (!QFileInfo(existing).exists() && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    const QFileInfo parent(existing);
    if (!parent.exists() || !parent.isDir())
        return FileFailure::FolderMissing;
    return FileFailure::NoPermission;
}

bool DurableFile::move(const QString &from, const QString &to)
{
    // Without MOVEFILE_REPLACE_EXISTING this fails when `to` already exists.
    return MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH);
}

void DurableFile::remove(const QString &path)
{
    DeleteFileW(native(path).c_str());
}

void DurableFile::touch(const QString &path)
{
    winio::Handle file(CreateFileW(native(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return;
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    SetFileTime(file.get(), nullptr, nullptr, &now);
}
