// The browser's copy where no stand-in browser can be run (Windows under
// Wine): its place, its base address and its end with the program.
#include "filehelpers.h"
#include "files/browsercopy.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserCopy : public QObject
{
    Q_OBJECT

private slots:
    void copyPointsAtTheDocumentsFolderAndGoesWithTheProgram();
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

QTEST_GUILESS_MAIN(TestBrowserCopy)
#include "tst_browsercopy.moc"
