#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace
{
const QString refusal =
    QStringLiteral("このアプリケーションはすでに開かれています。|ロードエラー|48");

std::unique_ptr<QProcess> startProbe(const QString &lockDirectory, const QString &display = ":7")
{
    auto probe = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_SESSION_ID"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    probe->setProcessEnvironment(env);
    probe->start(QStringLiteral(INSTANCE_PROBE), {lockDirectory});
    return probe;
}

QString firstLine(QProcess &probe)
{
    while (!probe.canReadLine() && probe.state() != QProcess::NotRunning)
        probe.waitForReadyRead(5000);
    return QString::fromUtf8(probe.readLine()).trimmed();
}

void finish(QProcess &probe)
{
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(5000));
    QCOMPARE(probe.exitCode(), 0);
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyIsRefusedAndFirstGoesOn();
    void lockOfACrashedCopyIsTakenOver();
    void copiesStartedTogetherLeaveExactlyOne();
    void otherDesktopSessionMayRunItsOwn();
};

void TestSingleInstance::secondCopyIsRefusedAndFirstGoesOn()
{
    QTemporaryDir dir;
    auto first = startProbe(dir.path());
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    auto second = startProbe(dir.path());
    QCOMPARE(firstLine(*second), refusal);
    QVERIFY(second->waitForFinished(5000));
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
    crashed->kill();
    QVERIFY(crashed->waitForFinished(5000));
    QVERIFY(!QDir(dir.path()).isEmpty());
    auto next = startProbe(dir.path());
    QCOMPARE(firstLine(*next), QStringLiteral("running"));
    finish(*next);
}

void TestSingleInstance::copiesStartedTogetherLeaveExactlyOne()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 8; ++i)
        probes.push_back(startProbe(dir.path()));
    int running = 0;
    int refused = 0;
    for (auto &probe : probes) {
        const QString line = firstLine(*probe);
        running += line == QStringLiteral("running");
        refused += line == refusal;
    }
    QCOMPARE(running, 1);
    QCOMPARE(refused, 7);
    for (auto &probe : probes) {
        probe->closeWriteChannel();
        QVERIFY(probe->waitForFinished(5000));
    }
}

void TestSingleInstance::otherDesktopSessionMayRunItsOwn()
{
    QTemporaryDir dir;
    auto first = startProbe(dir.path(), QStringLiteral(":7"));
    QCOMPARE(firstLine(*first), QStringLiteral("running"));
    auto other = startProbe(dir.path(), QStringLiteral(":8"));
    QCOMPARE(firstLine(*other), QStringLiteral("running"));
    finish(*other);
    finish(*first);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
