#include "filehelpers.h"
#include "files/documentskeleton.h"
#include "files/recoverystore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{
const QString restoreBox = QStringLiteral(
    "box|文書の復元|前回、保存されないまま終了した文書があります。復元しますか？|36");

// A user's own state and runtime folders, and a desktop of its own.
struct Home {
    QTemporaryDir dir;
    QString state() const { return dir.filePath(QStringLiteral("state")); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    RecoveryStore store() const { return RecoveryStore(state() + QStringLiteral("/quillnest")); }
    Home()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

class Probe
{
public:
    // `limits`: prlimit options the probe runs under.
    Probe(const Home &home, const QStringList &answers, const QStringList &limits = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.state());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":83"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (limits.isEmpty())
            process.start(QStringLiteral(EDITOR_PROBE), answers);
        else
            process.start(QStringLiteral("prlimit"),
                          limits + QStringList{"--", QStringLiteral(EDITOR_PROBE)} + answers);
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
    void unreadableCopyIsReportedAndKeptAside();
    void saveOverAFileSizeLimitFailsAndTheProgramGoesOn();
    void fileTooBigForMemoryGetsABoxNotACrash();
    void pasteTooBigForMemoryGetsABoxNotACrash_data();
    void pasteTooBigForMemoryGetsABoxNotACrash();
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
    QCOMPARE(store.write({QStringLiteral("left unsaved"), QString()}), QString());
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
    QTest::newRow("drop") << QStringLiteral("drop 150000000") << QStringLiteral("150000000");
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

QTEST_GUILESS_MAIN(TestEditorProcess)
#include "tst_editorprocess.moc"
