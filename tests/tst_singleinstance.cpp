/*
 * Runs a probe program several times over and checks that one copy per user and desktop goes on
 * while later ones are refused or hand their file to it. The probes are driven through their
 * standard streams: they print one line for what happened, answer "ping" with "pong", and end when
 * their input is closed. Some tests also create SingleInstance or HandOverServer in this process,
 * which then has to stand on the probes' desktop to meet them. A temporary lock folder keeps most
 * tests apart from each other and from real copies.
 */
#include "platform/handover.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace
{
// Whether the probe has ended, or ends in time. waitForFinished() alone says
// no for a probe that ended while its last line was read.
bool ended(QProcess &probe)
{
    // Under Wine a loaded machine may take seconds to end a process.
    return probe.state() == QProcess::NotRunning || probe.waitForFinished(15000);
}

// The whole line a refused probe prints; tests compare it in full, so a change to any of its parts
// shows.
const QString refusal =
    QStringLiteral("このアプリケーションはすでに開かれています。|ロードエラー|48");

// `lockDirectory` empty: the probe finds its lock folder itself. A null
// value in `changes` removes the variable.
std::unique_ptr<QProcess> startProbe(const QString &lockDirectory, const QString &display = ":7",
                                     const QMap<QString, QString> &changes = {},
                                     const QString &file = QString())
{
    auto probe = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The session running the test must not leak into the probes: with these two gone, `display`
    // is what sets their desktops apart. `changes` is applied afterwards and so has the last word.
    env.remove(QStringLiteral("XDG_SESSION_ID"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    for (auto change = changes.begin(); change != changes.end(); ++change) {
        if (change.value().isNull())
            env.remove(change.key());
        else
            env.insert(change.key(), change.value());
    }
    probe->setProcessEnvironment(env);
    QStringList arguments;
    // The folder comes before the file. A test that passes a file here passes a folder too, so the
    // file stays the second argument.
    if (!lockDirectory.isEmpty())
        arguments.append(lockDirectory);
    if (!file.isEmpty())
        arguments.append(file);
    probe->start(QStringLiteral(INSTANCE_PROBE), arguments);
    return probe;
}

QString firstLine(QProcess &probe)
{
    // Waits for a whole line or the probe's end; the 5 seconds limit one wait, not the call.
    // Output left by an ended probe is still read, and with none left the result is empty. Despite
    // the name, each call takes the next line, so tests can read a probe's output step by step.
    while (!probe.canReadLine() && probe.state() != QProcess::NotRunning)
        probe.waitForReadyRead(5000);
    return QString::fromUtf8(probe.readLine()).trimmed();
}

// The test on the probes' desktop, where it meets them itself, until the
// object goes.
class OnProbesDesktop
{
public:
    OnProbesDesktop() : m_display(qgetenv("DISPLAY")), m_wayland(qgetenv("WAYLAND_DISPLAY"))
    {
        // Both old values are already saved by the initialisers. The new ones match what
        // startProbe() gives by default, so a SingleInstance made from here on gets the same
        // desktop as the probes.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":7");
    }
    ~OnProbesDesktop()
    {
        qputenv("DISPLAY", m_display);
        if (!m_wayland.isEmpty())
            qputenv("WAYLAND_DISPLAY", m_wayland);
    }

private:
    QByteArray m_display;
    QByteArray m_wayland;
};

// The longest wait, in milliseconds, for the probe's event loop to answer
// "ping" over `span` milliseconds; other lines it prints go to `others`.
qint64 longestAnswer(QProcess &probe, int span, QStringList &others)
{
    QElapsedTimer overall;
    overall.start();
    qint64 longest = 0;
    while (overall.elapsed() < span) {
        QElapsedTimer asked;
        asked.start();
        probe.write("ping\n");
        // Lines such as "received ..." may come before the "pong"; they are kept for the caller,
        // and the clock runs on meanwhile. A probe that has ended breaks the loop, which would
        // otherwise wait for an answer that cannot come.
        for (;;) {
            const QString line = firstLine(probe);
            if (line == QLatin1String("pong") || probe.state() == QProcess::NotRunning)
                break;
            if (!line.isEmpty())
                others.append(line);
        }
        // Taken only once the answer is in, so a loop held for 1500 ms counts with at least 1500,
        // even when that goes past `span`.
        longest = qMax(longest, asked.elapsed());
        QTest::qSleep(50);
    }
    return longest;
}

// A copy that reaches the channel and sends what the test tells it to, or
// nothing at all.
class RawClient
{
public:
    explicit RawClient(const QString &address)
    {
#ifdef Q_OS_WIN
        const std::wstring name = address.toStdWString();
        // OPEN_EXISTING makes this fail when no one has made the pipe, instead of creating
        // anything; connected() then says no.
        m_pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
        sockaddr_un where = {};
        where.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(address);
        std::memcpy(where.sun_path, native.constData(), native.size());
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
            close(m_fd);
            // Marks the failed connection for connected() and keeps the destructor from closing
            // the descriptor a second time.
            m_fd = -1;
        }
#endif
    }
    // The object owns its handle or descriptor; a copy would close the same one again.
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient()
    {
#ifdef Q_OS_WIN
        if (m_pipe != INVALID_HANDLE_VALUE)
            CloseHandle(m_pipe);
#else
        if (m_fd >= 0)
            close(m_fd);
#endif
    }
    bool connected() const
    {
#ifdef Q_OS_WIN
        return m_pipe != INVALID_HANDLE_VALUE;
#else
        return m_fd >= 0;
#endif
    }
    // False once the other side has let go.
    bool send(char byte)
    {
#ifdef Q_OS_WIN
        DWORD wrote = 0;
        return WriteFile(m_pipe, &byte, 1, &wrote, nullptr) && wrote == 1;
#else
        // Without MSG_NOSIGNAL, writing after the other side has closed would raise SIGPIPE and
        // end the test program instead of returning an error.
        return ::send(m_fd, &byte, 1, MSG_NOSIGNAL) == 1;
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

void finish(QProcess &probe)
{
    // The end of its input is what tells a running probe to end by itself, with exit code 0. A
    // check that fails in here leaves this function only: the test is marked as failed, but its
    // caller goes on.
    probe.closeWriteChannel();
    QVERIFY(ended(probe));
    QCOMPARE(probe.exitCode(), 0);
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyIsRefusedAndFirstGoesOn();
    void lockOfACrashedCopyIsTakenOver();
    void ownerIsToldRunningUntilItEnds_data();
    void ownerIsToldRunningUntilItEnds();
    void copiesStartedTogetherLeaveExactlyOne();
    void fileIsHandedToTheRunningCopy_data();
    void fileIsHandedToTheRunningCopy();
    void onlyAbsolutePathsAreTaken();
    void copyThatDoesNotListenGetsTheMessage();
    void slowCopiesNeverHoldTheRunningOne_data();
    void slowCopiesNeverHoldTheRunningOne();
#ifdef Q_OS_UNIX
    // The desktop is the X or Wayland display; on Windows the session, which
    // a test cannot change.
    void otherDesktopSessionMayRunItsOwn();
    void sameDesktopSpelledTwoWaysIsRefused_data();
    void sameDesktopSpelledTwoWaysIsRefused();
    void copyWithAnotherEnvironmentMeetsTheOther_data();
    void copyWithAnotherEnvironmentMeetsTheOther();
    void lockFolderIsPrivateToTheUser();
    void handOverSocketIsPrivateToTheUser();
#endif
#ifdef Q_OS_WIN
    void programOfAnotherWindowsSessionIsSeen();
#endif
};

void TestSingleInstance::secondCopyIsRefusedAndFirstGoesOn()
{
    QTemporaryDir dir;
    auto first = startProbe(dir.path());
    // Reading this line first settles the order: the first copy has the lock before the second one
    // starts.
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    auto second = startProbe(dir.path());
    QCOMPARE(firstLine(*second), refusal);
    QVERIFY(ended(*second));
    // Exit code 3 goes with the refusal, 0 with a normal end or a file handed over.
    QCOMPARE(second->exitCode(), 3);
    QCOMPARE(first->state(), QProcess::Running);
    finish(*first);
    // With the first copy gone, the next one runs.
    auto third = startProbe(dir.path());
    QCOMPARE(firstLine(*third), QStringLiteral("running"));
    finish(*third);
}

void TestSingleInstance::lockOfACrashedCopyIsTakenOver()
{
    QTemporaryDir dir;
    auto crashed = startProbe(dir.path());
    QCOMPARE(firstLine(*crashed), QStringLiteral("running"));
    // Unlike finish(), this gives the probe no chance to clean up after itself.
    crashed->kill();
    QVERIFY(ended(*crashed));
#ifdef Q_OS_UNIX
    // The dead copy's lock file is still there; on Windows the lock goes with the process.
    QVERIFY(!QDir(dir.path()).isEmpty());
#endif
    auto next = startProbe(dir.path());
    QCOMPARE(firstLine(*next), QStringLiteral("running"));
    finish(*next);
}

void TestSingleInstance::ownerIsToldRunningUntilItEnds_data()
{
    QTest::addColumn<bool>("crashes");
    QTest::newRow("ends normally") << false;
    QTest::newRow("killed, its lock left behind") << true;
}

// What start-up asks of another desktop's recovery copy: whether the program
// that holds the lock named after its key still runs.
void TestSingleInstance::ownerIsToldRunningUntilItEnds()
{
    QFETCH(bool, crashes);
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // One Windows session: the other copy's lock is told apart by its folder.
    QTemporaryDir elsewhere;
    const SingleInstance own(elsewhere.path());
    const QString other = SingleInstance::lockKey(SingleInstance::sessionKey(), dir.path());
#else
    const SingleInstance own(dir.path());
    // The key is put together here from the user's number and the display, for user 1000
    // "1000-:7", and must come out as the probe makes it. The check below stops the test if its
    // own desktop gives the same key.
    const QString other =
        SingleInstance::lockKey(QStringLiteral("%1-:7").arg(getuid()), dir.path());
#endif
    QVERIFY(other != own.key());
    // The same question is asked three times: no before the probe starts, yes while it runs, and
    // no again after its end, whichever way it ended.
    QVERIFY(!own.ownerRuns(other));

    auto probe = startProbe(dir.path(), QStringLiteral(":7"));
    QCOMPARE(firstLine(*probe), QStringLiteral("running"));
    QVERIFY(own.ownerRuns(other));

    if (crashes) {
        probe->kill();
        QVERIFY(ended(*probe));
#ifdef Q_OS_UNIX
        // Two files are still in the folder, where `own` has its lock as well. The last answer
        // must therefore be no although the killed probe left its file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
#endif
    } else {
        finish(*probe);
    }
    QVERIFY(!own.ownerRuns(other));
}

void TestSingleInstance::copiesStartedTogetherLeaveExactlyOne()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> probes;
    // All eight are started before any output is read, so that they really compete for the lock.
    for (int i = 0; i < 8; ++i)
        probes.push_back(startProbe(dir.path()));
    int running = 0;
    int refused = 0;
    for (auto &probe : probes) {
        // Reading them one by one is enough: the winner's input stays open, so it goes on running
        // until the last copy has met it. One running and seven refused account for all eight,
        // leaving no room for a copy that printed something else.
        const QString line = firstLine(*probe);
        running += line == QStringLiteral("running");
        refused += line == refusal;
    }
    QCOMPARE(running, 1);
    QCOMPARE(refused, 7);
    for (auto &probe : probes) {
        // finish() does not suit here, as it expects exit code 0 and the seven refused copies end
        // with another.
        probe->closeWriteChannel();
        QVERIFY(ended(*probe));
    }
}

void TestSingleInstance::fileIsHandedToTheRunningCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << "page.html";
    QTest::newRow("Japanese name with blanks") << QStringLiteral("日本語 の ページ.htm");
    // The test joins each name to the folder's path, so the probe gets an argument that ends in
    // "/--help" and does not start with dashes.
    QTest::newRow("name like an option") << "--help";
}

void TestSingleInstance::fileIsHandedToTheRunningCopy()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    auto first = startProbe(dir.path());
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    const QString path = QDir(dir.path()).filePath(name);
    // The second round shows that the running copy goes on listening after it has taken a file.
    // The file itself is not created, as only its path travels.
    for (int round = 0; round < 2; ++round) {
        auto second = startProbe(dir.path(), ":7", {}, path);
        QCOMPARE(firstLine(*second), QStringLiteral("handed over"));
        QVERIFY(ended(*second));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(firstLine(*first), QStringLiteral("received ") + path);
    }
    finish(*first);
}

// Whoever reaches the channel hands over a path only, never a name that
// another working folder would change.
void TestSingleInstance::onlyAbsolutePathsAreTaken()
{
    // Must come before the SingleInstance below, which would otherwise belong to the test's own
    // desktop and not meet the probe.
    const OnProbesDesktop desktop;
    QTemporaryDir dir;
    auto first = startProbe(dir.path());
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    const SingleInstance second(dir.path());
    QVERIFY(second.anotherCopyRuns());
    // Delivered tells that the sending worked, not that the path was accepted: the relative and
    // the empty one get the same result as the good one.
    QCOMPARE(handOverFile(second, QStringLiteral("relative/page.html")), HandOverResult::Delivered);
    QCOMPARE(handOverFile(second, QString()), HandOverResult::Delivered);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("page.html"));
    QCOMPARE(handOverFile(second, path), HandOverResult::Delivered);
    // Had one of the first two been taken, its line would have come earlier and been read here in
    // place of this path.
    QCOMPARE(firstLine(*first), QStringLiteral("received ") + path);
    finish(*first);
}

