/*
 * Carries one file path as a single message over a named pipe that serves one sender at a time. In
 * the copy that holds the lock, the constructor creates the pipe and starts an overlapped wait for
 * a sender; an event notifier wakes the event loop when one arrives. The slot reads the message,
 * disconnects, waits for the next sender and only then passes the path to receive(). The sender
 * opens the pipe by the same name, checks who owns it and writes the path as UTF-16.
 */
#include "platform/handover.h"

#include "platform/singleinstance.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QWinEventNotifier>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace
{
// Room for the longest path Windows takes, in UTF-16.
constexpr DWORD maxMessage = 64 * 1024;

std::wstring pipeName(const QString &address)
{
    return address.toStdWString();
}

// The string form of this process's user, for a DACL.
QString userSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    QString sid;
    DWORD size = 0;
    // This first call only asks for the size: the SID that TOKEN_USER points to lies in the same
    // buffer and varies in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    wchar_t *text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        sid = QString::fromWCharArray(text);
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Whether the pipe's other end was made by this user, not by another that
// took the name first.
bool ownedByThisUser(HANDLE pipe)
{
    // The owner points into the descriptor, so the descriptor is freed only after the SID has been
    // turned into text. Any failure counts as another user's pipe.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    wchar_t *text = nullptr;
    const bool same =
        ConvertSidToStringSidW(owner, &text) && QString::fromWCharArray(text) == userSid();
    if (text)
        LocalFree(text);
    LocalFree(descriptor);
    return same;
}
} // namespace

// Owns the pipe and its two events, and also the OVERLAPPED of the pending wait, which must stay
// in place until that wait ends.
struct HandOverServer::Listener {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE connected = nullptr;
    HANDLE readDone = nullptr;
    OVERLAPPED overlapped = {};
    QWinEventNotifier notifier;

    ~Listener()
    {
        // The notifier stops first, because it watches an event that is closed below.
        notifier.setEnabled(false);
        if (pipe != INVALID_HANDLE_VALUE) {
            CancelIo(pipe);
            CloseHandle(pipe);
        }
        for (const HANDLE event : {connected, readDone}) {
            if (event)
                CloseHandle(event);
        }
    }

    // Waits for the next copy; false when the pipe is broken.
    bool listen()
    {
        // An overlapped wait normally answers ERROR_IO_PENDING and sets the event later. A sender
        // that came before the call gives ERROR_PIPE_CONNECTED instead; no completion follows
        // then, so the event is set by hand to wake the notifier.
        overlapped = {};
        overlapped.hEvent = connected;
        if (ConnectNamedPipe(pipe, &overlapped))
            return SetEvent(connected);
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED)
            return SetEvent(connected);
        return error == ERROR_IO_PENDING;
    }

    // The one message the connected copy writes, or nothing when it stalls.
    QByteArray readMessage()
    {
        QByteArray bytes(maxMessage, Qt::Uninitialized);
        OVERLAPPED reading = {};
        reading.hEvent = readDone;
        DWORD got = 0;
        if (!ReadFile(pipe, bytes.data(), maxMessage, nullptr, &reading) &&
            GetLastError() != ERROR_IO_PENDING)
            return {};
        // After a cancel the read may still be using `reading` and `bytes`, both local. The
        // waiting GetOverlappedResult below keeps them alive until it has ended, and a cancelled
        // read then gives an empty result.
        if (WaitForSingleObject(readDone, 2000) != WAIT_OBJECT_0)
            CancelIo(pipe);
        if (!GetOverlappedResult(pipe, &reading, &got, TRUE))
            return {};
        bytes.truncate(qsizetype(got));
        return bytes;
    }
};

QString HandOverServer::address(const SingleInstance &instance)
{
    return instance.key().isEmpty()
               ? QString()
               : QStringLiteral("\\\\.\\pipe\\Quillnest-%1").arg(instance.key());
}

