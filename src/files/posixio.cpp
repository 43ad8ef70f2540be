/*
 * Wraps POSIX calls so that writes either complete or fail with a meaningful errno, and turns
 * errno values into a message or a FileFailure. Callers should read errno before making another
 * call that may change it.
 */
#include "files/posixio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace posixio
{

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileFailure failureOf(int error)
{
    switch (error) {
    case ENOSPC:
    // A used-up quota and a file grown past the size limit are reported as a full disk too.
    case EDQUOT:
    case EFBIG:
        return FileFailure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileFailure::NoPermission;
    case ENOENT:
    case ENOTDIR:
        return FileFailure::FolderMissing;
    default:
        return FileFailure::Other;
    }
}

bool writeAllAt(int fd, QByteArrayView bytes, off_t offset)
{
    for (qsizetype done = 0; done < bytes.size();) {
        // pwrite() may write less than asked: if 4 of 10 bytes for offset 100 go out, the next
        // round writes 6 at 104.
        const ssize_t written = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            // A zero result sets no errno, so one is supplied for failureOf() to read.
            errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Best effort: a failure here is not reported.
    fsync(fd);
    close(fd);
}

} // namespace posixio