void TestSingleInstance::copyThatDoesNotListenGetsTheMessage()
{
    const OnProbesDesktop desktop;
    QTemporaryDir dir;
    // Holds the lock in this process but starts no HandOverServer. The second copy thus finds a
    // running one that takes no file, and has to fall back to the refusal, with its exit code 3.
    const SingleInstance holder(dir.path());
    QVERIFY(!holder.anotherCopyRuns());
    auto second = startProbe(dir.path(), ":7", {}, dir.filePath(QStringLiteral("page.html")));
    QCOMPARE(firstLine(*second), refusal);
    QVERIFY(ended(*second));
    QCOMPARE(second->exitCode(), 3);
}

void TestSingleInstance::slowCopiesNeverHoldTheRunningOne_data()
{
    QTest::addColumn<int>("silent");
    QTest::addColumn<bool>("trickles");
    QTest::newRow("a copy that sends a byte every 1.5 s") << 0 << true;
    QTest::newRow("nine copies that send nothing") << 9 << false;
    QTest::newRow("both at once") << 9 << true;
}

// Copies that connect and then send slowly or not at all, as any program of
// this user may: the running copy's loop goes on answering, and a copy that
// comes after them still hands its file over.
void TestSingleInstance::slowCopiesNeverHoldTheRunningOne()
{
    QFETCH(int, silent);
    QFETCH(bool, trickles);
    QTemporaryDir dir;
    auto first = startProbe(dir.path());
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    QStringList others;
    // Measured before any slow copy connects, so that a machine too slow for the limit fails here
    // and not in the comparison below.
    QVERIFY(longestAnswer(*first, 300, others) < 1000);

    // The block limits the changed environment and the temporary SingleInstance to this one
    // lookup. Both are gone before the thread and the other probes start; only the address string
    // is kept.
    const QString address = [&] {
        const OnProbesDesktop desktop;
        return HandOverServer::address(SingleInstance(dir.path()));
    }();
    std::atomic<bool> stop = false;
    std::thread trickler;
    if (trickles) {
        trickler = std::thread([&] {
            RawClient client(address);
            // Fourteen bytes at 1.5 s each would take about 21 s, well past the 5 s measured
            // below, so it is `stop` or the other side letting go that normally ends the loop.
            for (int sent = 0; client.connected() && !stop && sent < 14; ++sent) {
                // The index runs from 0 to 4, then starts again at the slash, so the string's
                // closing null is not sent. The bytes begin like an absolute path but do not bring
                // one to its end.
                if (!client.send("/slow"[sent % 5]))
                    break;
                // Slept in steps of 50 ms, so that `stop` is seen soon and join() need not wait
                // out the 1.5 s.
                for (int slept = 0; slept < 1500 && !stop; slept += 50)
                    QThread::msleep(50);
            }
        });
    }
    std::vector<std::unique_ptr<RawClient>> quiet;
    for (int i = 0; i < silent; ++i)
        quiet.push_back(std::make_unique<RawClient>(address));

    const QString path = QDir(dir.path()).filePath(QStringLiteral("after them.html"));
    // Started once the quiet copies are connected, so it has to get through while they still hold
    // their connections.
    auto second = startProbe(dir.path(), ":7", {}, path);
    // The loop is measured over longer than a slow copy may take.
    const qint64 longest = longestAnswer(*first, 5000, others);
    // The thread is stopped and joined before the first check that can return from here:
    // destroying a std::thread that is still joinable ends the whole program. For the same reason
    // no check may be put between its start and this point.
    stop = true;
    if (trickler.joinable())
        trickler.join();
    quiet.clear();
    QVERIFY2(longest < 1000, qPrintable(QStringLiteral("held %1 ms").arg(longest)));
    QCOMPARE(firstLine(*second), QStringLiteral("handed over"));
    QVERIFY(ended(*second));
    QCOMPARE(second->exitCode(), 0);
    // longestAnswer() has picked up the running copy's line on the way. Exactly one is expected:
    // the late copy's path, and nothing from the slow ones.
    QCOMPARE(others, QStringList{QStringLiteral("received ") + path});
    finish(*first);
}

