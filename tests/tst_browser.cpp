#include "app/form1.h"
#include "editor/editorbox.h"
#include "filehelpers.h"
#include "files/documentskeleton.h"
#include "files/recoverycopy.h"
#include "files/recoverystore.h"
#include "form1fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace
{
// The program on a desktop xdg-open does not know, whose browser is $BROWSER:
// the stand-in, which records what it was given.
struct BrowsingWindow {
    // Declared first because the members below build their paths from it; being destroyed last, it
    // outlives the window that works inside it.
    QTemporaryDir dir;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    Form1 window{{boxes, dialogs, clipboard, clock, dir.filePath(QStringLiteral("state"))}};
    // A second store on the window's own state folder, so that a test can read back what the
    // window's recovery copy wrote.
    RecoveryStore store{dir.filePath(QStringLiteral("state"))};
    QString record = dir.filePath(QStringLiteral("browser"));

    BrowsingWindow() { qputenv("QUILLNEST_BROWSER_RECORD", QFile::encodeName(record)); }

    // What the stand-in was given: the address and the page's bytes.
    bool look(QString &url, QByteArray &page)
    {
        // A record left by an earlier look would end the wait below at once and pass off the old
        // page as the new one.
        QFile::remove(record + QStringLiteral(".url"));
        window.run(Command::ShowInBrowser);
        if (!QTest::qWaitFor([this] { return QFile::exists(record + QStringLiteral(".url")); },
                             10000))
            return false;
        url = QString::fromUtf8(contentOf(record + QStringLiteral(".url"))).trimmed();
        page = contentOf(record + QStringLiteral(".page"));
        return true;
    }
};

// Joins raw bytes without converting them: the caller passes the Japanese part already encoded.
QByteArray cp932(const char *ascii, const QByteArray &japanese = {})
{
    return QByteArray(ascii) + japanese;
}
} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageIsTheTextAsSaveWouldWriteIt_data();
    void pageIsTheTextAsSaveWouldWriteIt();
    void copiesArePrivateAndGoWithTheProgram();
    void copyIsNeverTheDocument();
    void menuShortcutWinsInTheEditor();
};

void TestBrowser::initTestCase()
{
    // No desktop xdg-open would ask for its browser; the test itself keeps
    // its connection to the X display it was started on.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    qputenv("BROWSER", QFile::encodeName(QStringLiteral(STAND_IN_BROWSER)));
}

void TestBrowser::pageIsTheTextAsSaveWouldWriteIt_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: a new document, never saved
    QTest::addColumn<QString>("typed");   // at the start of the text, unsaved
    QTest::addColumn<QByteArray>("page"); // "@" stands for the base tag
    const QByteArray nihon = QByteArrayLiteral("\x93\xfa\x96\x7b"); // 日本 in code page 932

    QTest::newRow("new document") << QByteArray() << QString()
                                  << QByteArray(DocumentSkeleton.toLatin1() + "\r\n");
    // Opening puts an empty line before the file's text, so the typed word lands in front of that
    // line break. The tag follows the whole head tag, whatever its case or attributes.
    QTest::newRow("code page 932 file, edited")
        << cp932("<html><HEAD lang=ja><title>", nihon) + "</title></head></html>\r\n"
        << QStringLiteral("日本")
        << nihon + "\r\n<html><HEAD lang=ja>@<title>" + nihon + "</title></head></html>\r\n";
    // The mark stays at the very front, before the added line break. With no head to go into, the
    // tag follows the doctype.
    QTest::newRow("UTF-8 file with a mark")
        << QByteArray("\xef\xbb\xbf<!DOCTYPE html><p>\xe6\x97\xa5</p>\r\n") << QString()
        << QByteArray("\xef\xbb\xbf\r\n<!DOCTYPE html>@<p>\xe6\x97\xa5</p>\r\n");
    // With neither head nor doctype, the tag comes first, even before the added line break.
    QTest::newRow("no head, no html")
        << QByteArray("<p>x</p>") << QString() << QByteArray("@\r\n<p>x</p>\r\n");
    // A page with its own base gets no second one, hence no "@" in the expected bytes.
    QTest::newRow("a base of its own")
        << QByteArray("<head><BASE href=\"../\"></head>") << QString()
        << QByteArray("\r\n<head><BASE href=\"../\"></head>\r\n");
}

