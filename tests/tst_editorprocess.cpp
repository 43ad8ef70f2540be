#include "filehelpers.h"
#include "files/documentskeleton.h"
#include "files/recoverystore.h"
#include "platform/singleinstance.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Displays of this test run's own, so that runs at the same time in other
// checkouts never meet its programs' locks.
const QString ownDisplay = QStringLiteral(":%1").arg(qint64(getpid()) * 2);
const QString otherDisplay = QStringLiteral(":%1").arg(qint64(getpid()) * 2 + 1);

const QString restoreBox = QStringLiteral(
    "box|文書の復元|前回、保存されないまま終了した文書があります。復元しますか？|36");

// A user's own state and runtime folders, and a desktop of its own.
struct Home {
    QTemporaryDir dir;
    QString stateFolder; // empty: one in `dir`
    QString state() const
    {
        return stateFolder.isEmpty() ? dir.filePath(QStringLiteral("state")) : stateFolder;
    }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    QString temporary() const { return dir.filePath(QStringLiteral("tmp")); }
    // The copy of the program on `display`.
    RecoveryStore store(const QString &display = ownDisplay) const
    {
        const QString session = QStringLiteral("%1-%2").arg(getuid()).arg(display);
        return RecoveryStore(state() + QStringLiteral("/quillnest"),
                             SingleInstance::lockKey(session, SingleInstance::lockFolder()));
    }
    Home()
    {
        QDir().mkpath(temporary());
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// `onScreen`: on the X screen and with the screen readers' bus that
// run_with_atspi.sh gave this test, else offscreen on a desktop of its own.
QProcessEnvironment desktopEnvironment(const Home &home, const QString &display,
                                       bool onScreen = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.state());
    env.insert(QStringLiteral("TMPDIR"), home.temporary());
    if (!onScreen) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Arguments as bytes, which QProcess would take as UTF-8: each byte from
// 0x80 up as an octal escape that the shell's printf %b turns back.
QString escapedForPrintf(const QByteArray &bytes)
{
    QString escaped;
    for (const char byte : bytes) {
        if (uchar(byte) >= 0x80 || byte == '\\')
            escaped += QStringLiteral("\\0%1").arg(uchar(byte), 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(byte);
    }
    return escaped;
}

// Starts `program` with `prefix` and the bytes of `name` as its last argument.
void startWithNativeName(QProcess &process, const QString &program, const QStringList &arguments,
                         const QString &prefix, const QByteArray &name)
{
    process.start(QStringLiteral("sh"),
                  QStringList{"-c",
                              "program=$1; name=$(printf '%s%b' \"$2\" \"$3\"); shift 3; "
                              "exec \"$program\" \"$@\" \"$name\"",
                              "sh", program, prefix, escapedForPrintf(name)} +
                      arguments);
}

class Probe
{
public:
    // `limits`: prlimit options the probe runs under; `onScreen` as
    // desktopEnvironment takes it.
    Probe(const Home &home, const QStringList &answers, const QStringList &limits = {},
          const QString &display = ownDisplay, bool onScreen = false,
          const QString &file = QString())
    {
        process.setProcessEnvironment(desktopEnvironment(home, display, onScreen));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments = file.isEmpty() ? answers : answers + QStringList{file};
        if (limits.isEmpty())
            process.start(QStringLiteral(EDITOR_PROBE), arguments);
        else
            process.start(QStringLiteral("prlimit"),
                          limits + QStringList{"--", QStringLiteral(EDITOR_PROBE)} + arguments);
    }

    // Started with the file whose name is the bytes `file`.
    Probe(const Home &home, const QStringList &answers, const QByteArray &file)
    {
        process.setProcessEnvironment(desktopEnvironment(home, ownDisplay));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startWithNativeName(process, QStringLiteral(EDITOR_PROBE), answers, QStringLiteral("file="),
                            file);
    }

    // Every line up to and including the first that starts with `prefix`.
    QStringList linesUntil(const QString &prefix)
    {
        QStringList lines;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            while (process.canReadLine()) {
                lines.append(QString::fromUtf8(process.readLine()).chopped(1));
                if (lines.last().startsWith(prefix))
                    return lines;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(200);
        }
        lines.append(QStringLiteral("<no %1>").arg(prefix));
        return lines;
    }

    QStringList send(const QString &command)
    {
        process.write((command + u'\n').toUtf8());
        return linesUntil(QStringLiteral("done ") + command.section(u' ', 0, 0));
    }

    // "<length> <lines> <sha256>" of the editor's text.
    QString summary()
    {
        const QStringList lines = send(QStringLiteral("summary"));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("summary ")))
                return line.mid(8);
        }
        return QStringLiteral("<no summary, program %1 with %2>: %3")
            .arg(process.state() == QProcess::Running ? QStringLiteral("running")
                                                      : QStringLiteral("ended"))
            .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("a crash")
                                                             : QString::number(process.exitCode()))
            .arg(lines.join(u'|'));
    }

    // The page the browser would be shown now.
    QString browserCopy()
    {
        for (const QString &line : send(QStringLiteral("browsercopy"))) {
            if (line.startsWith(QLatin1String("browsercopy ")))
                return line.mid(12);
        }
        return QStringLiteral("<no page>");
    }

    QString text()
    {
        const QStringList lines = send(QStringLiteral("text"));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("text ")))
                return QString::fromUtf8(QByteArray::fromHex(line.mid(5).toLatin1()));
        }
        return QStringLiteral("<no text>");
    }

    QProcess process;
};

QString hexOf(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// The texts of every copy in the store's folder, in the order of their names.
QStringList textsOfCopies(const RecoveryStore &store)
{
    QStringList texts;
    QStringList paths;
    for (const RecoveryStore::LeftCopy &left : store.leftCopies())
        paths.append(left.path);
    paths.sort();
    for (const QString &path : paths)
        texts.append(RecoveryStore::parse(contentOf(path)).value_or(RecoveryStore::Copy{}).text);
    return texts;
}

// The texts of the copies in `folder`, in the order of their names.
QStringList textsIn(const QString &folder)
{
    QStringList texts;
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("*.qnrc")}, QDir::Files, QDir::Name))
        texts.append(RecoveryStore::parse(contentOf(QDir(folder).filePath(name)))
                         .value_or(RecoveryStore::Copy{QStringLiteral("<unreadable>")})
                         .text);
    return texts;
}

// A paste of 3,000 lines: more than a full disk takes.
QString longPaste()
{
    QString text;
    for (int line = 0; line < 3000; ++line)
        text += QStringLiteral("line %1 of the paste\r\n").arg(line);
    return text;
}

