/*
 * Carries one file path between two copies over a Unix domain stream socket placed beside the lock
 * file. The copy that holds the lock binds and listens in the constructor; a socket notifier then
 * accepts waiting connections on the event loop and passes what each peer of the same user sent to
 * receive(). The sender connects, writes the path as UTF-8, shuts its writing half and waits for
 * the other side to close. No length is sent, so that shutdown is what marks the end of the path.
 */
#include "platform/handover.h"

#include "platform/singleinstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace
{
// Room for the longest path a file system gives, in UTF-8.
constexpr qsizetype maxMessage = 64 * 1024;

// Owns one file descriptor and closes it on every way out of a scope; -1 stands for none. Copies
// are forbidden because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// False for an empty path or one that does not fit with its terminating zero, which the cleared
// structure supplies. With the 108 bytes Linux gives sun_path, 107 bytes fit and 108 are refused.
bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), native.size());
    return true;
}

// Everything the peer sends until it shuts its side, or nothing when it
// sends too much or stalls.
QByteArray readAll(int fd)
{
    // The read runs on the event loop's thread, so a silent peer must not hold it: after two
    // seconds the read fails and the result is empty.
    const timeval patience = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got < 0 && errno == EINTR)
            continue;
        // Too long a message is dropped whole, since a path cut short could name another file.
        if (got < 0 || bytes.size() + got > maxMessage)
            return {};
        bytes.append(buffer, got);
    }
}
} // namespace

// The notifier is declared after the socket so that it is destroyed first, while the descriptor it
// watches is still open. The socket's file is removed before either.
struct HandOverServer::Listener {
    QString path;
    Descriptor socket;
    QSocketNotifier notifier;
    Listener(const QString &at, int fd) : path(at), socket(fd), notifier(fd, QSocketNotifier::Read)
    {
    }
    ~Listener() { unlink(QFile::encodeName(path).constData()); }
};

QString HandOverServer::address(const SingleInstance &instance)
{
    QString path = instance.lockPath();
    // "x.lock" becomes "x.sock". Without a lock the path is empty, and so is the address, which
    // socketAddress() refuses.
    if (!path.endsWith(QLatin1String(".lock")))
        return {};
    path.chop(5);
    return path + QStringLiteral(".sock");
}

HandOverServer::HandOverServer(const SingleInstance &instance, QObject *parent) : QObject(parent)
{
    const QString path = address(instance);
    sockaddr_un where;
    // This test must come before the unlink below, which would otherwise take away the socket of
    // the copy that runs.
    if (instance.anotherCopyRuns() || !socketAddress(path, where))
        return;
    // Non-blocking, so that the accept loop ends when no connection waits. Accepted sockets do not
    // inherit this on Linux; their reads wait up to the limit readAll() sets.
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return;
    // The lock is this copy's: a socket left there is a crashed copy's.
    unlink(where.sun_path);
    if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0)
        return;
    // The folder is private already; the socket is too.
    if (chmod(where.sun_path, 0600) != 0 || listen(fd.get(), 8) != 0) {
        unlink(where.sun_path);
        return;
    }
    // From here the Listener closes the descriptor; release() leaves -1 behind so that fd does
    // not.
    m_listener = std::make_unique<Listener>(path, fd.release());
    connect(&m_listener->notifier, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const Descriptor peer(
                accept4(m_listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.get() < 0)
                return;
            ucred credentials = {};
            socklen_t length = sizeof credentials;
            // The kernel recorded the peer's user when it connected. A connection of another user
            // is closed unread, and the loop goes on to the next.
            if (getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
                credentials.uid != getuid())
                continue;
            receive(QString::fromUtf8(readAll(peer.get())));
        }
    });
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::listening() const
{
    return m_listener != nullptr;
}

HandOverResult handOverFile(const SingleInstance &instance, const QString &path)
{
    sockaddr_un where;
    if (!socketAddress(HandOverServer::address(instance), where))
        return HandOverResult::NoCopyListens;
    // The running copy may have taken the lock a moment ago and not be
    // listening yet.
    QElapsedTimer waited;
    waited.start();
    // Each try takes a new socket. ENOENT means no socket file yet, ECONNREFUSED one that nobody
    // listens on; both are tried again every 50 ms for about two seconds, while other errors end
    // the wait at once.
    for (;;) {
        const Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return HandOverResult::NoCopyListens;
        if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0) {
            const QByteArray bytes = path.toUtf8();
            qsizetype sent = 0;
            while (sent < bytes.size()) {
                const ssize_t wrote =
                    send(fd.get(), bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0)
                    return HandOverResult::NoCopyListens;
                sent += wrote;
            }
            // Without this readAll() would see no end of the stream and give up after its two
            // seconds.
            shutdown(fd.get(), SHUT_WR);
            // The running copy closes its side once it has the whole path.
            const timeval patience = {5, 0};
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char ignored;
            while (read(fd.get(), &ignored, 1) < 0 && errno == EINTR) {
            }
            return HandOverResult::Delivered;
        }
        if ((errno != ECONNREFUSED && errno != ENOENT) || waited.elapsed() > 2000)
            return HandOverResult::NoCopyListens;
        QThread::msleep(50);
    }
}
