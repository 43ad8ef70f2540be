/*
 * Builds a file under a partial name and renames it over its target once its bytes are on the
 * disk. The first failure is kept in m_error, and the later steps test it, so a failed write can
 * never reach the rename. A descriptor of -1 means there is nothing left for the destructor to
 * close or remove. The static helpers sync the folders they change, since a rename or removal is
 * recorded there.
 */
#include "files/durablefile.h"

#include "files/posixio.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QByteArray native(const QString &path)
{
    return filenames::toNative(path);
}

void syncFolderOf(const QString &path)
{
    posixio::syncFolder(native(QFileInfo(path).absolutePath()));
}
} // namespace

struct DurableFile::Open {
    int fd = -1;
};

DurableFile::DurableFile(const QString &partial)
    : m_open(std::make_unique<Open>()), m_partial(partial)
{
    m_open->fd = open(native(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_open->fd < 0)
        fail();
}

// Call it right after the failing call: errno is saved first because making the text may change
// it.
void DurableFile::fail()
{
    const int error = errno;
    m_error = posixio::systemReason(error);
    m_failure = posixio::failureOf(error);
}

// A file never handed to replace() is abandoned and removed.
DurableFile::~DurableFile()
{
    if (m_open->fd < 0)
        return;
    close(m_open->fd);
    unlink(native(m_partial).constData());
}

// Leaves m_size alone: append() advances it after success, so a direct call suits bytes already
// appended.
bool DurableFile::writeAt(QByteArrayView bytes, qint64 offset)
{
    if (!m_error.isEmpty())
        return false;
    if (!posixio::writeAllAt(m_open->fd, bytes, off_t(offset))) {
        fail();
        return false;
    }
    return true;
}

QString DurableFile::replace(const QString &target)
{
    if (m_error.isEmpty() && fsync(m_open->fd) != 0)
        fail();
    // Given up even after a failure, so the destructor will not close it again or unlink the
    // partial name.
    const int fd = std::exchange(m_open->fd, -1);
    if (fd >= 0 && close(fd) != 0 && m_error.isEmpty())
        fail();
    if (m_error.isEmpty() && rename(native(m_partial).constData(), native(target).constData()) != 0)
        fail();
    if (!m_error.isEmpty()) {
        unlink(native(m_partial).constData());
        return m_error;
    }
    syncFolderOf(target);
    return {};
}

FileFailure DurableFile::makePrivateFolder(const QString &path)
{
    // The missing folders are made here one by one, so that the reason of
    // the one that cannot be made is known.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString folder = clean;
    struct stat info = {};
    // Climbs to the nearest existing folder. With only /a present, /a/b/c leaves /a/b and /a/b/c
    // in `missing`, outermost first, as mkdir needs them.
    while (stat(native(folder).constData(), &info) != 0) {
        if (errno != ENOENT)
            return posixio::failureOf(errno);
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return FileFailure::FolderMissing;
        folder = parent;
    }
    if (!S_ISDIR(info.st_mode))
        return FileFailure::FolderMissing;
    for (const QString &made : std::as_const(missing)) {
        // EEXIST is accepted, as another process may have made the folder since the check.
        if (mkdir(native(made).constData(), 0777) != 0 && errno != EEXIST)
            return posixio::failureOf(errno);
    }
    // Applies to a folder that already existed too; parents made above keep their ordinary mode.
    return chmod(native(clean).constData(), 0700) == 0 ? FileFailure::None
                                                       : posixio::failureOf(errno);
}

bool DurableFile::move(const QString &from, const QString &to)
{
    if (rename(native(from).constData(), native(to).constData()) != 0)
        return false;
    // A move between folders changes both, so both are synced.
    syncFolderOf(to);
    syncFolderOf(from);
    return true;
}

void DurableFile::remove(const QString &path)
{
    if (unlink(native(path).constData()) == 0)
        syncFolderOf(path);
}

void DurableFile::touch(const QString &path)
{
    // Null times set both access and modification to the present.
    utimensat(AT_FDCWD, native(path).constData(), nullptr, 0);
}
