// The browser's page where no stand-in browser can be run (Windows under
// Wine): its place, its base address, one page a window, and its end with
// the program or, after a kill, at the next start.
#include "filehelpers.h"
#include "files/browsercopy.h"
#include "platform/singleinstance.h"
#include "platform/filenames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{
// A file as a browser reading it holds it open: on Windows sharing reading
// alone, so that no other name may take its place meanwhile.
class HeldOpen
{
public:
    explicit HeldOpen(const QString &path)
    {
#ifdef Q_OS_WIN
        m_handle =
            CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        m_file.setFileName(path);
        m_file.open(QIODevice::ReadOnly);
#endif
    }
    ~HeldOpen()
    {
        release();
    }
    HeldOpen(const HeldOpen &) = delete;
    HeldOpen &operator=(const HeldOpen &) = delete;

    QByteArray readAll()
    {
#ifdef Q_OS_WIN
        QByteArray bytes(1 << 16, Qt::Uninitialized);
        DWORD got = 0;
        if (m_handle == INVALID_HANDLE_VALUE ||
            !ReadFile(m_handle, bytes.data(), DWORD(bytes.size()), &got, nullptr))
            return "<unreadable>";
        return bytes.left(got);
#else
        return m_file.isOpen() ? m_file.readAll() : QByteArray("<unreadable>");
#endif
    }
    void release()
    {
#ifdef Q_OS_WIN
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
#else
        m_file.close();
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    QFile m_file;
#endif
};

// Where a program's lock is and the desktop it runs on: on Windows each lock
// folder makes a key of its own, elsewhere each display does.
struct Desktop {
    QString lockFolder;
    QString display;
};

// instance_probe as a running program holding its desktop's lock, with its
// browser's page of `text` written in `temporary`.
std::unique_ptr<QProcess> startWithPage(const Desktop &desktop, const QString &temporary,
                                        const QString &text)
{
    auto probe = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), desktop.display);
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        env.insert(QString::fromLatin1(name), QDir::toNativeSeparators(temporary));
    env.insert(QStringLiteral("QUILLNEST_PROBE_PAGE"), text);
    probe->setProcessEnvironment(env);
    probe->start(QStringLiteral(INSTANCE_PROBE), {desktop.lockFolder});
    return probe;
}

// The page the probe wrote, once it says so.
QString pageOf(QProcess &probe)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        while (probe.canReadLine()) {
            const QString line = QString::fromUtf8(probe.readLine()).trimmed();
            if (line.startsWith(QLatin1String("page ")))
                return line.mid(5);
        }
        if (probe.state() == QProcess::NotRunning)
            break;
        probe.waitForReadyRead(1000);
    }
    return QStringLiteral("<no page>");
}

QString folderOf(const QString &page)
{
    return QFileInfo(page).absolutePath();
}
} // namespace

class TestBrowserCopy : public QObject
{
    Q_OBJECT

private slots:
    void copyPointsAtTheDocumentsFolderAndGoesWithTheProgram();
    void eachLookTakesThePlaceOfTheLastUnderOneName();
    void startUpRemovesPagesOfEndedProgramsOnly();
#ifdef Q_OS_UNIX
    void baseOfAFolderNotInUtf8KeepsItsBytes();
#endif
};

void TestBrowserCopy::copyPointsAtTheDocumentsFolderAndGoesWithTheProgram()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("my site"));
    QVERIFY(QDir().mkpath(folder));
    QString page;
    {
        BrowserCopies copies;
        const BrowserCopies::Written written = copies.write(
            TextTree(QStringLiteral("<head></head>")), fileencoding::Encoding::Cp932, folder);
        QCOMPARE(written.error, QString());
        page = written.path;
        QCOMPARE(QFileInfo(page).absolutePath(), copies.folder());
        QVERIFY(QDir::cleanPath(copies.folder()).startsWith(QDir::cleanPath(QDir::tempPath())));
        // On Windows a drive letter after three slashes, and forward slashes.
        QString href = QDir(folder).absolutePath();
        if (!href.startsWith(u'/'))
            href.prepend(u'/');
        href.replace(QStringLiteral(" "), QStringLiteral("%20"));
        QCOMPARE(contentOf(page), "<head><base href=\"file://" + href.toUtf8() + "/\"></head>\r\n");
    }
    QVERIFY(!QFileInfo::exists(page));
    QVERIFY(!QFileInfo::exists(QFileInfo(page).absolutePath()));
}

