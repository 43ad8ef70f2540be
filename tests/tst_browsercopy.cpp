// The browser's copy where no stand-in browser can be run (Windows under
// Wine): its place, its base address and its end with the program.
#include "filehelpers.h"
#include "files/browsercopy.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserCopy : public QObject
{
    Q_OBJECT

private slots:
    void copyPointsAtTheDocumentsFolderAndGoesWithTheProgram();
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