// A page in code page 932, and the text Open makes of it.
const QByteArray cp932Page = QByteArrayLiteral("<p>\x93\xfa\x96\x7b</p>\r\n");
const QString cp932PageText = QStringLiteral("\r\n<p>日本</p>");

QString openRefusal(const QString &path)
{
    return QStringLiteral("box|エラー|「%1」を開けませんでした。").arg(path);
}

RecoveryStore::Reading peek(const RecoveryStore &store)
{
    // read() moves an unreadable copy aside; a copy caught half-written would
    // show as one, which the atomic write must never let happen.
    return store.read();
}
} // namespace

class TestEditorProcess : public QObject
{
    Q_OBJECT

private slots:
    void copyWrittenAfterTypingAndRestoredAfterKill();
    void endingSignalWritesTheCopyAtOnce_data();
    void endingSignalWritesTheCopyAtOnce();
    void refusedCopyIsKeptInDiscarded();
    void twoDesktopsNeverTouchEachOthersCopy();
    void startUpOffersCopiesOfEndedProgramsOnlyOldestFirst();
    void startUpRemovesPartialCopiesOfEndedPrograms();
    void unreadableCopyIsReportedAndKeptAside();
    void copyThatCannotBeKeptIsToldOnceAndCatchesUp_data();
    void copyThatCannotBeKeptIsToldOnceAndCatchesUp();
    void replacedTextOnAFullDiskIsNeverStoodForByAnOlderCopy();
    void startUpRemovesBrowserPagesOfEndedProgramsOnly();
    void saveOverAFileSizeLimitFailsAndTheProgramGoesOn();
    void fileTooBigForMemoryGetsABoxNotACrash();
    void pasteTooBigForMemoryGetsABoxNotACrash_data();
    void pasteTooBigForMemoryGetsABoxNotACrash();
    void pasteIsWholeOrNothingAtEveryMemoryLimit_data();
    void pasteIsWholeOrNothingAtEveryMemoryLimit();
    void commandTooBigForMemoryGetsABoxNotACrash_data();
    void commandTooBigForMemoryGetsABoxNotACrash();
    void startUpOpensTheFileNamed_data();
    void startUpOpensTheFileNamed();
    void fileHandedOverOpensInTheRunningCopy_data();
    void fileHandedOverOpensInTheRunningCopy();
    void droppedFileOpensAndDroppedTextInserts_data();
    void droppedFileOpensAndDroppedTextInserts();
    void windowAnswersWhileALongSearchRuns_data();
    void windowAnswersWhileALongSearchRuns();
    void slowCopiesNeverHoldTheWindow();
    void nameThatIsNotUtf8OpensAndIsSavedUnderItsBytes();
    void fileHandedOverUnderABoxOpensOnceItCloses_data();
    void fileHandedOverUnderABoxOpensOnceItCloses();
};

void TestEditorProcess::copyWrittenAfterTypingAndRestoredAfterKill()
{
    Home home;
    const RecoveryStore store = home.store();
    const QString saved = home.dir.filePath(QStringLiteral("page.html"));
    // A lone LF, a U+2028 of the user's own and characters that code page 932
    // cannot hold.
    const QString exact = QStringLiteral("a\nb 😀 é\u00a0 \u2028");
    {
        Probe first(home, {});
        // With no copy, start-up shows no box.
        QCOMPARE(first.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
        first.send(QStringLiteral("save ") + saved);
        first.send(QStringLiteral("type Hello"));
        first.send(QStringLiteral("insert ") + hexOf(exact));
        const QString expected = QStringLiteral("Hello") + exact + DocumentSkeleton;
        QTRY_COMPARE_WITH_TIMEOUT(peek(store).copy.text, expected, 4000);
        QCOMPARE(peek(store).copy.documentPath, saved);
        QCOMPARE(QDir(home.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"page.html"});

        first.process.kill();
        QVERIFY(first.process.waitForFinished(5000));
        QCOMPARE(first.process.exitStatus(), QProcess::CrashExit);
    }

    // Restore, take note of the numeric references the save writes, do not save at closing.
    Probe second(home, {QStringLiteral("yes"), QStringLiteral("ok"), QStringLiteral("no")});
    const QStringList start = second.linesUntil(QStringLiteral("ready"));
    QCOMPARE(start, (QStringList{restoreBox, "ready"}));
    QCOMPARE(second.text(), QStringLiteral("Hello") + exact + DocumentSkeleton);
    QVERIFY(QFile::exists(store.copyPath()));

    second.send(QStringLiteral("save ") + saved);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(store.copyPath()), 4000);
    second.send(QStringLiteral("close"));
    QVERIFY(second.process.waitForFinished(5000));
    QCOMPARE(second.process.exitCode(), 0);
}

void TestEditorProcess::endingSignalWritesTheCopyAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestEditorProcess::endingSignalWritesTheCopyAtOnce()
{
    QFETCH(int, signal);
    Home home;
    Probe probe(home, {});
    probe.linesUntil(QStringLiteral("ready"));
    probe.send(QStringLiteral("type unsaved"));

    // Well before the copy's two seconds are up.
    ::kill(pid_t(probe.process.processId()), signal);
    QVERIFY(probe.process.waitForFinished(1500));

    QCOMPARE(probe.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process.exitCode(), 0);
    // No closing question.
    QVERIFY(!probe.process.readAll().contains("box|"));
    QCOMPARE(peek(home.store()).copy.text, QStringLiteral("unsaved") + DocumentSkeleton);
}

