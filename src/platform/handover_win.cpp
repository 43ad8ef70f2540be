#include "platform/handover.h"

#include "platform/singleinstance.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QWinEventNotifier>

#include <functional>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace
{
// Room for the longest path Windows takes, in UTF-16, and its end.
constexpr qsizetype maxMessage = 64 * 1024 + 2;
// The running copy's answer once it has the whole path.
constexpr char taken = '1';
constexpr char handedBack = '0';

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

// One instance of the pipe: waits for a copy, reads its path as the bytes
// come, answers, and waits for the next. Nothing here ever waits.
class PipeInstance : public QObject
{
public:
    PipeInstance(HANDLE pipe, std::function<bool(const QString &)> receive, QObject *parent)
        : QObject(parent), m_pipe(pipe), m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_receive(std::move(receive))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { again(); });
        connect(&m_notifier, &QWinEventNotifier::activated, this, &PipeInstance::completed);
    }
    ~PipeInstance() override
    {
        m_notifier.setEnabled(false);
        if (m_pipe != INVALID_HANDLE_VALUE) {
            cancel();
            CloseHandle(m_pipe);
        }
        if (m_event)
            CloseHandle(m_event);
    }

    // Waits for the next copy; false when the pipe is broken.
    bool listen()
    {
        if (m_pipe == INVALID_HANDLE_VALUE || !m_event)
            return false;
        m_bytes.clear();
        m_state = State::Connecting;
        start();
        if (ConnectNamedPipe(m_pipe, &m_overlapped))
            return SetEvent(m_event);
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED)
            return SetEvent(m_event);
        m_pending = error == ERROR_IO_PENDING;
        return m_pending;
    }

private:
    enum class State { Connecting, Reading, Answering };

    void start()
    {
        m_overlapped = {};
        ResetEvent(m_event);
        m_overlapped.hEvent = m_event;
        m_notifier.setHandle(m_event);
        m_notifier.setEnabled(true);
    }

    // Ends the read or write under way, which Windows then ends at once.
    void cancel()
    {
        if (!m_pending)
            return;
        CancelIoEx(m_pipe, &m_overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(m_pipe, &m_overlapped, &ignored, TRUE);
        m_pending = false;
    }

    void completed()
    {
        m_notifier.setEnabled(false);
        m_pending = false;
        DWORD got = 0;
        const bool ok = GetOverlappedResult(m_pipe, &m_overlapped, &got, FALSE);
        switch (m_state) {
        case State::Connecting:
            if (!ok) {
                again();
                return;
            }
            // One deadline for the whole path, however it trickles in.
            m_deadline.start(HandOverServer::clientDeadlineMs);
            m_state = State::Reading;
            read();
            return;
        case State::Reading:
            if (!ok) {
                again();
                return;
            }
            m_bytes.append(m_buffer, qsizetype(got));
            if (m_bytes.size() > maxMessage) {
                again();
                return;
            }
            if (const qsizetype end = messageEnd(); end >= 0) {
                answer(end);
                return;
            }
            read();
            return;
        case State::Answering:
            again();
            return;
        }
    }

    // Where the path's terminating NUL stands, in UTF-16 units; -1 before it came.
    qsizetype messageEnd() const
    {
        const auto *units = reinterpret_cast<const char16_t *>(m_bytes.constData());
        for (qsizetype i = 0; i < m_bytes.size() / 2; ++i) {
            if (units[i] == 0)
                return i;
        }
        return -1;
    }

    void read()
    {
        start();
        m_pending = ReadFile(m_pipe, m_buffer, sizeof m_buffer, nullptr, &m_overlapped) ||
                    GetLastError() == ERROR_IO_PENDING;
        if (!m_pending)
            again();
    }

    void answer(qsizetype units)
    {
        m_deadline.stop();
        m_notifier.setEnabled(false);
        const QString path =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(m_bytes.constData()), units);
        m_answer = m_receive(path) ? taken : handedBack;
        m_state = State::Answering;
        start();
        m_pending = WriteFile(m_pipe, &m_answer, 1, nullptr, &m_overlapped) ||
                    GetLastError() == ERROR_IO_PENDING;
        if (!m_pending)
            again();
    }

    // Done with this copy, whatever it did: the instance waits for the next.
    void again()
    {
        m_deadline.stop();
        m_notifier.setEnabled(false);
        cancel();
        DisconnectNamedPipe(m_pipe);
        if (!listen())
            m_notifier.setEnabled(false);
    }

    HANDLE m_pipe;
    HANDLE m_event;
    OVERLAPPED m_overlapped = {};
    QWinEventNotifier m_notifier;
    QTimer m_deadline;
    State m_state = State::Connecting;
    bool m_pending = false;
    char m_buffer[4096];
    QByteArray m_bytes;
    char m_answer = 0;
    std::function<bool(const QString &)> m_receive;
};
} // namespace