// Ten looks keep one page, at one address, so that a reload shows the last;
// a browser still reading a page when the next look comes reads it whole.
void TestBrowserCopy::eachLookTakesThePlaceOfTheLastUnderOneName()
{
    BrowserCopies copies;
    const auto look = [&copies](int n) {
        return copies.write(TextTree(QStringLiteral("look %1").arg(n)),
                            fileencoding::Encoding::Cp932, QString());
    };
    const auto pages = [&copies] {
        return QDir(copies.folder()).entryList(QDir::Files | QDir::Hidden);
    };
    const QString address = look(1).path;
    for (int n = 2; n <= 10; ++n) {
        const BrowserCopies::Written written = look(n);
        QCOMPARE(written.error, QString());
        QCOMPARE(written.path, address);
        QCOMPARE(contentOf(address), "look " + QByteArray::number(n) + "\r\n");
        QCOMPARE(pages().size(), 1);
    }

    HeldOpen reading(address);
    const BrowserCopies::Written next = look(11);
    QCOMPARE(next.error, QString());
    QCOMPARE(reading.readAll(), QByteArray("look 10\r\n"));
    QCOMPARE(contentOf(next.path), QByteArray("look 11\r\n"));
    QVERIFY2(pages().size() <= 2, qPrintable(pages().join(u' ')));

    reading.release();
    const BrowserCopies::Written after = look(12);
    QCOMPARE(after.path, address);
    QCOMPARE(contentOf(address), QByteArray("look 12\r\n"));
    QCOMPARE(pages(), QStringList{QFileInfo(address).fileName()});
}

// Real programs, each holding its desktop's lock with a page written: one
// runs on, one of another desktop and one of this desktop are killed.
void TestBrowserCopy::startUpRemovesPagesOfEndedProgramsOnly()
{
    QTemporaryDir locks;
    QTemporaryDir temporary;
#ifdef Q_OS_WIN
    const auto desktop = [&locks](const QString &name) {
        const QString folder = locks.filePath(name);
        QDir().mkpath(folder);
        return Desktop{folder, QStringLiteral(":7")};
    };
#else
    const auto desktop = [&locks](const QString &name) {
        return Desktop{locks.path(), u':' + QString::number(90 + name.size())};
    };
#endif
    const Desktop running = desktop(QStringLiteral("a"));
    const Desktop ended = desktop(QStringLiteral("bb"));
    const Desktop own = desktop(QStringLiteral("ccc"));

    auto runningProbe = startWithPage(running, temporary.path(), QStringLiteral("running"));
    const QString runningPage = pageOf(*runningProbe);
    QStringList killedPages;
    for (const Desktop &killed : {ended, own}) {
        auto probe = startWithPage(killed, temporary.path(), QStringLiteral("unsaved"));
        killedPages.append(pageOf(*probe));
        probe->kill();
        QVERIFY(probe->waitForFinished(15000));
        QVERIFY2(contentOf(killedPages.last()).startsWith("unsaved"),
                 qPrintable(killedPages.last()));
    }
    QVERIFY2(contentOf(runningPage).startsWith("running"), qPrintable(runningPage));

    // This desktop's next program, which takes over the lock the killed one left.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", own.display.toLatin1());
    const SingleInstance instance(own.lockFolder);
    qputenv("DISPLAY", display);
    QVERIFY(!instance.anotherCopyRuns());
    // Another user's left page, which is never this user's to remove.
    const QString ownFolderName = QFileInfo(folderOf(killedPages.last())).fileName();
    const QString user = instance.key().section(u'-', 0, 0);
    const QString foreign =
        temporary.filePath(QString(ownFolderName)
                               .replace(ownFolderName.indexOf(instance.key()), user.size(),
                                        QStringLiteral("someone")));
    QVERIFY(foreign != temporary.filePath(ownFolderName));
    QVERIFY(QDir().mkpath(foreign));

    browsercopy::removeLeftFolders(
        temporary.path(), instance.key(),
        [&instance](const QString &key) { return instance.ownerRuns(key); });

    for (const QString &page : killedPages)
        QVERIFY2(!QFileInfo::exists(folderOf(page)), qPrintable(page));
    QVERIFY(contentOf(runningPage).startsWith("running"));
    QVERIFY(QFileInfo::exists(foreign));

    // A program that ends as it should takes its page with it.
    runningProbe->closeWriteChannel();
    QVERIFY(runningProbe->waitForFinished(15000));
    QVERIFY(!QFileInfo::exists(folderOf(runningPage)));
}
#ifdef Q_OS_UNIX
// A folder whose name is not UTF-8: the address carries its bytes, so the
// browser finds the pictures beside the page.
void TestBrowserCopy::baseOfAFolderNotInUtf8KeepsItsBytes()
{
    const QString folder = filenames::fromNative("/srv/caf\xe9 & co");
    QCOMPARE(browsercopy::baseTag(folder),
             QStringLiteral("<base href=\"file:///srv/caf%E9%20&amp;%20co/\">"));
}
#endif

QTEST_GUILESS_MAIN(TestBrowserCopy)
#include "tst_browsercopy.moc"