void TestEditorProcess::refusedCopyIsKeptInDiscarded()
{
    Home home;
    const RecoveryStore store = home.store();
    QCOMPARE(store.write({QStringLiteral("left unsaved"), QString()}).reason, QString());
    QFile copy(store.copyPath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray bytes = copy.readAll();
    copy.close();

    Probe probe(home, {QStringLiteral("no")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), (QStringList{restoreBox, "ready"}));
    QCOMPARE(probe.text(), DocumentSkeleton);

    QVERIFY(!QFile::exists(store.copyPath()));
    const QFileInfoList discarded = QDir(store.discardedFolder()).entryInfoList(QDir::Files);
    QCOMPARE(discarded.size(), 1);
    QCOMPARE(contentOf(discarded[0].filePath()), bytes);
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

// Two programs of one user on two displays: each keeps its own copy, and
// after a kill the first display gets its own text back, not the other's.
void TestEditorProcess::twoDesktopsNeverTouchEachOthersCopy()
{
    Home home;
    const RecoveryStore first = home.store(ownDisplay);
    const RecoveryStore second = home.store(otherDisplay);
    Probe one(home, {});
    Probe other(home, {}, {}, otherDisplay);
    QCOMPARE(one.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    QCOMPARE(other.linesUntil(QStringLiteral("ready")), QStringList{"ready"});

    // Several rounds, so that the two writers' temporary files meet.
    QString typedOne, typedOther;
    for (int round = 0; round < 3; ++round) {
        typedOne += QStringLiteral("one%1 ").arg(round);
        typedOther += QStringLiteral("other%1 ").arg(round);
        one.send(QStringLiteral("insert ") + hexOf(QStringLiteral("one%1 ").arg(round)));
        other.send(QStringLiteral("insert ") + hexOf(QStringLiteral("other%1 ").arg(round)));
        const QStringList both{typedOne + DocumentSkeleton, typedOther + DocumentSkeleton};
        QTRY_COMPARE_WITH_TIMEOUT(textsOfCopies(first), both, 4000);
    }
    QCOMPARE(peek(first).copy.text, typedOne + DocumentSkeleton);
    QCOMPARE(peek(second).copy.text, typedOther + DocumentSkeleton);

    one.process.kill();
    QVERIFY(one.process.waitForFinished(5000));
    Probe again(home, {QStringLiteral("yes")});
    QCOMPARE(again.linesUntil(QStringLiteral("ready")), (QStringList{restoreBox, "ready"}));
    QCOMPARE(again.text(), typedOne + DocumentSkeleton);
    QCOMPARE(peek(second).copy.text, typedOther + DocumentSkeleton);
    QCOMPARE(other.text(), typedOther + DocumentSkeleton);
    again.process.kill();
    other.process.kill();
    again.process.waitForFinished(5000);
    other.process.waitForFinished(5000);
}

// Copies of programs that ended, on this desktop or another, are offered one
// box each, the oldest first; the copy of a program that runs is not.
void TestEditorProcess::startUpOffersCopiesOfEndedProgramsOnlyOldestFirst()
{
    Home home;
    const RecoveryStore running = home.store(otherDisplay);
    const RecoveryStore own = home.store(ownDisplay);
    Probe other(home, {}, {}, otherDisplay);
    QCOMPARE(other.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    other.send(QStringLiteral("type busy"));
    QTRY_COMPARE_WITH_TIMEOUT(peek(running).copy.text, QStringLiteral("busy") + DocumentSkeleton,
                              4000);
    // No lock of these keys is held: their programs ended.
    const RecoveryStore older(own.folder(), QStringLiteral("ended-older"));
    const RecoveryStore newer(own.folder(), QStringLiteral("ended-newer"));
    QCOMPARE(newer.write({QStringLiteral("newer text"), QString()}).reason, QString());
    QCOMPARE(older.write({QStringLiteral("older text"), QString()}).reason, QString());
    {
        QFile file(older.copyPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }

    // The older refused, the newer restored.
    Probe probe(home, {QStringLiteral("no"), QStringLiteral("yes")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")),
             (QStringList{restoreBox, restoreBox, "ready"}));

    QCOMPARE(probe.text(), QStringLiteral("newer text"));
    const QFileInfoList discarded = QDir(own.discardedFolder()).entryInfoList(QDir::Files);
    QCOMPARE(discarded.size(), 1);
    QCOMPARE(RecoveryStore::parse(contentOf(discarded[0].filePath()))
                 .value_or(RecoveryStore::Copy{})
                 .text,
             QStringLiteral("older text"));
    // The restored copy is this desktop's now; the running program's is untouched.
    QVERIFY(!QFile::exists(newer.copyPath()));
    QCOMPARE(peek(own).copy.text, QStringLiteral("newer text"));
    QCOMPARE(peek(running).copy.text, QStringLiteral("busy") + DocumentSkeleton);
    QCOMPARE(own.leftCopies().size(), 2);
    probe.process.kill();
    other.process.kill();
    probe.process.waitForFinished(5000);
    other.process.waitForFinished(5000);
}

// A program killed while writing its copy leaves the partial file; the next
// start removes those of programs that ended, its own desktop's included,
// and leaves the one a running program may be writing.
void TestEditorProcess::startUpRemovesPartialCopiesOfEndedPrograms()
{
    Home home;
    const QString ended = QStringLiteral(":%1").arg(qint64(getpid()) * 2 + 100001);
    const QString runningPartial = home.store(otherDisplay).copyPath() + QStringLiteral(".part");
    const QString endedPartial = home.store(ended).copyPath() + QStringLiteral(".part");
    const QString ownPartial = home.store(ownDisplay).copyPath() + QStringLiteral(".part");
    Probe other(home, {}, {}, otherDisplay);
    QCOMPARE(other.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    // As a kill in the middle of a write leaves them: a header, no more.
    QVERIFY(QDir().mkpath(home.store().folder()));
    for (const QString &partial : {runningPartial, endedPartial, ownPartial})
        writeFile(partial, "Quillnest recovery copy\nversion 3\npath 0\n");

    Probe next(home, {});
    QCOMPARE(next.linesUntil(QStringLiteral("ready")), QStringList{"ready"});

    QVERIFY(!QFile::exists(ownPartial));
    QVERIFY(!QFile::exists(endedPartial));
    QVERIFY(QFile::exists(runningPartial));
    next.process.kill();
    other.process.kill();
    next.process.waitForFinished(5000);
    other.process.waitForFinished(5000);
}

void TestEditorProcess::unreadableCopyIsReportedAndKeptAside()
{
    Home home;
    const RecoveryStore store = home.store();
    QVERIFY(QDir().mkpath(store.folder()));
    const QByteArray damaged = "Quillnest recovery copy\nversion 1\npath \ncharacters 4\n";
    QFile copy(store.copyPath());
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(damaged);
    copy.close();

    Probe probe(home, {});
    const QStringList lines = probe.linesUntil(QStringLiteral("ready"));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("box|文書の復元|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(QStringLiteral("|48")), qPrintable(lines[0]));
    QCOMPARE(probe.text(), DocumentSkeleton);

    const QFileInfoList aside = QDir(store.keptAsideFolder()).entryInfoList(QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(lines[0].contains(aside[0].filePath()), qPrintable(lines[0]));
    QCOMPARE(contentOf(aside[0].filePath()), damaged);
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

// The copy's folder on a full disk, closed to the user, or taken away, with
// or without a file left in its place, while the program runs: where it
// cannot be written the user is told once why the unsaved text is not kept,
// and once it can be written again the copy catches up without a key, so
// that a kill loses nothing.
void TestEditorProcess::copyThatCannotBeKeptIsToldOnceAndCatchesUp_data()
{
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("reason"); // empty: the copy is kept, no box
    QTest::newRow("full disk") << QStringLiteral("full")
                               << QStringLiteral("ディスクに空きがありません。");
    QTest::newRow("read-only state folder")
        << QStringLiteral("read-only") << QStringLiteral("フォルダーに書き込む権限がありません。");
    QTest::newRow("folder removed, a file in its place")
        << QStringLiteral("file") << QStringLiteral("フォルダーがなく、作ることもできません。");
    QTest::newRow("folder removed") << QStringLiteral("removed") << QString();
}

void TestEditorProcess::copyThatCannotBeKeptIsToldOnceAndCatchesUp()
{
    QFETCH(QString, loss);
    QFETCH(QString, reason);
    SmallFileSystem disk;
    if (loss == QLatin1String("full") && disk.path().isEmpty())
        QSKIP("no small file system to fill here (run through run_on_small_tmpfs.sh)");
    if (loss == QLatin1String("read-only") && runningAsRoot())
        QSKIP("root writes in any folder (run through run_unprivileged.sh)");
    Home home;
    if (loss == QLatin1String("full"))
        home.stateFolder = disk.path() + QStringLiteral("/state");
    const RecoveryStore store = home.store();
    Probe probe(home, {});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("type first"));
    QTRY_COMPARE_WITH_TIMEOUT(peek(store).copy.text, QStringLiteral("first") + DocumentSkeleton,
                              4000);

    if (loss == QLatin1String("full")) {
        disk.fill();
    } else {
        QVERIFY(QDir(store.folder()).removeRecursively());
        if (loss == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(home.state(), QFile::ReadOwner | QFile::ExeOwner));
        else if (loss == QLatin1String("file"))
            writeFile(store.folder(), "not a folder");
    }
    const auto boxesIn = [](const QStringList &lines) {
        return lines.filter(QRegularExpression(QStringLiteral("^box\\|")));
    };
    probe.send(QStringLiteral("insert ") + hexOf(longPaste()));
    // Past the first write.
    QTest::qWait(2500);
    const QStringList told = boxesIn(probe.send(QStringLiteral("type more")));
    if (reason.isEmpty()) {
        QCOMPARE(told, QStringList());
    } else {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith(QStringLiteral("box|エラー|保存していない文書を")),
                 qPrintable(told[0]));
        QVERIFY2(told[0].contains(reason), qPrintable(told[0]));
        QVERIFY2(told[0].contains(store.folder()), qPrintable(told[0]));
        QVERIFY2(told[0].endsWith(QStringLiteral("|48")), qPrintable(told[0]));
    }
    // More typing over several tries: no second box, and the window answers.
    QTest::qWait(4000);
    const QStringList later = probe.send(QStringLiteral("type !"));
    QCOMPARE(later.last(), QStringLiteral("done type"));
    QCOMPARE(boxesIn(later), QStringList());
    const QString typed = probe.text();
    if (!reason.isEmpty())
        QVERIFY(peek(store).copy.text != typed);

    if (loss == QLatin1String("full"))
        disk.makeRoom();
    else if (loss == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(home.state(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    else if (loss == QLatin1String("file"))
        QVERIFY(QFile::remove(store.folder()));
    // No key is pressed: the next try finds the room.
    QTRY_COMPARE_WITH_TIMEOUT(peek(store).copy.text, typed, 30000);

    probe.process.kill();
    QVERIFY(probe.process.waitForFinished(5000));
    Probe again(home, {QStringLiteral("yes")});
    QCOMPARE(again.linesUntil(QStringLiteral("ready")), (QStringList{restoreBox, "ready"}));
    QCOMPARE(again.text(), typed);
    again.process.kill();
    again.process.waitForFinished(5000);
}

// Open puts a file in the place of unsaved text whose newest state the full
// disk did not take: the older copy on disk must not stand for it, in the
// discarded copies or as the one offered, and the text goes to the discarded
// copies once there is room.
void TestEditorProcess::replacedTextOnAFullDiskIsNeverStoodForByAnOlderCopy()
{
    SmallFileSystem disk;
    if (disk.path().isEmpty())
        QSKIP("no small file system to fill here (run through run_on_small_tmpfs.sh)");
    Home home;
    home.stateFolder = disk.path() + QStringLiteral("/state");
    const RecoveryStore store = home.store();
    const QString page = home.dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<p>on disk</p>");
    Probe probe(home, {});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("type first"));
    QTRY_COMPARE_WITH_TIMEOUT(peek(store).copy.text, QStringLiteral("first") + DocumentSkeleton,
                              4000);
    disk.fill();
    probe.send(QStringLiteral("insert ") + hexOf(longPaste()));
    QVERIFY(probe.linesUntil(QStringLiteral("box|")).last().startsWith(QStringLiteral("box|")));
    const QString replaced = probe.text();

    probe.send(QStringLiteral("open ") + page);

    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(store.copyPath()), 4000);
    // Two tries later.
    QTest::qWait(3000);
    QCOMPARE(textsIn(store.discardedFolder()), QStringList());
    disk.makeRoom();
    QTRY_COMPARE_WITH_TIMEOUT(textsIn(store.discardedFolder()), QStringList{replaced}, 30000);

    probe.process.kill();
    QVERIFY(probe.process.waitForFinished(5000));
    Probe again(home, {});
    QCOMPARE(again.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    QCOMPARE(textsIn(store.discardedFolder()), QStringList{replaced});
    again.process.kill();
    again.process.waitForFinished(5000);
}

// The pages a killed program left for its browser hold its unsaved text: the
// next start removes them, its own desktop's and those of programs that
// ended, and leaves the pages of a program that runs.
void TestEditorProcess::startUpRemovesBrowserPagesOfEndedProgramsOnly()
{
    Home home;
    const QString ended = QStringLiteral(":%1").arg(qint64(getpid()) * 2 + 100001);
    Probe other(home, {}, {}, otherDisplay);
    QCOMPARE(other.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    other.send(QStringLiteral("type running"));
    const QString runningPage = other.browserCopy();
    // Both run at once, so that neither start removes the other's pages.
    Probe endedProbe(home, {}, {}, ended);
    Probe ownProbe(home, {});
    QStringList killedPages;
    for (Probe *killed : {&endedProbe, &ownProbe}) {
        QCOMPARE(killed->linesUntil(QStringLiteral("ready")), QStringList{"ready"});
        killed->send(QStringLiteral("type unsaved"));
        killedPages.append(killed->browserCopy());
    }
    for (Probe *killed : {&endedProbe, &ownProbe}) {
        killed->process.kill();
        QVERIFY(killed->process.waitForFinished(5000));
    }
    for (const QString &page : killedPages)
        QVERIFY2(contentOf(page).startsWith("unsaved"), qPrintable(page));
    QVERIFY(contentOf(runningPage).startsWith("running"));

    Probe next(home, {});
    QCOMPARE(next.linesUntil(QStringLiteral("ready")), QStringList{"ready"});

    for (const QString &page : killedPages)
        QVERIFY2(!QFileInfo::exists(QFileInfo(page).absolutePath()), qPrintable(page));
    QVERIFY(contentOf(runningPage).startsWith("running"));
    next.process.kill();
    other.process.kill();
    next.process.waitForFinished(5000);
    other.process.waitForFinished(5000);
}

// The limit makes the write fail; it must not end the program with SIGXFSZ.
void TestEditorProcess::saveOverAFileSizeLimitFailsAndTheProgramGoesOn()
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit is not installed");
    Home home;
    const QString saved = home.dir.filePath(QStringLiteral("big.html"));
    Probe probe(home, {QStringLiteral("ok")}, {QStringLiteral("--fsize=16384")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    const QString big(64 * 1024, u'x');
    probe.send(QStringLiteral("insert ") + hexOf(big));

    const QStringList lines = probe.send(QStringLiteral("save ") + saved);

    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("box|エラー|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(lines[0]));
    QCOMPARE(probe.process.state(), QProcess::Running);
    QCOMPARE(probe.text(), big + DocumentSkeleton);
    QVERIFY(!QFile::exists(saved));
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

// Under 1 GiB, so it is read, but more than the address space left allows.
void TestEditorProcess::fileTooBigForMemoryGetsABoxNotACrash()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than any limit leaves");
#endif
    Home home;
    const QString huge = home.dir.filePath(QStringLiteral("huge.html"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(900ll * 1024 * 1024)); // sparse: takes no room
    }
    Probe probe(home, {QStringLiteral("ok")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("type kept"));
    probe.send(QStringLiteral("room 600000000"));

    const QStringList lines = probe.send(QStringLiteral("open ") + huge);

    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("box|エラー|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("メモリー")), qPrintable(lines[0]));
    QCOMPARE(probe.text(), QStringLiteral("kept") + DocumentSkeleton);
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

void TestEditorProcess::pasteTooBigForMemoryGetsABoxNotACrash_data()
{
    // Characters on the clipboard: their 2 bytes each fit in the room left.
    // A paste shares them with the clipboard, so it is given so many that the
    // few MB left cannot hold the leaves over them; a drop copies them.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("clipped");
    QTest::newRow("paste button") << QStringLiteral("paste") << QStringLiteral("345000000");
    QTest::newRow("drop") << QStringLiteral("drop") << QStringLiteral("345000000");
}

void TestEditorProcess::pasteTooBigForMemoryGetsABoxNotACrash()
{
    QFETCH(QString, command);
    QFETCH(QString, clipped);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than any limit leaves");
#endif
    Home home;
    Probe probe(home, {QStringLiteral("ok")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("type kept"));
    probe.send(QStringLiteral("room 700000000"));
    probe.send(QStringLiteral("clip ") + clipped);

    const QStringList lines = probe.send(command);

    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("box|エラー|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("メモリー")), qPrintable(lines[0]));
    QCOMPARE(probe.text(), QStringLiteral("kept") + DocumentSkeleton);
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

// Many line breaks make the line index and the new line starts as big as the
// text: at each limit the paste runs out of memory at another allocation.
// Either it is whole and undo takes it away exactly, or the text, its line
// index and its history are as before and the box says so.
void TestEditorProcess::pasteIsWholeOrNothingAtEveryMemoryLimit_data()
{
    // An open puts the file's text, the same breaks, in the place of the text.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("replaces");
    // With a screen reader listening, the editor tells it every change, text
    // and all (run through run_with_atspi.sh; skipped elsewhere).
    QTest::addColumn<bool>("listening");
    const QString pasteRefused = QStringLiteral("box|エラー|貼り付けられませんでした。");
    for (const bool listening : {false, true}) {
        const char *suffix = listening ? ", listening" : "";
        QTest::addRow("paste button%s", suffix)
            << QStringLiteral("paste") << pasteRefused << false << listening;
        QTest::addRow("drop%s", suffix)
            << QStringLiteral("drop") << pasteRefused << false << listening;
        QTest::addRow("editor's Ctrl+V%s", suffix)
            << QStringLiteral("boxpaste") << pasteRefused << false << listening;
        QTest::addRow("open%s", suffix)
            << QStringLiteral("open") << QStringLiteral("」を開けませんでした。") << true
            << listening;
    }
}

void TestEditorProcess::pasteIsWholeOrNothingAtEveryMemoryLimit()
{
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    QFETCH(bool, replaces);
    QFETCH(bool, listening);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than any limit leaves");
#endif
    if (listening && !qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        QSKIP("no screen readers' bus: run through run_with_atspi.sh");
    const qlonglong breaks = 8 * 1024 * 1024;
    const qlonglong mebibyte = 1024 * 1024;
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("lines.html"));
    if (command == QLatin1String("open")) {
        writeFile(file, QByteArray("\r\n").repeated(breaks));
        command += u' ' + file;
    }
    int whole = 0;
    int refused = 0;
    for (qlonglong room = 32; room <= 544; room += 64) {
        const QByteArray limit = QByteArray::number(room) + " MiB";
        Home home;
        Probe probe(home, {QStringLiteral("ok")}, {}, ownDisplay, listening);
        QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
        if (listening)
            QCOMPARE(probe.send(QStringLiteral("listen")).value(0), QStringLiteral("listening 1"));
        probe.send(QStringLiteral("type kept"));
        const QString before = probe.summary();
        probe.send(QStringLiteral("clip %1 0d0a").arg(breaks));
        probe.send(QStringLiteral("sysclip"));
        probe.send(QStringLiteral("room %1").arg(room * mebibyte));

        const QStringList lines = probe.send(command);
        const QString after = probe.summary();
        // The copy is written under the limit too, at once, so that every
        // limit meets the same write before the undo, whatever the clock.
        probe.send(QStringLiteral("copynow"));
        probe.send(QStringLiteral("undo"));
        const QString undone = probe.summary();

        const QStringList beforeFields = before.split(u' ');
        QCOMPARE(beforeFields.size(), 3);
        const qlonglong length = beforeFields[0].toLongLong();
        const qlonglong lineCount = beforeFields[1].toLongLong();
        if (lines.size() == 2) {
            ++refused;
            QVERIFY2(lines[0].startsWith(QStringLiteral("box|エラー|")) &&
                         lines[0].contains(refusal),
                     limit + ": " + lines[0].toUtf8());
            QVERIFY2(after == before, limit + ": " + after.toUtf8());
            // The last typed word goes, as it would have without the paste.
            QVERIFY2(undone.startsWith(QStringLiteral("%1 %2 ").arg(length - 4).arg(lineCount)),
                     limit + ": " + undone.toUtf8());
        } else {
            ++whole;
            QVERIFY2(lines == QStringList{"done " + command.section(u' ', 0, 0)},
                     limit + ": " + lines.join(u'|').toUtf8());
            const QString expected =
                replaces
                    ? QStringLiteral("%1 %2 ").arg(2 * breaks).arg(breaks + 1)
                    : QStringLiteral("%1 %2 ").arg(length + 2 * breaks).arg(lineCount + breaks);
            QVERIFY2(after.startsWith(expected), limit + ": " + after.toUtf8());
            QVERIFY2(undone == before, limit + ": " + undone.toUtf8());
        }
        QCOMPARE(probe.process.state(), QProcess::Running);
        probe.process.kill();
        probe.process.waitForFinished(5000);
    }
    qInfo("%d limits refused the edit, %d took it whole", refused, whole);
    // The limits reach from an edit that cannot start to one that fits.
    QVERIFY2(refused > 0 && whole > 0,
             qPrintable(QStringLiteral("%1 refused, %2 whole").arg(refused).arg(whole)));
}

void TestEditorProcess::commandTooBigForMemoryGetsABoxNotACrash_data()
{
    // The text is 100 M units, put there before the limit; the command needs
    // a copy of it, in units or in bytes, that the room left cannot hold.
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("textPasted");
    QTest::addColumn<QString>("box");
    // Bytes of room left; the viewer shares the clipboard's text, so only
    // its leaves need room.
    QTest::addColumn<QString>("room");
    QTest::newRow("save") << QStringLiteral("save") << true
                          << QStringLiteral("に保存できませんでした。\\nメモリーが足りません。|48")
                          << QStringLiteral("50000000");
    QTest::newRow("copy button") << QStringLiteral("copy") << true
                                 << QStringLiteral(
                                        "|コピーできませんでした。\\nメモリーが足りません。|48")
                                 << QStringLiteral("50000000");
    QTest::newRow("cut button") << QStringLiteral("cut") << true
                                << QStringLiteral(
                                       "|切り取れませんでした。\\nメモリーが足りません。|48")
                                << QStringLiteral("50000000");
    QTest::newRow("editor's Ctrl+C")
        << QStringLiteral("boxcopy") << true
        << QStringLiteral("|コピーできませんでした。\\nメモリーが足りません。|48")
        << QStringLiteral("50000000");
    QTest::newRow("editor's Ctrl+X")
        << QStringLiteral("boxcut") << true
        << QStringLiteral("|切り取れませんでした。\\nメモリーが足りません。|48")
        << QStringLiteral("50000000");
    QTest::newRow("clipboard viewer")
        << QStringLiteral("viewer") << false
        << QStringLiteral(
               "|クリップボードの内容を表示できませんでした。\\nメモリーが足りません。|48")
        << QStringLiteral("1000000");
}

// What the command would have changed stays as it was: the text, the
// clipboards, the file saved over.
void TestEditorProcess::commandTooBigForMemoryGetsABoxNotACrash()
{
    QFETCH(QString, command);
    QFETCH(bool, textPasted);
    QFETCH(QString, box);
    QFETCH(QString, room);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than any limit leaves");
#endif
    Home home;
    const QString saved = home.dir.filePath(QStringLiteral("page.html"));
    writeFile(saved, "old text");
    Probe probe(home, {QStringLiteral("ok")});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("clip 100000000"));
    if (textPasted) {
        probe.send(QStringLiteral("paste"));
        probe.send(QStringLiteral("all"));
    }
    const QString before = probe.summary();
    const QStringList clippedBefore = probe.send(QStringLiteral("clipped"));
    probe.send(QStringLiteral("room ") + room);

    const QStringList lines =
        probe.send(command == QLatin1String("save") ? QStringLiteral("save ") + saved : command);

    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("box|エラー|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(box), qPrintable(lines[0]));
    QCOMPARE(probe.process.state(), QProcess::Running);
    QCOMPARE(probe.summary(), before);
    QCOMPARE(probe.send(QStringLiteral("clipped")), clippedBefore);
    QCOMPARE(contentOf(saved), QByteArray("old text"));
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

void TestEditorProcess::startUpOpensTheFileNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("code page 932 page") << "page";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("a folder, which Open refuses") << "folder";
}

void TestEditorProcess::startUpOpensTheFileNamed()
{
    QFETCH(QString, kind);
    Home home;
    const QString path = home.dir.filePath(QStringLiteral("ページ.html"));
    if (kind == "page")
        writeFile(path, cp932Page);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    Probe probe(home, {QStringLiteral("ok")}, {}, ownDisplay, false,
                QStringLiteral("file=") + path);
    const QStringList start = probe.linesUntil(QStringLiteral("ready"));
    if (kind == "page") {
        QCOMPARE(start, QStringList{"ready"});
        QCOMPARE(probe.text(), cp932PageText);
    } else {
        QCOMPARE(start.size(), 2);
        QVERIFY2(start[0].startsWith(openRefusal(path)), qPrintable(start[0]));
        QCOMPARE(probe.text(), DocumentSkeleton);
    }
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

void TestEditorProcess::fileHandedOverOpensInTheRunningCopy_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("exists");
    // Relative to the second copy's working folder, not the first's.
    QTest::newRow("relative name like an option") << "-page.html" << true;
    QTest::newRow("absolute path") << "" << true;
    QTest::newRow("missing file") << "missing.html" << false;
}

// The real program started a second time with a file, as a file manager or
// the desktop entry starts it.
void TestEditorProcess::fileHandedOverOpensInTheRunningCopy()
{
    QFETCH(QString, given);
    QFETCH(bool, exists);
    Home home;
    const QString folder = home.dir.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(folder));
    const QString path =
        QDir(folder).filePath(given.isEmpty() ? QStringLiteral("page.html") : given);
    if (exists)
        writeFile(path, cp932Page);
    Probe first(home, {QStringLiteral("ok")});
    QCOMPARE(first.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    first.send(QStringLiteral("type unsaved"));
    const QString unsaved = QStringLiteral("unsaved") + DocumentSkeleton;

    QProcess second;
    second.setProcessEnvironment(desktopEnvironment(home, ownDisplay));
    second.setWorkingDirectory(folder);
    second.start(QStringLiteral(QUILLNEST_PROGRAM), {given.isEmpty() ? path : given});
    // A message box would wait for an answer that never comes.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());

    if (!exists) {
        const QStringList lines = first.linesUntil(QStringLiteral("box|"));
        QVERIFY2(lines.last().startsWith(openRefusal(path)), qPrintable(lines.join(u'|')));
        QCOMPARE(first.text(), unsaved);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(first.text(), cp932PageText, 5000);
        // The work it replaced is one undo away and among the discarded copies.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(home.store().discardedFolder()).entryList(QDir::Files).size(), 1, 4000);
        const QString discarded =
            QDir(home.store().discardedFolder()).entryInfoList(QDir::Files).first().filePath();
        QCOMPARE(RecoveryStore::parse(contentOf(discarded)).value_or(RecoveryStore::Copy{}).text,
                 unsaved);
        first.send(QStringLiteral("undo"));
        QCOMPARE(first.text(), unsaved);
    }
    first.process.kill();
    first.process.waitForFinished(5000);
}

void TestEditorProcess::droppedFileOpensAndDroppedTextInserts_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("on the editor") << "editor";
    QTest::newRow("on the window") << "window";
}

void TestEditorProcess::droppedFileOpensAndDroppedTextInserts()
{
    QFETCH(QString, where);
    Home home;
    const QString path = home.dir.filePath(QStringLiteral("dropped.html"));
    writeFile(path, cp932Page);
    Probe probe(home, {});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    QVERIFY(probe.send(QStringLiteral("dropfile %1 %2").arg(where, path))
                .contains(QStringLiteral("dropped 1")));
    QCOMPARE(probe.text(), cp932PageText);

    // A path dragged as text from elsewhere is text.
    probe.send(QStringLiteral("clip 1 ") + hexOf(path));
    probe.send(QStringLiteral("drop"));
    QCOMPARE(probe.text(), path + cp932PageText);
    probe.process.kill();
    probe.process.waitForFinished(5000);
}

// Copies that reach the hand-over socket and send a byte every 1.5 s, or
// nothing: the window goes on answering the test, and a real second copy
// after them still has its file opened.
void TestEditorProcess::slowCopiesNeverHoldTheWindow()
{
    Home home;
    const QString path = home.dir.filePath(QStringLiteral("after them.html"));
    writeFile(path, cp932Page);
    Probe first(home, {});
    QCOMPARE(first.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    const QString folder = SingleInstance::lockFolder();
    const QString key =
        SingleInstance::lockKey(QStringLiteral("%1-%2").arg(getuid()).arg(ownDisplay), folder);
    sockaddr_un where = {};
    where.sun_family = AF_UNIX;
    const QByteArray socketPath =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("quillnest-%1.sock").arg(key)));
    std::memcpy(where.sun_path, socketPath.constData(), socketPath.size());
    const auto connected = [&where] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0)
            return fd;
        close(fd);
        return -1;
    };
    std::vector<int> silent;
    for (int i = 0; i < 9; ++i)
        silent.push_back(connected());
    QVERIFY(silent.front() >= 0);
    std::atomic<bool> stop = false;
    std::thread trickler([&] {
        const int fd = connected();
        for (int sent = 0; fd >= 0 && !stop && sent < 14; ++sent) {
            if (send(fd, &"/slow"[sent % 5], 1, MSG_NOSIGNAL) != 1)
                break;
            for (int slept = 0; slept < 1500 && !stop; slept += 50)
                QThread::msleep(50);
        }
        if (fd >= 0)
            close(fd);
    });
    QProcess second;
    second.setProcessEnvironment(desktopEnvironment(home, ownDisplay));
    second.start(QStringLiteral(QUILLNEST_PROGRAM), {path});

    // Round trips to the window, over longer than a slow copy may take.
    qint64 longest = 0;
    QElapsedTimer overall;
    overall.start();
    while (overall.elapsed() < 5000) {
        QElapsedTimer asked;
        asked.start();
        QVERIFY(first.send(QStringLiteral("all")).last().startsWith(QStringLiteral("done")));
        longest = qMax(longest, asked.elapsed());
        QTest::qSleep(50);
    }
    stop = true;
    trickler.join();
    for (const int fd : silent) {
        if (fd >= 0)
            close(fd);
    }
    QVERIFY2(longest < 1000, qPrintable(QStringLiteral("held %1 ms").arg(longest)));
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.text(), cp932PageText, 5000);
    first.process.kill();
    first.process.waitForFinished(5000);
}

// Bytes that are not UTF-8 in the names given on the command line, handed
// over, kept in the recovery copy and proposed by Save As.
void TestEditorProcess::nameThatIsNotUtf8OpensAndIsSavedUnderItsBytes()
{
    Home home;
    const QByteArray folder = QFile::encodeName(home.dir.path()) + '/';
    const QByteArray named = folder + "caf\xe9.html";
    const QByteArray handed = folder + "na\xefve \xff.htm";
    const auto writeBytes = [](const QByteArray &name, const QByteArray &bytes) {
        const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && write(fd, bytes.constData(), bytes.size()) == bytes.size();
        if (fd >= 0)
            close(fd);
        return written;
    };
    const auto bytesOf = [](const QByteArray &name) {
        QByteArray bytes(4096, Qt::Uninitialized);
        const int fd = open(name.constData(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? read(fd, bytes.data(), bytes.size()) : -1;
        if (fd >= 0)
            close(fd);
        return got < 0 ? QByteArray("<unreadable>") : bytes.left(got);
    };
    QVERIFY(writeBytes(named, cp932Page));
    QVERIFY(writeBytes(handed, "<p>handed</p>\r\n"));
    {
        Probe first(home, {}, named);
        const QStringList start = first.linesUntil(QStringLiteral("ready"));
        QVERIFY2(start == QStringList{"ready"}, qPrintable(start.join(u'|')));
        QCOMPARE(first.text(), cp932PageText);

        // Named relative to the second copy's working folder.
        QProcess second;
        second.setProcessEnvironment(desktopEnvironment(home, ownDisplay));
        second.setWorkingDirectory(home.dir.path());
        startWithNativeName(second, QStringLiteral(QUILLNEST_PROGRAM), {}, QString(),
                            handed.mid(folder.size()));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(first.text(), QStringLiteral("\r\n<p>handed</p>"), 5000);
        first.send(QStringLiteral("type edited"));
        QTRY_COMPARE_WITH_TIMEOUT(peek(home.store()).copy.text,
                                  QStringLiteral("edited\r\n<p>handed</p>"), 4000);
        first.process.kill();
        QVERIFY(first.process.waitForFinished(5000));
    }
    // Restored, the text is saved where it came from, under the same bytes.
    Probe again(home, {QStringLiteral("yes")});
    QCOMPARE(again.linesUntil(QStringLiteral("ready")), (QStringList{restoreBox, "ready"}));
    QVERIFY(again.send(QStringLiteral("saveproposed"))
                .contains(QStringLiteral("proposed ") + QString::fromLatin1(handed.toHex())));
    QCOMPARE(bytesOf(handed), QByteArray("edited\r\n<p>handed</p>\r\n"));
    QCOMPARE(bytesOf(named), cp932Page);
    // No file was made under a look-alike name.
    QList<QByteArray> files;
    DIR *listing = opendir(folder.constData());
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_type == DT_REG)
            files.append(entry->d_name);
    }
    closedir(listing);
    std::sort(files.begin(), files.end());
    QCOMPARE(files, (QList<QByteArray>{"caf\xe9.html", "na\xefve \xff.htm"}));
    again.process.kill();
    again.process.waitForFinished(5000);
}

void TestEditorProcess::fileHandedOverUnderABoxOpensOnceItCloses_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("recovery offer at start-up") << "offer";
    QTest::newRow("closing question, cancelled") << "cancel";
    QTest::newRow("closing question, the window closes") << "close";
}

// A second copy started while a box of the running one is up: its file
// waits for the box, and is never dropped without a word.
void TestEditorProcess::fileHandedOverUnderABoxOpensOnceItCloses()
{
    QFETCH(QString, moment);
    Home home;
    const QString path = home.dir.filePath(QStringLiteral("handed.html"));
    writeFile(path, cp932Page);
    if (moment == "offer")
        QCOMPARE(home.store().write({QStringLiteral("left unsaved"), QString()}).reason, QString());
    Probe first(home, {QStringLiteral("hold"), QStringLiteral("hold")});
    QStringList lines;
    if (moment == "offer") {
        lines = first.linesUntil(QStringLiteral("box|"));
        QCOMPARE(lines.last(), restoreBox);
    } else {
        QCOMPARE(first.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
        first.process.write("close\n");
        lines = first.linesUntil(QStringLiteral("box|"));
        QCOMPARE(lines.last(), QStringLiteral("box|保存確認|編集中のファイルを保存しますか？|35"));
    }

    QProcess second;
    second.setProcessEnvironment(desktopEnvironment(home, ownDisplay));
    second.start(QStringLiteral(QUILLNEST_PROGRAM), {path});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());

    if (moment != "close") {
        first.send(QStringLiteral("answer ") + (moment == "offer" ? "no" : "cancel"));
        if (moment == "offer")
            QCOMPARE(first.linesUntil(QStringLiteral("ready")).last(), QStringLiteral("ready"));
        QTRY_COMPARE_WITH_TIMEOUT(first.text(), cp932PageText, 5000);
        first.process.kill();
        first.process.waitForFinished(5000);
        return;
    }
    // The window closes with the file unopened: it says so, and a copy
    // started meanwhile is told that its file was not taken.
    first.process.write("answer no\n");
    lines = first.linesUntil(QStringLiteral("box|"));
    QCOMPARE(lines.last(),
             QStringLiteral("box|エラー|ウィンドウを閉じるため、次のファイルは開きませんでした。"
                            "\\n「%1」|48")
                 .arg(path));
    Probe third(home, {}, {}, ownDisplay, false, QStringLiteral("file=") + path);
    QVERIFY(third.process.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(third.process.readAllStandardOutput()).trimmed(),
             QStringLiteral("box|エラー|「%1」を開けませんでした。\\n開いているウィンドウが"
                            "閉じるところです。|48")
                 .arg(path));
    first.process.write("answer ok\n");
    QVERIFY(first.process.waitForFinished(5000));
    QCOMPARE(first.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestEditorProcess)
#include "tst_editorprocess.moc"

void TestEditorProcess::windowAnswersWhileALongSearchRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("find") << QStringLiteral("findNextButton");
    QTest::newRow("replace all") << QStringLiteral("replaceAllButton");
}

// "(a|aa)*b" over 93 KB of lines of 28 "a" and a "c", then a "b", runs for
// half a minute. Meanwhile the program answers every command at once, as
// this process measures from outside it: it takes typing, and stops the
// search when asked, the text as typed.
void TestEditorProcess::windowAnswersWhileALongSearchRuns()
{
    QFETCH(QString, button);
    const QString runs = (QString(28, u'a') + QStringLiteral("c\r\n")).repeated(3000) + u'b';
    Home home;
    Probe probe(home, {});
    QCOMPARE(probe.linesUntil(QStringLiteral("ready")), QStringList{"ready"});
    probe.send(QStringLiteral("all"));
    probe.send(QStringLiteral("insert ") + hexOf(runs));
    QCOMPARE(probe.summary().section(u' ', 0, 0), QString::number(runs.size()));

    QElapsedTimer answer;
    answer.start();
    QCOMPARE(
        probe.send(QStringLiteral("search %1 %2 %3")
                       .arg(button, hexOf(QStringLiteral("(a|aa)*b")), hexOf(QStringLiteral("x")))),
        QStringList{QStringLiteral("done search")});
    qint64 slowest = answer.elapsed();
    for (int i = 0; i < 20; ++i) {
        answer.restart();
        const QStringList lines = probe.send(QStringLiteral("searching"));
        slowest = std::max(slowest, answer.elapsed());
        QCOMPARE(lines, (QStringList{QStringLiteral("searching 1 検索中..."),
                                     QStringLiteral("done searching")}));
    }
    answer.restart();
    probe.send(QStringLiteral("type kept"));
    slowest = std::max(slowest, answer.elapsed());
    qInfo("the slowest of 22 answers took %lld ms", qlonglong(slowest));
    QVERIFY2(slowest < 2000, qPrintable(QString::number(slowest)));

    QCOMPARE(probe.send(QStringLiteral("stop")), QStringList{QStringLiteral("done stop")});
    QStringList lines;
    for (int i = 0; i < 100; ++i) {
        lines = probe.send(QStringLiteral("searching"));
        if (!lines.value(0).startsWith(QLatin1String("searching 1")))
            break;
        QTest::qWait(50);
    }
    QCOMPARE(lines.value(0), QStringLiteral("searching 0 検索を中止しました。"));
    QCOMPARE(probe.text(), runs + QStringLiteral("kept"));
    probe.process.kill();
    probe.process.waitForFinished(5000);
}