#ifdef Q_OS_UNIX
void TestSingleInstance::otherDesktopSessionMayRunItsOwn()
{
    QTemporaryDir dir;
    // Both probes share one lock folder, so the display alone must give them different locks.
    auto first = startProbe(dir.path(), QStringLiteral(":7"));
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    auto other = startProbe(dir.path(), QStringLiteral(":8"));
    QCOMPARE(firstLine(*other), QStringLiteral("running"));
    finish(*other);
    finish(*first);
}

void TestSingleInstance::sameDesktopSpelledTwoWaysIsRefused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // What follows the dot in a display name is the screen, and screens of one display belong to
    // the same desktop.
    QTest::newRow(":7 and :7.0") << ":7"
                                 << ":7.0";
    QTest::newRow(":7.1 and :7") << ":7.1"
                                 << ":7";
    QTest::newRow("remote host") << "server:11.0"
                                 << "server:11";
}

void TestSingleInstance::sameDesktopSpelledTwoWaysIsRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QTemporaryDir dir;
    auto running = startProbe(dir.path(), first);
    QCOMPARE(firstLine(*running), QStringLiteral("running"));

    auto refused = startProbe(dir.path(), second);
    QCOMPARE(firstLine(*refused), refusal);
    QVERIFY(ended(*refused));
    finish(*running);
}

