#include "files/documentio.h"

#include "files/documentreading.h"
#include "files/posixio.h"
#include "platform/filenames.h"

#include <QList>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace documentio
{

using posixio::systemReason;
using posixio::writeAllAt;

namespace
{

QString notARegularFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return folderNotDocument;
    if (S_ISFIFO(mode))
        return QStringLiteral("名前付きパイプ (FIFO) です。文書のファイルではありません。");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return deviceNotDocument;
    if (S_ISSOCK(mode))
        return QStringLiteral("ソケットです。文書のファイルではありません。");
    return QStringLiteral("通常のファイルではありません。");
}

// Like Windows' read-only attribute: a file whose owner may not write it is
// refused even where this user could, so running as root does not replace it.
bool isReadOnly(const QByteArray &path, const struct stat &info)
{
    return access(path.constData(), W_OK) != 0 || !(info.st_mode & S_IWUSR);
}

// Where a link points, as an absolute name, whether or not that file exists.
QByteArray linkTarget(const QByteArray &link)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = readlink(link.constData(), target.data(), target.size());
    if (length < 0)
        return link;
    target.truncate(length);
    if (target.startsWith('/'))
        return target;
    return link.left(link.lastIndexOf('/') + 1) + target;
}

bool readAllAt(int fd, QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// Fills `data` unless the file ends first; the count read, or -1.
qsizetype readFully(int fd, char *data, qsizetype wanted)
{
    qsizetype done = 0;
    while (done < wanted) {
        const ssize_t got = read(fd, data + done, size_t(wanted - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void syncFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    posixio::syncFolder(slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash));
}

// Overwrites the file where it stands, so every name of it and its owner,
// group and mode stay. The new size is reserved before the first byte
// changes, and the old bytes, kept in memory, go back on any failure.
QString writeInPlace(const QByteArray &target, QByteArrayView bytes)
{
    const int fd = open(target.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return systemReason();
    // Closed also when memory runs out on the way.
    auto closeFile = qScopeGuard([fd] { close(fd); });
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        return systemReason();
    QByteArray old(info.st_size, Qt::Uninitialized);
    if (!readAllAt(fd, old))
        return systemReason();
    // Where the file system cannot reserve, the old bytes alone guard the file.
    if (bytes.size() > old.size() && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return systemReason();
    if (writeAllAt(fd, bytes, 0) && ftruncate(fd, bytes.size()) == 0 && fsync(fd) == 0) {
        closeFile.dismiss();
        return close(fd) == 0 ? QString() : systemReason();
    }
    // The reason's text waits until the old bytes are back: making it allocates.
    const int error = errno;
    // Shrinking first frees what the new text took, so the old bytes fit again.
    [[maybe_unused]] const int shrunk = ftruncate(fd, old.size());
    writeAllAt(fd, old, 0);
    fsync(fd);
    return systemReason(error);
}

// The names in a list as flistxattr() gives it: each ends with a NUL.
QList<QByteArray> attributeNames(int fd)
{
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? QList<QByteArray>() : QList<QByteArray>{QByteArray()};
        QByteArray list(size, Qt::Uninitialized);
        const ssize_t got = flistxattr(fd, list.data(), size_t(list.size()));
        if (got < 0 && errno == ERANGE)
            continue; // it grew meanwhile
        if (got < 0)
            return {QByteArray()};
        list.truncate(got);
        if (list.endsWith('\0'))
            list.chop(1);
        return list.isEmpty() ? QList<QByteArray>() : list.split('\0');
    }
}

// Gives `to` exactly the extended attributes of `from`, its ACL among them.
// False when one cannot be read or set; an empty name in a list stands for
// a list that could not be read.
bool copyAttributes(int from, int to)
{
    const QList<QByteArray> names = attributeNames(from);
    for (const QByteArray &name : names) {
        if (name.isEmpty())
            return false;
        const ssize_t size = fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (got != size || fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0)
            return false;
    }
    // What the folder gave the new file, a default ACL's entries, it must not keep.
    for (const QByteArray &name : attributeNames(to)) {
        if (name.isEmpty() || (!names.contains(name) && fremovexattr(to, name.constData()) != 0))
            return false;
    }
    return true;
}

enum class Replaced { Done, Failed, WriteInPlace };

// Writes a temporary file beside the target and renames it over the target.
Replaced writeReplacing(const QByteArray &target, QByteArrayView bytes, int oldFd,
                        const struct stat *old, QString &reason)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    // A short name of its own: a target name at the system's limit still saves.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + ".quillnest-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const bool closedFolder = errno == EACCES || errno == EPERM;
        reason = systemReason();
        return closedFolder && old ? Replaced::WriteInPlace : Replaced::Failed;
    }
    // The temporary file goes on every way out, running out of memory included.
    bool closed = false;
    auto discard = qScopeGuard([&] {
        if (!closed)
            close(fd);
        unlink(temporary.constData());
    });
    auto giveUp = [&](Replaced outcome) {
        reason = systemReason();
        return outcome;
    };
    if (old) {
        // Where the owner, the group or an attribute such as the ACL cannot
        // be kept, the file is written in place rather than change who may use it.
        if (fchown(fd, old->st_uid, old->st_gid) != 0)
            return giveUp(Replaced::WriteInPlace);
        if (fchmod(fd, old->st_mode & 07777) != 0)
            return giveUp(Replaced::Failed);
        if (!copyAttributes(oldFd, fd))
            return giveUp(Replaced::WriteInPlace);
    }
    if (!writeAllAt(fd, bytes, 0) || fsync(fd) != 0)
        return giveUp(Replaced::Failed);
    closed = true;
    if (close(fd) != 0)
        return giveUp(Replaced::Failed);
    if (rename(temporary.constData(), target.constData()) != 0) {
        // A sticky folder lets this user write the file but not replace it;
        // a file that is a mount point (EBUSY, EXDEV) cannot be replaced at all.
        const bool refused = errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV;
        return giveUp(refused && old ? Replaced::WriteInPlace : Replaced::Failed);
    }
    discard.dismiss();
    syncFolderOf(target);
    return Replaced::Done;
}

} // namespace

ReadOutcome readDocument(const QString &path)
{
    ReadOutcome outcome;
    if (path.contains(QChar(0))) {
        outcome.error = systemReason(EINVAL);
        return outcome;
    }
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const QByteArray native = filenames::toNative(path);
    const int fd = open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than why.
        struct stat info = {};
        const int error = errno;
        outcome.error = stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)
                            ? notARegularFile(info.st_mode)
                            : systemReason(error);
        return outcome;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0)
        outcome.error = systemReason();
    else if (!S_ISREG(info.st_mode))
        outcome.error = notARegularFile(info.st_mode);
    // Closed also when memory runs out on the way.
    const auto closeFile = qScopeGuard([fd] { close(fd); });
    if (!outcome.ok())
        return outcome;
    return decodeFile(info.st_size, [fd](char *data, qsizetype wanted, QString &error) {
        const qsizetype got = readFully(fd, data, wanted);
        if (got < 0)
            error = systemReason();
        return got;
    });
}

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat status {
    };
    if (::stat(filenames::toNative(path).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{qint64(status.st_size),
                     qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

QString writeDocument(const QString &path, QByteArrayView bytes)
{
    // Cut at the NUL, the name would be another file's.
    if (path.contains(QChar(0)))
        return systemReason(EINVAL);
    const QByteArray native = filenames::toNative(path);
    struct stat given = {};
    if (stat(native.constData(), &given) == 0 && !S_ISDIR(given.st_mode) &&
        isReadOnly(native, given))
        return QStringLiteral("読み取り専用のファイルです。");

    // The file a link names is written, not the link replaced by a file.
    QByteArray target = native;
    struct stat link = {};
    if (lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        target = realpath(native.constData(), resolved) ? QByteArray(resolved) : linkTarget(native);
    }
    struct stat old = {};
    const bool exists = stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return systemReason();
    if (exists && S_ISDIR(old.st_mode))
        return systemReason(EISDIR);
    if (exists && !S_ISREG(old.st_mode))
        return notARegularFile(old.st_mode);
    // Replacing would split a file with more names from them.
    if (exists && old.st_nlink > 1)
        return writeInPlace(target, bytes);

    // Its attributes are read through a descriptor, so a file that cannot
    // be opened for reading is written in place.
    const int oldFd = exists ? open(target.constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (exists && oldFd < 0)
        return writeInPlace(target, bytes);
    const auto closeOld = qScopeGuard([oldFd] {
        if (oldFd >= 0)
            close(oldFd);
    });
    QString reason;
    switch (writeReplacing(target, bytes, oldFd, exists ? &old : nullptr, reason)) {
    case Replaced::Done:
        return {};
    case Replaced::Failed:
        return reason;
    case Replaced::WriteInPlace:
        return writeInPlace(target, bytes);
    }
    return reason;
}

} // namespace documentio