HandOverServer::HandOverServer(const SingleInstance &instance, QObject *parent) : QObject(parent)
{
    const QString name = address(instance);
    const QString sid = userSid();
    // An empty name means the instance has no key; without a SID there is nobody to grant the pipe
    // to.
    if (instance.anotherCopyRuns() || name.isEmpty() || sid.isEmpty())
        return;
    // This user alone may open it, and only from this machine.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    // Both %1 take the SID: O: makes this user the owner, which ownedByThisUser() compares on the
    // sender's side, and the protected DACL holds one entry, full access for the same user.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            QStringLiteral("O:%1D:P(A;;GA;;;%1)").arg(sid).toStdWString().c_str(), SDDL_REVISION_1,
            &security.lpSecurityDescriptor, nullptr))
        return;
    auto listener = std::make_unique<Listener>();
    // Creation fails if the name is already in use, rather than adding an instance to another
    // program's pipe. With one instance allowed, a second sender finds the pipe busy. Message mode
    // keeps one write together, so one read can take the whole path.
    listener->pipe = CreateNamedPipeW(
        pipeName(name).c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        maxMessage, 0, &security);
    LocalFree(security.lpSecurityDescriptor);
    listener->connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener->readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // On this return the listener's destructor closes whatever was created.
    if (listener->pipe == INVALID_HANDLE_VALUE || !listener->connected || !listener->readDone ||
        !listener->listen())
        return;
    listener->notifier.setHandle(listener->connected);
    m_listener = std::move(listener);
    connect(&m_listener->notifier, &QWinEventNotifier::activated, this, [this] {
        Listener &listener = *m_listener;
        // The event is manual-reset and must be cleared before listen(), which may set it again
        // for the next sender.
        ResetEvent(listener.connected);
        DWORD ignored = 0;
        const bool ok = GetOverlappedResult(listener.pipe, &listener.overlapped, &ignored, FALSE);
        const QByteArray bytes = ok ? listener.readMessage() : QByteArray();
        // The only instance must be disconnected before it can wait again. Doing both before
        // receive() means the next sender need not wait for the slots that handle this path.
        DisconnectNamedPipe(listener.pipe);
        if (!listener.listen())
            listener.notifier.setEnabled(false);
        // UTF-16 takes two bytes a unit: 8 bytes are 4 units, while 7 cannot be whole text and are
        // dropped. An empty message passes here and is dropped by receive().
        if (bytes.size() % 2 == 0)
            receive(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                       bytes.size() / 2));
    });
    // Enabled last, when the slot and m_listener are in place. A sender that came earlier is not
    // missed, since the event stays set.
    m_listener->notifier.setEnabled(true);
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::listening() const
{
    return m_listener != nullptr;
}

HandOverResult handOverFile(const SingleInstance &instance, const QString &path)
{
    const std::wstring name = pipeName(HandOverServer::address(instance));
    if (name.empty())
        return HandOverResult::NoCopyListens;
    // The running copy may have taken the lock a moment ago and not be
    // listening yet, or be reading another copy's file.
    const QDeadlineTimer deadline(3000);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (pipe == INVALID_HANDLE_VALUE) {
        // READ_CONTROL is what lets ownedByThisUser() read the pipe's owner; writing alone would
        // not allow it.
        pipe = CreateFileW(name.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || deadline.hasExpired())
            return HandOverResult::NoCopyListens;
        // WaitNamedPipeW returns as soon as the instance is free, but at once if no pipe exists,
        // hence the sleep in the other case. The time is at least 1 because 0 would mean the
        // pipe's default wait.
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(name.c_str(), DWORD(qMax<qint64>(1, deadline.remainingTime())));
        else
            QThread::msleep(50);
    }
    HandOverResult result = HandOverResult::NoCopyListens;
    ULONG server = 0;
    // Checked before anything is written, so a pipe of another user never gets the path.
    if (ownedByThisUser(pipe)) {
        // Windows lets a program come to the front only when the one in front allows it.
        if (GetNamedPipeServerProcessId(pipe, &server))
            AllowSetForegroundWindow(DWORD(server));
        const std::wstring text = path.toStdWString();
        const DWORD size = DWORD(text.size() * sizeof(wchar_t));
        DWORD wrote = 0;
        // A single write makes a single message, without a terminating zero: the reader takes the
        // length from the byte count.
        if (WriteFile(pipe, text.data(), size, &wrote, nullptr) && wrote == size)
            result = HandOverResult::Delivered;
    }
    CloseHandle(pipe);
    return result;
}