// The environment may lack the runtime folder, or name another one; the
// copies must still find the same lock.
void TestSingleInstance::copyWithAnotherEnvironmentMeetsTheOther_data()
{
    QTest::addColumn<QString>("firstRuntime"); // null: unset
    QTest::addColumn<QString>("secondRuntime");
    QTest::newRow("private folder, then unset") << "private" << QString();
    QTest::newRow("unset, then private folder") << QString() << "private";
    QTest::newRow("world-writable, then unset") << QDir::tempPath() << QString();
}

void TestSingleInstance::copyWithAnotherEnvironmentMeetsTheOther()
{
    QFETCH(QString, firstRuntime);
    QFETCH(QString, secondRuntime);
    QTemporaryDir dir;
    const QString privateFolder = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(privateFolder));
    QVERIFY(QFile::setPermissions(privateFolder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The table can only say "private", since the folder is made anew for each row. A null value
    // passes through unchanged, and startProbe() then removes the variable.
    auto runtime = [&](const QString &given) { return given == "private" ? privateFolder : given; };
    // These probes find their lock folder themselves, so the temporary folder does not separate
    // them from others. A display number taken from the process number does: 123456 gives
    // ":23456".
    const QString display = QStringLiteral(":%1").arg(QCoreApplication::applicationPid() % 50000);
    auto running = startProbe(QString(), display,
                              {{QStringLiteral("XDG_RUNTIME_DIR"), runtime(firstRuntime)}});
    QCOMPARE(firstLine(*running), QStringLiteral("running"));

    // Another $HOME does not make another user either.
    auto refused = startProbe(QString(), display,
                              {{QStringLiteral("XDG_RUNTIME_DIR"), runtime(secondRuntime)},
                               {QStringLiteral("HOME"), dir.path()}});
    QCOMPARE(firstLine(*refused), refusal);
    QVERIFY(ended(*refused));
    finish(*running);
}

void TestSingleInstance::lockFolderIsPrivateToTheUser()
{
    const QString folder = SingleInstance::lockFolder();
    QVERIFY(SingleInstance::isPrivateFolder(folder));

    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkdir(open));
    // All rights for the owner, but others may write and enter too, mode 0703. That must be enough
    // to lose the folder its private standing, and a folder that does not exist has none either.
    QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::WriteOther | QFile::ExeOther));
    QVERIFY(!SingleInstance::isPrivateFolder(open));
    QVERIFY(!SingleInstance::isPrivateFolder(dir.filePath(QStringLiteral("missing"))));
}

