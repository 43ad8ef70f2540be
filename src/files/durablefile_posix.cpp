#include "files/durablefile.h"

#include "files/posixio.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>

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
        m_error = posixio::systemReason();
}

DurableFile::~DurableFile()
{
    if (m_open->fd < 0)
        return;
    close(m_open->fd);
    unlink(native(m_partial).constData());
}

bool DurableFile::writeAt(QByteArrayView bytes, qint64 offset)
{
    if (!m_error.isEmpty())
        return false;
    if (!posixio::writeAllAt(m_open->fd, bytes, off_t(offset))) {
        m_error = posixio::systemReason();
        return false;
    }
    return true;
}

QString DurableFile::replace(const QString &target)
{
    if (m_error.isEmpty() && fsync(m_open->fd) != 0)
        m_error = posixio::systemReason();
    const int fd = std::exchange(m_open->fd, -1);
    if (fd >= 0 && close(fd) != 0 && m_error.isEmpty())
        m_error = posixio::systemReason();
    if (m_error.isEmpty() && rename(native(m_partial).constData(), native(target).constData()) != 0)
        m_error = posixio::systemReason();
    if (!m_error.isEmpty()) {
        unlink(native(m_partial).constData());
        return m_error;
    }
    syncFolderOf(target);
    return {};
}

bool DurableFile::makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return chmod(native(path).constData(), 0700) == 0;
}

bool DurableFile::move(const QString &from, const QString &to)
{
    if (rename(native(from).constData(), native(to).constData()) != 0)
        return false;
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
    utimensat(AT_FDCWD, native(path).constData(), nullptr, 0);
}
