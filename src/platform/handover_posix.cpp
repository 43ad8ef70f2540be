/*
 * Passes a file path between two copies of the program over a Unix socket that lies beside the
 * lock file. The sender connects, writes the path's bytes and closes its writing side; that end of
 * data marks the path as whole. The server's notifier accepts the connection and makes a Client,
 * which collects the bytes, gives the path to the receiver and answers with one byte. The server
 * works from the event loop, while handOverFile blocks its caller within time limits.
 */
#include "platform/handover.h"

#include "platform/filenames.h"
#include "platform/singleinstance.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace
{
// Room for the longest path a file system gives.
constexpr qsizetype maxMessage = 64 * 1024;
// The running copy's answer once it has the whole path.
constexpr char taken = '1';
constexpr char handedBack = '0';

// Sole owner of a file descriptor, with -1 for none. release() hands it on without closing it;
// reset() closes it at most once, however often it is called.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            close(std::exchange(m_fd, -1));
    }

private:
    int m_fd;
};

bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray native = filenames::toNative(path);
    address = {};
    address.sun_family = AF_UNIX;
    // The size must stay below that of sun_path, because the zeroed byte after the name is what
    // ends it. An empty path is refused too, which is how a missing address stops both sides.
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), native.size());
    return true;
}

// One copy that sends a path: read as its bytes come, never waited for.
class Client : public QObject
{
public:
    Client(int fd, std::function<bool(const QString &)> receive, QObject *parent)
        : QObject(parent), m_fd(fd), m_notifier(fd, QSocketNotifier::Read),
          m_receive(std::move(receive))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Client::readSome);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &Client::finish);
        m_deadline.start(HandOverServer::clientDeadlineMs);
    }

    std::function<void()> finished;

private:
    void readSome()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd.get(), buffer, sizeof buffer);
            // A block that would pass the limit is not kept. It falls through to finish() without
            // an answer, and the sender then reads the end of the connection.
            if (got > 0 && m_bytes.size() + got <= maxMessage) {
                m_bytes.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            // Nothing more for now: the notifier calls again when bytes come, and the deadline
            // keeps running meanwhile.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got == 0) {
                // Taking it may open the file under a box: nothing more is read meanwhile.
                m_notifier.setEnabled(false);
                m_deadline.stop();
                const char answer = m_receive(filenames::fromNative(m_bytes)) ? taken : handedBack;
                // MSG_NOSIGNAL keeps a sender that has already gone from ending this program with
                // SIGPIPE. Other failures are ignored, since the path has been dealt with by then.
                while (send(m_fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                       errno == EINTR) {
                }
            }
            // Whole, too long or broken: this copy is done with.
            finish();
            return;
        }
    }

    void finish()
    {
        // The notifier is switched off before its descriptor is closed. Deletion is put off
        // because this runs inside a signal of the client's own notifier or timer.
        m_notifier.setEnabled(false);
        m_deadline.stop();
        m_fd.reset();
        if (finished)
            std::exchange(finished, nullptr)();
        deleteLater();
    }

    Descriptor m_fd;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
    std::function<bool(const QString &)> m_receive;
    QByteArray m_bytes;
};
} // namespace

struct HandOverServer::Listener {
    QString path;
    Descriptor socket;
    QSocketNotifier notifier;
    int clients = 0;
    Listener(const QString &at, int fd) : path(at), socket(fd), notifier(fd, QSocketNotifier::Read)
    {
    }
    ~Listener() { unlink(filenames::toNative(path).constData()); }
};

QString HandOverServer::address(const SingleInstance &instance)
{
    QString path = instance.lockPath();
    if (!path.endsWith(QLatin1String(".lock")))
        return {};
    // Cuts the five characters of ".lock", so "/run/a.lock" gives "/run/a.sock".
    path.chop(5);
    return path + QStringLiteral(".sock");
}

HandOverServer::HandOverServer(const SingleInstance &instance, QObject *parent) : QObject(parent)
{
    const QString path = address(instance);
    sockaddr_un where;
    // Only the holder of the lock may go on: the unlink below would otherwise take away the
    // running copy's socket.
    if (instance.anotherCopyRuns() || !socketAddress(path, where))
        return;
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return;
    // The lock is this copy's: a socket left there is a crashed copy's.
    unlink(where.sun_path);
    if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0)
        return;
    // The folder is private already; the socket is too.
    if (chmod(where.sun_path, 0600) != 0 || listen(fd.get(), 16) != 0) {
        // After bind the file exists, but no Listener owns it yet, so it is removed by hand.
        unlink(where.sun_path);
        return;
    }
    m_listener = std::make_unique<Listener>(path, fd.release());
    connect(&m_listener->notifier, &QSocketNotifier::activated, this, [this] {
        Listener &listener = *m_listener;
        // Beyond the limit the others wait in the socket's queue, unread.
        while (listener.clients < maxClients) {
            const int peer =
                accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0 && errno == EINTR)
                continue;
            // Usually the queue is empty. The notifier stays on, so the next connection starts
            // this again.
            if (peer < 0)
                return;
            ucred credentials = {};
            socklen_t length = sizeof credentials;
            // The kernel itself reports who connected. A peer of another user is closed before it
            // counts towards the limit.
            if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
                credentials.uid != getuid()) {
                close(peer);
                continue;
            }
            auto *client = new Client(
                peer, [this](const QString &received) { return receive(received); }, this);
            ++listener.clients;
            // Each finished client frees a place and turns the notifier on again, which fires at
            // once if others are queued.
            client->finished = [this] {
                --m_listener->clients;
                m_listener->notifier.setEnabled(true);
            };
        }
        // Reached only at the limit. Left on, the notifier would keep firing for the connections
        // that wait.
        listener.notifier.setEnabled(false);
    });
}

// The listener goes first, then QObject deletes the remaining clients. Their destructors do not
// call `finished`, which would use the listener.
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
    for (;;) {
        // Each attempt gets a new socket, and the old one is closed as the loop turns.
        const Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return HandOverResult::NoCopyListens;
        // Other copies may be ahead in its queue.
        const timeval queued = {10, 0};
        // On Linux this limit bounds the connect as well as the sends.
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &queued, sizeof queued);
        if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0) {
            const QByteArray bytes = filenames::toNative(path);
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
            // Ends the path for the reader while the other direction stays open for its answer.
            shutdown(fd.get(), SHUT_WR);
            // It answers once it has the whole path, after the copies ahead of this one.
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &queued, sizeof queued);
            char answer = 0;
            ssize_t got = 0;
            while ((got = read(fd.get(), &answer, 1)) < 0 && errno == EINTR) {
            }
            // Zero means it closed without answering, as for a path that is too long; a negative
            // result includes the timeout.
            if (got != 1)
                return HandOverResult::NoCopyListens;
            return answer == taken ? HandOverResult::Delivered : HandOverResult::HandedBack;
        }
        // ENOENT means no socket file yet, ECONNREFUSED one that nobody listens on. Both are tried
        // again every 50 ms for about two seconds; other errors give up at once.
        if ((errno != ECONNREFUSED && errno != ENOENT) || waited.elapsed() > 2000)
            return HandOverResult::NoCopyListens;
        QThread::msleep(50);
    }
}