struct HandOverServer::Listener {
    std::vector<std::unique_ptr<PipeInstance>> instances;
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
    if (instance.anotherCopyRuns() || name.isEmpty() || sid.isEmpty())
        return;
    // This user alone may open it, and only from this machine.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            QStringLiteral("O:%1D:P(A;;GA;;;%1)").arg(sid).toStdWString().c_str(), SDDL_REVISION_1,
            &security.lpSecurityDescriptor, nullptr))
        return;
    auto listener = std::make_unique<Listener>();
    // A few copies are read at once; the others wait for an instance.
    for (int i = 0; i < maxClients; ++i) {
        const HANDLE pipe = CreateNamedPipeW(pipeName(name).c_str(),
                                             PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                                 (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                                 PIPE_REJECT_REMOTE_CLIENTS,
                                             DWORD(maxClients), 1, DWORD(maxMessage), 0, &security);
        if (pipe == INVALID_HANDLE_VALUE)
            break;
        auto pipeInstance = std::make_unique<PipeInstance>(
            pipe, [this](const QString &path) { return receive(path); }, nullptr);
        if (!pipeInstance->listen())
            break;
        listener->instances.push_back(std::move(pipeInstance));
    }
    LocalFree(security.lpSecurityDescriptor);
    if (!listener->instances.empty())
        m_listener = std::move(listener);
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
    // listening yet, or be reading other copies' files.
    const QDeadlineTimer deadline(10000);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while (pipe == INVALID_HANDLE_VALUE) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || deadline.hasExpired())
            return HandOverResult::NoCopyListens;
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(name.c_str(), DWORD(qMax<qint64>(1, deadline.remainingTime())));
        else
            QThread::msleep(50);
    }
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // One write or read, given up on when the running copy does not answer in time.
    const auto transfer = [&](bool writing, void *data, DWORD size) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event;
        DWORD done = 0;
        const BOOL started = writing ? WriteFile(pipe, data, size, nullptr, &overlapped)
                                     : ReadFile(pipe, data, size, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event, DWORD(qMax<qint64>(1, deadline.remainingTime()))) !=
            WAIT_OBJECT_0)
            CancelIoEx(pipe, &overlapped);
        return GetOverlappedResult(pipe, &overlapped, &done, TRUE) && done == size;
    };
    HandOverResult result = HandOverResult::NoCopyListens;
    ULONG server = 0;
    if (event && ownedByThisUser(pipe)) {
        // Windows lets a program come to the front only when the one in front allows it.
        if (GetNamedPipeServerProcessId(pipe, &server))
            AllowSetForegroundWindow(DWORD(server));
        // The path and a NUL that ends it.
        std::wstring text = path.toStdWString();
        text.push_back(L'\0');
        char answer = 0;
        if (transfer(true, text.data(), DWORD(text.size() * sizeof(wchar_t))) &&
            transfer(false, &answer, 1))
            result = answer == taken ? HandOverResult::Delivered : HandOverResult::HandedBack;
    }
    if (event)
        CloseHandle(event);
    CloseHandle(pipe);
    return result;
}