void TestSingleInstance::handOverSocketIsPrivateToTheUser()
{
    QTemporaryDir dir;
    const SingleInstance instance(dir.path());
    const HandOverServer server(instance);
    QVERIFY(server.listening());
    const QFileInfo socket(HandOverServer::address(instance));
    // The socket has to lie in the folder of the lock file, so what guards that folder covers
    // both.
    QCOMPARE(socket.absolutePath(), QFileInfo(instance.lockPath()).absolutePath());
    struct stat info = {};
    // lstat() looks at the entry itself, so a symbolic link to a socket would not pass for one.
    QCOMPARE(lstat(QFile::encodeName(socket.filePath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    // The mask drops the file type and keeps the permission and special bits; 0600 leaves reading
    // and writing to the owner alone.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(info.st_uid, getuid());
}

#endif

#ifdef Q_OS_WIN
// Wine has one session: the lock is made here under the name that a program
// in another session of the same user makes.
void TestSingleInstance::programOfAnotherWindowsSessionIsSeen()
{
    DWORD session = 0;
    QVERIFY(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const QString own = SingleInstance::sessionKey();
    QVERIFY(own.endsWith(QStringLiteral("-%1").arg(session)));
    // The session's digits are cut off and the next number put in their place: a key ending in
    // "-1" becomes "-2", and "-9" becomes "-10".
    const QString otherSession =
        own.chopped(QString::number(session).size()) + QString::number(session + 1);
    QTemporaryDir dir;
    const SingleInstance instance(dir.path());
    const QString other = SingleInstance::lockKey(otherSession, dir.path());
    QVERIFY(other != instance.key());
    QVERIFY(!instance.ownerRuns(other));

    // Created without being owned, as FALSE says: that the name exists is enough for ownerRuns()
    // to answer yes.
    const HANDLE lock = CreateMutexW(
        nullptr, FALSE, QStringLiteral("Global\\Quillnest-%1").arg(other).toStdWString().c_str());
    QVERIFY(lock);
    QVERIFY(instance.ownerRuns(other));
    // A named mutex goes with its last handle, and this is the only one, so the answer must turn
    // back to no.
    CloseHandle(lock);
    QVERIFY(!instance.ownerRuns(other));
}
#endif

// Makes a core application without a GUI, so the test itself needs no display and the numbers it
// uses serve as names only.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