void TestBrowser::pageIsTheTextAsSaveWouldWriteIt()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(QByteArray, page);
    BrowsingWindow f;
    // A folder whose address needs escaping, as a user's may.
    const QString folder = f.dir.filePath(QStringLiteral("my site & 日本"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("page.html"));
    // The row without a file skips opening, so the window keeps the new document it started with.
    if (!file.isEmpty()) {
        writeFile(path, file);
        f.dialogs.answers = {path};
        f.window.run(Command::Open);
    }
    f.window.Text1()->setSelStart(0);
    f.window.Text1()->setSelText(typed);
    const QString text = f.window.Text1()->text();

    QString url;
    QByteArray got;
    QVERIFY(f.look(url, got));
    // The closing slash makes relative links resolve inside the folder. URL encoding escapes the
    // space and the Japanese but leaves "&", which the HTML attribute needs as "&amp;".
    const QByteArray base = "<base href=\"" +
                            QUrl::fromLocalFile(folder + u'/').toEncoded().replace("&", "&amp;") +
                            "\">";
    // Skips the six characters of "<base ", whose space is the only one allowed.
    QVERIFY(!base.mid(6).contains(' '));
    QCOMPARE(got, QByteArray(page).replace("@", base));
    QVERIFY(QUrl(url).isLocalFile());
    // The copy must not lie in the document's folder, which is why it needs the base tag at all.
    QVERIFY(!QUrl(url).toLocalFile().startsWith(folder));
    // The tag is the copy's alone.
    QCOMPARE(f.window.Text1()->text(), text);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestBrowser::copiesArePrivateAndGoWithTheProgram()
{
    QString folder;
    {
        // This scope ends the window while the folder's name lives on for the check after it.
        BrowsingWindow f;
        QString url;
        QByteArray page;
        QVERIFY(f.look(url, page));
        // Only the owner may read the page or enter its folder, since it can hold unsaved text.
        QCOMPARE(contentOf(f.record + QStringLiteral(".mode")).trimmed(), QByteArray("600"));
        QCOMPARE(contentOf(f.record + QStringLiteral(".folder")).trimmed(), QByteArray("700"));
        const QString first = QUrl(url).toLocalFile();
        folder = QFileInfo(first).absolutePath();
        // Another look takes the place of the first: a reload shows it.
        f.window.Text1()->setSelText(QStringLiteral("x"));
        QVERIFY(f.look(url, page));
        QCOMPARE(QUrl(url).toLocalFile(), first);
        QCOMPARE(page, "x" + DocumentSkeleton.toLatin1() + "\r\n");
        QCOMPARE(contentOf(first), page);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(first).fileName()});
    }
    QVERIFY(!QFileInfo::exists(folder));
}

// The recovery copy and Save go on with the document's own file.
void TestBrowser::copyIsNeverTheDocument()
{
    BrowsingWindow f;
    f.window.offerRecovery();
    const QString path = f.dir.filePath(QStringLiteral("page.html"));
    writeFile(path, "<p>saved</p>");
    // One answer for Open and one for the first save, which leaves the file as
    // "\r\n<p>saved</p>\r\n".
    f.dialogs.answers = {path, path};
    f.window.run(Command::Open);
    f.window.run(Command::SaveHtmFirst);
    f.window.Text1()->setSelText(QStringLiteral("unsaved"));
    QString url;
    QByteArray page;
    QVERIFY(f.look(url, page));

    f.window.recoveryCopy()->writeNow();
    // The copy is complete only once the writer has finished; reading the store earlier could miss
    // it.
    f.window.recoveryCopy()->waitForWriter();
    const RecoveryStore::Reading reading = f.store.read();
    QCOMPARE(reading.copy.documentPath, path);
    QCOMPARE(reading.copy.text, f.window.Text1()->text());

    f.dialogs.answers = {path};
    f.window.run(Command::SaveHtmFirst);
    // The dialog proposes the document's path, so the look has not made the window take the
    // browser's copy for its file.
    QCOMPARE(f.dialogs.shown.last().proposal, path);
    QCOMPARE(contentOf(path), QByteArray("unsaved\r\n<p>saved</p>\r\n"));
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestBrowser::menuShortcutWinsInTheEditor()
{
    BrowsingWindow f;
    f.window.show();
    f.window.activateWindow();
    // Shortcuts act in the active window only.
    QVERIFY(QTest::qWaitForWindowActive(&f.window, 10000));
    f.window.Text1()->setFocus();
    QFile::remove(f.record + QStringLiteral(".url"));
    QTest::keyClick(f.window.Text1(), Qt::Key_B, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.record + QStringLiteral(".url")), 10000);
    // The key reached the menu alone: the editor, though focused, still holds the untouched
    // skeleton.
    QCOMPARE(f.window.Text1()->text(), DocumentSkeleton);
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
