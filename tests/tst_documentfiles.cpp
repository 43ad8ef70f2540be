/*
 * Runs DocumentFiles against a real temporary folder and a real EditorBox, while scripted message
 * boxes and file dialogs stand in for the user. A test queues answers in the fakes, calls one or
 * more methods, then checks the bytes on disk, the editor's text and the lists of boxes and
 * dialogs that were shown. Those fakes, the folder and the editor are shared state, so they are
 * made anew around each test and each data row. Two rules run through the expected values: opening
 * a file that has content puts CR LF before its text and drops a final line end, and saving adds
 * one CR LF after the text.
 */
#include "editor/editorbox.h"
#include "fakes.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// What stands in the way of a save. The first three are real conditions set up in the temporary
// folder; DiskFull is imitated by a limit on file size, which exists only in the Unix branches.
enum class SaveTarget { ReadOnlyFile, MissingFolder, Folder, DiskFull };

} // namespace

// Table columns travel as QVariant, so an enum used as a column type has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(SaveTarget)
Q_DECLARE_METATYPE(fileencoding::Encoding)

class TestDocumentFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each row of a table, not just around each
    // function. A slot whose name ends in _data fills the table for the slot of the same name
    // without that ending.
    void init();
    void cleanup();

    void opensFileIntoEditor_data();
    void opensFileIntoEditor();
    void openCancelledLeavesEditor();
    void openFailureReportedAndEditorUnchanged_data();
    void openFailureReportedAndEditorUnchanged();
    void unreadableFileReported();

    void savesTextThenCrLf_data();
    void savesTextThenCrLf();
    void openThenSaveAddsLeadingEmptyLine();
    void saveCancelledTouchesNoFile();
    void saveFailureReportedAndOldFileKept_data();
    void saveFailureReportedAndOldFileKept();
    void savesInPlaceWhereFolderIsClosed();
    void reportsNumericReferences();
    void savesInTheLastOpenedFilesEncoding_data();
    void savesInTheLastOpenedFilesEncoding();
    void reportsLoneSurrogatesInUnicode();

    void saveInPlaceWritesTheDocumentsFile_data();
    void saveInPlaceWritesTheDocumentsFile();
    void saveInPlaceAsksWhenTheFileChanged_data();
    void saveInPlaceAsksWhenTheFileChanged();
    void saveInPlaceKeepsLinksAndRights();

    void chosenEncodingIsWrittenAndDeclared_data();
    void chosenEncodingIsWrittenAndDeclared();
    void browserCopyTakesTheChosenEncoding();

    void passesEachCallersFilter_data();
    void passesEachCallersFilter();
    void eachDialogKeepsItsFileName();

    void newDocument_data();
    void newDocument();
    void closingPrompt_data();
    void closingPrompt();

private:
    // Gives an absolute path inside the temporary folder; it creates nothing, so a test may name a
    // file or a subfolder that is not there.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList filesInDir() const
    {
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would
        // make the comparison fail.
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Held by pointer so that each row can get a new folder; destroying the object deletes the
    // folder with what is in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorBox> m_editor;
    // The fakes are plain members and are reset by assignment. DocumentFiles works on these same
    // objects, which is why answers queued after its construction still reach it.
    ScriptedMessageBoxes m_boxes;
    ScriptedFileDialogs m_dialogs;
    // Refers to the editor and both fakes, so it is declared after them and must be destroyed
    // before the editor.
    std::unique_ptr<DocumentFiles> m_files;
};

void TestDocumentFiles::init()
{
    // The order matters: the folder must exist before any path() call, and the editor before the
    // DocumentFiles that is built on it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_editor = std::make_unique<EditorBox>();
    // A known text that no file holds. Tests of cancelled and failed opens look for it afterwards
    // to prove that the editor was left alone.
    m_editor->setText(QStringLiteral("before"));
    m_boxes = {};
    m_dialogs = {};
    m_files = std::make_unique<DocumentFiles>(*m_editor, m_boxes, m_dialogs);
}

void TestDocumentFiles::cleanup()
{
    // Let the temporary folder go even where a test closed it.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Reverse order of construction: DocumentFiles still refers to the editor, and the folder goes
    // last, once nothing can be using a file in it.
    m_files.reset();
    m_editor.reset();
    m_dir.reset();
}

void TestDocumentFiles::opensFileIntoEditor_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // The final CR LF ends line B and starts no further line, so the text closes with B; the empty
    // line in front comes from opening.
    QTest::newRow("CR LF lines") << QByteArray("A\r\nB\r\n") << QStringLiteral("\r\nA\r\nB");
    // A lone CR becomes CR LF, but a lone LF stays as it is: A, CR, B, LF, C turns into A, CR LF,
    // B, LF, C after the leading CR LF.
    QTest::newRow("lone CR and lone LF")
        << QByteArray("A\rB\nC") << QStringLiteral("\r\nA\r\nB\nC");
    // The exception to the leading empty line: a file without bytes gives an empty text.
    QTest::newRow("empty file") << QByteArray() << QString();
    // The bytes 93 FA are 日 in code page 932. The page declares no encoding, so this row also
    // covers the choice of that code page from the bytes alone.
    QTest::newRow("markup is not filtered")
        << QByteArray("<p>,.\x93\xfa</p>") << QStringLiteral("\r\n<p>,.日</p>");
}

void TestDocumentFiles::opensFileIntoEditor()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    writeFile(path("in.html"), bytes);
    m_dialogs.answers = {path("in.html")};

    m_files->open();

    QCOMPARE(m_editor->text(), text);
    QVERIFY(m_boxes.shown.isEmpty());
    // Exactly one dialog, and it was the open dialog, not the save one.
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(!m_dialogs.shown[0].save);
}

void TestDocumentFiles::openCancelledLeavesEditor()
{
    // No answer is queued, and the scripted dialog then acts as if the user had cancelled.
    m_files->open();

    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestDocumentFiles::openFailureReportedAndEditorUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // the file is not created when null
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
    const char *const missingFileWords = ""; // in the user's language
#else
    const char *const missingFileWords = "No such file";
#endif
    QTest::newRow("missing file") << "missing.html" << QByteArray() << missingFileWords;
    // The offset counts bytes from 0, not characters: a, CR and LF take 0 to 2, the kanji 93 FA
    // takes 3 and 4, so the bad pair 85 40 starts at 5.
    QTest::newRow("bad byte after kanji")
        << "bad.html" << QByteArray("a\r\n\x93\xfa\x85\x40zz") << "オフセット 5 のバイト 85 40";
    // The three letters take offsets 0 to 2. Byte 82 at offset 3 needs a second byte, and the file
    // ends there, so the message names a single byte.
    QTest::newRow("lead byte at the end")
        << "cut.html" << QByteArray("abc\x82") << "オフセット 3 のバイト 82 ";
    QTest::newRow("a folder") << "." << QByteArray() << "フォルダー";
    // The declaration is 20 bytes long and E6 97 A5, a valid UTF-8 character, takes 20 to 22, so
    // 82 at 23 is the first byte that UTF-8 refuses. The pair 85 40 rules out code page 932 as
    // well. The message follows the declared encoding, not the fallback.
    QTest::newRow("declares utf-8, valid in neither")
        << "neither.html" << QByteArray("<meta charset=utf-8>\xe6\x97\xa5\x82\xa0\x85\x40")
        << "オフセット 23 のバイト 82 は UTF-8 の文字ではありません";
    // The length is given because the data holds zero bytes, where a plain C string would end.
    // After the mark (0, 1) and the letter A (2, 3), the unpaired surrogate D800 sits at offset 4,
    // low byte first.
    QTest::newRow("UTF-16, lone surrogate")
        << "utf16.html" << QByteArray("\xff\xfe\x41\x00\x00\xd8", 6)
        << "オフセット 4 のバイト 00 D8 は UTF-16 の文字ではありません";
}

void TestDocumentFiles::openFailureReportedAndEditorUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    // Null and empty differ here: only a null array means that no file is made, so a row could
    // still ask for an empty file.
    if (!bytes.isNull())
        writeFile(path(name), bytes);
    // The row named "." chooses the temporary folder itself. Its plain path is used, without a
    // trailing dot, because the message is searched for exactly this string.
    const QString chosen = name == "." ? m_dir->path() : path(name);
    m_dialogs.answers = {chosen};

    m_files->open();

    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    // The message shows the path with the system's separators, while Qt paths use forward slashes,
    // so the expected path is converted first.
    QVERIFY2(m_boxes.shown[0].text.contains(QDir::toNativeSeparators(chosen)),
             qPrintable(m_boxes.shown[0].text));
    QVERIFY2(m_boxes.shown[0].text.contains(reason), qPrintable(m_boxes.shown[0].text));
}

void TestDocumentFiles::unreadableFileReported()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps who may read a file in its ACL, not in its permission bits");
#endif
    if (runningAsRoot())
        QSKIP("root reads files whatever their permissions");
    writeFile(path("secret.html"), "A");
    // The rights change after the file is written: the owner keeps the right to write but not to
    // read, so the file exists and yet opening it for reading fails.
    QFile::setPermissions(path("secret.html"), QFile::WriteOwner);
    m_dialogs.answers = {path("secret.html")};

    m_files->open();

    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QVERIFY(m_boxes.shown[0].text.contains(path("secret.html")));
}

void TestDocumentFiles::savesTextThenCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("x") << QStringLiteral("x") << QByteArray("x\r\n");
    // The closing CR LF is added even to an empty text, so a saved file is never empty.
    QTest::newRow("empty editor") << QString() << QByteArray("\r\n");
    QTest::newRow("lines and kanji")
        << QStringLiteral("<b>\r\n日本") << QByteArray("<b>\r\n\x93\xfa\x96\x7b\r\n");
    // Saving, like opening, leaves a lone LF alone; only the line end after the last line is
    // added.
    QTest::newRow("lone LF") << QStringLiteral("a\nb") << QByteArray("a\nb\r\n");
}

void TestDocumentFiles::savesTextThenCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    m_editor->setText(text);
    // The older content is longer than any row's result, so bytes left behind by a save that did
    // not shorten the file would show.
    writeFile(path("out.html"), "an older and longer content");
    m_dialogs.answers = {path("out.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter));

    // Compared in hex so that a failure prints readable bytes instead of code page 932 text.
    QCOMPARE(contentOf(path("out.html")).toHex(' '), bytes.toHex(' '));
    QCOMPARE(m_editor->text(), text);
    QVERIFY(m_boxes.shown.isEmpty());
    // No temporary or backup file may stay behind in the folder after a successful save.
    QCOMPARE(filesInDir(), QStringList{"out.html"});
}

void TestDocumentFiles::openThenSaveAddsLeadingEmptyLine()
{
    writeFile(path("page.html"), "<p>\r\na\nb\r\n</p>");
    // Two answers for two dialogs, taken in order: the first for open(), the second for the save
    // over the same file.
    m_dialogs.answers = {path("page.html"), path("page.html")};

    m_files->open();
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    // Opening contributed the CR LF in front and saving the one at the end, so the file is not
    // byte for byte what it was, even though nothing was edited. The lone LF between a and b came
    // through both ways.
    QCOMPARE(contentOf(path("page.html")), QByteArray("\r\n<p>\r\na\nb\r\n</p>\r\n"));
}

void TestDocumentFiles::saveCancelledTouchesNoFile()
{
    // The first save succeeds and leaves a file name known to the save dialog. The second answer,
    // nullopt, is a cancel, which must not write to that remembered file.
    m_dialogs.answers = {path("first.html"), std::nullopt};
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));
    m_editor->setText(QStringLiteral("changed"));

    QVERIFY(!m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(m_dialogs.shown.size(), 2);
    // Still the first text: "changed" was in the editor at the time of the cancelled save and must
    // not have reached the disk. A cancel returns false but is no error, so no box appears.
    QCOMPARE(contentOf(path("first.html")), QByteArray("before\r\n"));
    QCOMPARE(filesInDir(), QStringList{"first.html"});
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestDocumentFiles::saveFailureReportedAndOldFileKept_data()
{
    QTest::addColumn<SaveTarget>("target");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("inPlace"); // opened, then saved in place

#ifdef Q_OS_WIN
    // Windows words its reasons in the user's language; a full disk is tried
    // on a real one by the Windows I/O suite.
    QTest::newRow("read-only file") << SaveTarget::ReadOnlyFile << "" << false;
    QTest::newRow("read-only file, in place") << SaveTarget::ReadOnlyFile << "" << true;
    QTest::newRow("missing folder") << SaveTarget::MissingFolder << "" << false;
    QTest::newRow("a folder") << SaveTarget::Folder << "フォルダー" << false;
#else
    QTest::newRow("read-only file") << SaveTarget::ReadOnlyFile << "読み取り専用" << false;
    QTest::newRow("read-only file, in place") << SaveTarget::ReadOnlyFile << "読み取り専用" << true;
    QTest::newRow("missing folder") << SaveTarget::MissingFolder << "No such file" << false;
    QTest::newRow("a folder") << SaveTarget::Folder << "directory" << false;
    // The system's words, by locale.
    QTest::newRow("disk full") << SaveTarget::DiskFull << "" << false;
    // In place means that the file being overwritten is the document's own, so a write that fails
    // halfway must give back its old content.
    QTest::newRow("disk full, in place") << SaveTarget::DiskFull << "" << true;
#endif
}

void TestDocumentFiles::saveFailureReportedAndOldFileKept()
{
    QFETCH(SaveTarget, target);
    QFETCH(QString, reason);
    QFETCH(bool, inPlace);
    const QByteArray old = "old content\r\n";
    writeFile(path("old.html"), old);
    QString chosen = path("old.html");
    if (inPlace) {
        // Makes old.html the document's file, so that saveInPlace() has somewhere to write without
        // a dialog. This must come before the obstacle is set up.
        m_files->openFile(chosen);
        QCOMPARE(m_editor->text(), QStringLiteral("\r\nold content"));
    }
#ifdef Q_OS_UNIX
    // Declared outside the switch because the limit has to last until the save is over.
    std::unique_ptr<FileSizeLimit> limit;
#endif
    switch (target) {
    case SaveTarget::ReadOnlyFile:
        QVERIFY(
            QFile::setPermissions(chosen, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case SaveTarget::MissingFolder:
        chosen = path("missing/new.html");
        break;
    case SaveTarget::Folder:
        chosen = m_dir->path();
        break;
    case SaveTarget::DiskFull:
#ifdef Q_OS_UNIX
        // Each x takes one byte, so the save needs 65536 bytes where 16384 are allowed: it starts
        // well and fails partway through the writing.
        m_editor->setText(QString(64 * 1024, QChar(u'x')));
        limit = std::make_unique<FileSizeLimit>(16 * 1024);
#endif
        break;
    }
    // Read after the switch, so that the rights just taken away in the read-only case are the
    // expected ones. A failed save must not leave the file writable.
    const QFile::Permissions permissions = QFile::permissions(path("old.html"));
    m_dialogs.answers = {chosen};

    const bool saved =
        inPlace ? m_files->saveInPlace() : m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter);
#ifdef Q_OS_UNIX
    // Lifted before any check, so that the limit hits only the save and not what the test program
    // itself writes.
    limit.reset();
#endif

    QVERIFY(!saved);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    QVERIFY2(m_boxes.shown[0].text.contains(QDir::toNativeSeparators(chosen)),
             qPrintable(m_boxes.shown[0].text));
    // The first line alone is not enough: after it there must be some reason, whatever language
    // the system words it in.
    QVERIFY2(!m_boxes.shown[0].text.section(u'\n', 1).trimmed().isEmpty(),
             qPrintable(m_boxes.shown[0].text));
    QVERIFY2(m_boxes.shown[0].text.contains(reason, Qt::CaseInsensitive),
             qPrintable(m_boxes.shown[0].text));
    // Holds for each target, including those where another path was chosen: old.html keeps its
    // content and rights, and no new file appears next to it.
    QCOMPARE(contentOf(path("old.html")), old);
    QCOMPARE(QFile::permissions(path("old.html")), permissions);
    QCOMPARE(filesInDir(), QStringList{"old.html"});
    QCOMPARE(m_dialogs.shown.size(), inPlace ? 0 : 1);
}

void TestDocumentFiles::savesInPlaceWhereFolderIsClosed()
{
    if (runningAsRoot())
        QSKIP("root creates files in any folder, so the folder cannot be closed to it");
    writeFile(path("old.html"), "old");
    // Without the right to write in the folder, no file can be created beside old.html, not even a
    // temporary one. The save has to succeed by writing into the existing file, which is still
    // writable.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    m_dialogs.answers = {path("old.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("old.html")), QByteArray("before\r\n"));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestDocumentFiles::reportsNumericReferences()
{
    const QString text = QStringLiteral("<p>café 😀 あ</p>");
    m_editor->setText(text);
    m_dialogs.answers = {path("refs.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    // Code page 932 has no é (U+00E9, 233) and no emoji (U+1F600, 128512), so they are written as
    // decimal references, while あ has the bytes 82 A0.
    QCOMPARE(contentOf(path("refs.html")), QByteArray("<p>caf&#233; &#128512; \x82\xa0</p>\r\n"));
    // The references exist only in the file; the editor keeps the real characters, so a later save
    // in another encoding loses nothing.
    QCOMPARE(m_editor->text(), text);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("保存"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    // The emoji takes two UTF-16 units in the editor but counts as one character, which with é
    // makes 2. The box is a notice, not a failure: the save has returned true.
    QVERIFY2(m_boxes.shown[0].text.contains(QStringLiteral(" 2 文字")),
             qPrintable(m_boxes.shown[0].text));
}

// The document after opening a UTF-8 page with kana, kanji and an emoji,
// then something more: the save writes the encoding that the document has
// by then.
void TestDocumentFiles::savesInTheLastOpenedFilesEncoding_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray page = "<p>かな漢字😀</p>";
    QTest::newRow("nothing") << ""
                             << "\r\n" + page + "\r\n";
    QTest::newRow("a code page 932 file opened")
        << "open cp932" << QByteArray("\r\n<p>\x93\xfa\x96\x7b</p>\r\n");
    QTest::newRow("New") << "new" << QByteArray(DocumentSkeleton.toLatin1() + "\r\n");
    // A failed open must not change the encoding either: the page stays in the editor and is still
    // saved as UTF-8.
    QTest::newRow("a file that fails to open") << "open bad"
                                               << "\r\n" + page + "\r\n";
    // The mark stays at the very start of the file, ahead of the CR LF that opening put before the
    // text.
    QTest::newRow("a UTF-8 file with its mark opened")
        << "open marked" << QByteArray("\xef\xbb\xbf\r\n\xc3\xa9\r\n");
}

void TestDocumentFiles::savesInTheLastOpenedFilesEncoding()
{
    QFETCH(QString, then);
    QFETCH(QByteArray, saved);
    writeFile(path("utf8.html"), "<p>かな漢字😀</p>\r\n");
    writeFile(path("cp932.html"), "<p>\x93\xfa\x96\x7b</p>");
    writeFile(path("bad.html"), "\x85\x40");
    writeFile(path("marked.html"), "\xef\xbb\xbf\xc3\xa9");
    m_dialogs.answers = {path("utf8.html")};
    m_files->open();
    QCOMPARE(m_editor->text(), QStringLiteral("\r\n<p>かな漢字😀</p>"));

    if (then == "new") {
        // No discards the page without a save dialog, so the editor gets the new document at once.
        m_boxes.answers = {msgbox::No};
        m_files->newDocument();
    } else if (then.startsWith("open ")) {
        // Drops the five characters of "open ", so "open bad" leads to bad.html.
        m_dialogs.answers = {path(then.sliced(5) + ".html")};
        m_files->open();
    }
    // New asks a question and the failed open reports an error, so the count is taken here to
    // judge the save alone.
    const qsizetype boxesBefore = m_boxes.shown.size();
    m_dialogs.answers = {path("saved.html")};
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("saved.html")).toHex(' '), saved.toHex(' '));
    QCOMPARE(m_boxes.shown.size(), boxesBefore); // no notice: UTF-8 has every character
}

// A lone surrogate can only come from a paste; it has no form in any file.
void TestDocumentFiles::reportsLoneSurrogatesInUnicode()
{
    writeFile(path("page.html"), QByteArray("\xff\xfe<\0p\0>\0", 8));
    m_dialogs.answers = {path("page.html"), path("page.html")};
    m_files->open();
    // The lone surrogate is followed by é, which UTF-16 can write as it is; only the surrogate may
    // be counted as replaced.
    m_editor->setText(m_editor->text() + QChar(0xD800) + QStringLiteral("é"));

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    // Twenty bytes, low byte first: the mark (2), CR LF (4), three characters of markup (6),
    // U+FFFD in place of the surrogate (2), é (2) and the closing CR LF (4).
    QCOMPARE(contentOf(path("page.html")).toHex(' '),
             QByteArray("\xff\xfe\r\0\n\0<\0p\0>\0\xfd\xff\xe9\0\r\0\n\0", 20).toHex(' '));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("保存"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    QVERIFY2(m_boxes.shown[0].text.contains(QStringLiteral(" 1 文字")),
             qPrintable(m_boxes.shown[0].text));
    QVERIFY2(m_boxes.shown[0].text.contains(QStringLiteral("U+FFFD")),
             qPrintable(m_boxes.shown[0].text));
}

// The page is UTF-8, so a save in its encoding shows in the bytes; "本" is
// typed at its end before each save in place.
void TestDocumentFiles::saveInPlaceWritesTheDocumentsFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("written"); // the file the save in place writes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("saveDialogs");

    const QByteArray saved = "\r\n<p>\xe6\x97\xa5</p>\xe6\x9c\xac\r\n";
    QTest::newRow("opened") << "open"
                            << "page.html" << saved << 0;
    QTest::newRow("handed over, the system's separators") << "given"
                                                          << "page.html" << saved << 0;
    QTest::newRow("dropped after another was opened") << "second"
                                                      << "page.html" << saved << 0;
    QTest::newRow("saved under another name") << "save as"
                                              << "other.html" << saved << 1;
    // One 本 is typed before each of the two saves, so the file ends with two. The second save must
    // not take the first one's writing for a change by someone else.
    QTest::newRow("saved in place before")
        << "twice"
        << "page.html" << QByteArray("\r\n<p>\xe6\x97\xa5</p>\xe6\x9c\xac\xe6\x9c\xac\r\n") << 0;
    // Recovery names a file and an encoding without reading the file, so the text is still
    // "before" and has no leading empty line.
    QTest::newRow("recovered") << "recovered"
                               << "page.html" << QByteArray("before\xe6\x9c\xac\r\n") << 0;
    // Nothing to write to yet: Save As, with the htm-first filter of its menu item.
    QTest::newRow("new document") << "new"
                                  << "chosen.htm"
                                  << QByteArray(DocumentSkeleton.toLatin1() + "\x96\x7b\r\n") << 1;
}

void TestDocumentFiles::saveInPlaceWritesTheDocumentsFile()
{
    QFETCH(QString, how);
    QFETCH(QString, written);
    QFETCH(QByteArray, bytes);
    QFETCH(int, saveDialogs);
    const QByteArray page = "<p>\xe6\x97\xa5</p>";
    writeFile(path("page.html"), page);
    writeFile(path("first.html"), "first");
    // Puts the caret after the last character and inserts there, since an empty selection replaced
    // by text is plain typing.
    const auto typeAtEnd = [this] {
        m_editor->setSelStart(m_editor->textLength());
        m_editor->setSelText(QStringLiteral("本"));
    };
    if (how == "open" || how == "twice" || how == "save as") {
        m_dialogs.answers = {path("page.html")};
        m_files->open();
    } else if (how == "given") {
        // Native separators, as a path from outside the program may have them; on Windows these
        // are backslashes.
        m_files->openFile(QDir::toNativeSeparators(path("page.html")));
    } else if (how == "second") {
        m_files->openFile(path("first.html"));
        m_files->openFile(path("page.html"));
    } else if (how == "recovered") {
        m_files->takeRecovered(path("page.html"), fileencoding::Encoding::Utf8);
    } else {
        m_boxes.answers = {msgbox::No};
        m_files->newDocument();
        // New has asked its question; it is forgotten here so that the check at the end sees only
        // boxes from saving.
        m_boxes.shown.clear();
    }
    if (how == "twice") {
        typeAtEnd();
        QVERIFY(m_files->saveInPlace());
    }
    // Forgets the open dialog, so that the count below holds save dialogs only.
    m_dialogs.shown.clear();
    if (how == "save as") {
        m_dialogs.answers = {path("other.html")};
        QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));
    }
    // Ready in case the save in place has to ask for a name. In the rows with a known file this
    // answer must stay unused, which the dialog count and the written file prove.
    m_dialogs.answers = {path("chosen.htm")};
    typeAtEnd();

    QVERIFY(m_files->saveInPlace());

    QCOMPARE(contentOf(path(written)).toHex(' '), bytes.toHex(' '));
    QCOMPARE(m_dialogs.shown.size(), saveDialogs);
    for (const ScriptedFileDialogs::Shown &shown : m_dialogs.shown) {
        QVERIFY(shown.save);
        QCOMPARE(shown.filter, DocumentFiles::htmFirstFilter);
    }
    QVERIFY(m_boxes.shown.isEmpty());
    // After Save As the document belongs to the new file, so the later save in place must leave
    // page.html as it was.
    if (written != "page.html")
        QCOMPARE(contentOf(path("page.html")), page);
    QCOMPARE(contentOf(path("first.html")), QByteArray("first"));
}

void TestDocumentFiles::saveInPlaceAsksWhenTheFileChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("pageAfter"); // "ours", "theirs" or "gone"
    QTest::addColumn<bool>("savedAs");      // the save dialog was shown and chose saved.html

    const int changed = msgbox::OverwriteSaveAsCancelWarning;
    QTest::newRow("rewritten, 上書き")
        << "rewrite" << int(msgbox::Overwrite) << changed << "ours" << false;
    QTest::newRow("rewritten, 名前を付けて保存")
        << "rewrite" << int(msgbox::SaveAs) << changed << "theirs" << true;
    QTest::newRow("rewritten, キャンセル")
        << "rewrite" << int(msgbox::Cancel) << changed << "theirs" << false;
    // With an equal size, only the time can give the change away.
    QTest::newRow("same size, later time, 上書き")
        << "touch" << int(msgbox::Overwrite) << changed << "ours" << false;
    // An older time counts as a change too, as when a backup is copied back, so a test for "newer
    // than" would not do.
    QTest::newRow("same size, earlier time, キャンセル")
        << "touch back" << int(msgbox::Cancel) << changed << "theirs" << false;
    // A missing file leaves nothing to overwrite, so the question has just yes and no, and yes
    // leads to the save dialog.
    const int gone = msgbox::YesNoQuestion;
    QTest::newRow("removed, はい") << "remove" << int(msgbox::Yes) << gone << "gone" << true;
    QTest::newRow("removed, いいえ") << "remove" << int(msgbox::No) << gone << "gone" << false;
    QTest::newRow("renamed, はい") << "rename" << int(msgbox::Yes) << gone << "gone" << true;
}

void TestDocumentFiles::saveInPlaceAsksWhenTheFileChanged()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(int, style);
    QFETCH(QString, pageAfter);
    QFETCH(bool, savedAs);
    const QString page = path("page.html");
    writeFile(page, "mine");
    m_files->openFile(page);
    // Right after opening the caret is at the start, so the text becomes "ours", CR LF, "mine".
    m_editor->setSelText(QStringLiteral("ours"));
    // "MINE" has the four bytes of "mine", so the touch rows keep the size; the other text is
    // longer, so a rewrite is noticed even if both writes get the same time.
    const QByteArray theirs = change.startsWith("touch") ? "MINE" : "theirs, longer";
    if (change == "remove") {
        QVERIFY(QFile::remove(page));
    } else if (change == "rename") {
        QVERIFY(QFile::rename(page, path("renamed.html")));
    } else {
        // The time that the file had when it was opened, read before the rewrite replaces it.
        const QDateTime before = QFileInfo(page).lastModified();
        writeFile(page, theirs);
        if (change.startsWith("touch")) {
            QFile file(page);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // A minute later or an hour earlier. Setting the time outright avoids waiting for the
            // clock of the file system to move on.
            const int seconds = change == "touch" ? 60 : -3600;
            QVERIFY(file.setFileTime(before.addSecs(seconds), QFileDevice::FileModificationTime));
        }
    }
    m_boxes.answers = {answer};
    m_dialogs.answers = {path("saved.html")};

    const bool saved = m_files->saveInPlace();

    // The save counts as done only if something was written: the file itself by overwriting, or
    // saved.html through the dialog.
    QCOMPARE(saved, answer == msgbox::Overwrite || savedAs);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].style, style);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("上書き保存"));
    QVERIFY2(m_boxes.shown[0].text.contains(QDir::toNativeSeparators(page)),
             qPrintable(m_boxes.shown[0].text));
    const QByteArray ours = "ours\r\nmine\r\n";
    // A file that was removed or renamed is not made again under its old name, even when the user
    // answers yes.
    if (pageAfter == "gone")
        QVERIFY(!QFile::exists(page));
    else
        QCOMPARE(contentOf(page), pageAfter == "ours" ? ours : theirs);
    QCOMPARE(m_dialogs.shown.size(), savedAs ? 1 : 0);
    QCOMPARE(QFile::exists(path("saved.html")), savedAs);
    if (savedAs)
        QCOMPARE(contentOf(path("saved.html")), ours);
    if (change == "rename")
        QCOMPARE(contentOf(path("renamed.html")), QByteArray("mine"));

    // Once written, the file is the document's as it stands: no more question.
    if (saved) {
        // Covers both outcomes: after an overwrite the size and time on record must be those of
        // the new page.html, and after Save As the document's file is saved.html.
        m_boxes.shown.clear();
        QVERIFY(m_files->saveInPlace());
        QVERIFY(m_boxes.shown.isEmpty());
    }
}

// Written through the same steps as Save As: every name of the file, its
// link and its mode stay.
void TestDocumentFiles::saveInPlaceKeepsLinksAndRights()
{
#ifdef Q_OS_WIN
    QSKIP("hard and symbolic links and mode bits are POSIX's; the Windows I/O suite covers ACLs");
#else
    const QString page = path("page.html");
    writeFile(page, "old");
    // Owner read and write plus group read give mode 0640, which is checked at the end.
    QVERIFY(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // A second name for the same file. If the save put a new file in place of page.html, this name
    // would still lead to the old content.
    QCOMPARE(::link(QFile::encodeName(page).constData(),
                    QFile::encodeName(path("second-name.html")).constData()),
             0);
    QVERIFY(QFile::link(page, path("link.html")));
    // Opened through the symbolic link: the save must follow it to page.html rather than turn the
    // link into a file.
    m_files->openFile(path("link.html"));
    m_editor->setSelText(QStringLiteral("new"));

    QVERIFY(m_files->saveInPlace());

    const QByteArray bytes = "new\r\nold\r\n";
    QCOMPARE(contentOf(page), bytes);
    QCOMPARE(contentOf(path("second-name.html")), bytes);
    QVERIFY(QFileInfo(path("link.html")).isSymLink());
    struct stat info = {};
    QCOMPARE(stat(QFile::encodeName(page).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permission bits.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QVERIFY(m_boxes.shown.isEmpty());
#endif
}

// Each encoding chosen in turn, then a save in place: the bytes, and the
// declaration edit undone in one step.
void TestDocumentFiles::chosenEncodingIsWrittenAndDeclared_data()
{
    QTest::addColumn<QByteArray>("file"); // opened; null: a new document
    QTest::addColumn<QList<fileencoding::Encoding>>("choices");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("textChanged");
    QTest::addColumn<QString>("notice"); // in the one box shown; empty: none

    using E = fileencoding::Encoding;
    const QByteArray sjisPage = "<head><meta charset=\"Shift_JIS\"><title>\x93\xfa</title></head>";
    QTest::newRow("declared Shift_JIS, to UTF-8")
        << sjisPage << QList<E>{E::Utf8}
        << QByteArray("\r\n<head><meta charset=\"UTF-8\"><title>\xe6\x97\xa5</title></head>\r\n")
        << true << "";
    // The encoder writes no mark by itself, so FE FF is put in front. The declaration says UTF-16
    // without a byte order; the mark tells that.
    QTest::newRow("declared Shift_JIS, to UTF-16 BE")
        << sjisPage << QList<E>{E::Utf16BigEndian}
        << QByteArray("\xfe\xff") +
               QStringEncoder(QStringConverter::Utf16BE)
                   .encode(u"\r\n<head><meta charset=\"UTF-16\"><title>日</title></head>\r\n")
        << true << "";
    const QByteArray utf8Page = "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                "charset=utf-8\">\xc3\xa9\xf0\x9f\x98\x80";
    QTest::newRow("pragma, to Shift_JIS: references for what it lacks")
        << utf8Page << QList<E>{E::Cp932}
        << QByteArray("\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=Shift_JIS\">&#233;&#128512;\r\n")
        << true << " 2 文字";
    // The characters stay in the editor through both choices, and references would arise only on
    // saving. The text still differs from the opened one, because the declaration now reads UTF-8
    // where the page had utf-8.
    QTest::newRow("to Shift_JIS and back: nothing lost")
        << utf8Page << QList<E>{E::Cp932, E::Utf8}
        << QByteArray("\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=UTF-8\">\xc3\xa9\xf0\x9f\x98\x80\r\n")
        << true << "";
    // The page was already read as code page 932 despite its EUC-JP declaration. Choosing the
    // encoding it already has still corrects the declaration.
    QTest::newRow("Shift_JIS declared EUC-JP, Shift_JIS again: put right")
        << QByteArray("<head><meta charset=\"EUC-JP\"></head>\x93\xfa") << QList<E>{E::Cp932}
        << QByteArray("\r\n<head><meta charset=\"Shift_JIS\"></head>\x93\xfa\r\n") << true << "";
    // The declared name is matched without regard to case and fits UTF-8 with or without the mark,
    // so the text is not touched.
    QTest::newRow("declared utf-8, to UTF-8 with its mark: no edit")
        << QByteArray("<meta charset=utf-8>\xc3\xa9") << QList<E>{E::Utf8WithMark}
        << QByteArray("\xef\xbb\xbf\r\n<meta charset=utf-8>\xc3\xa9\r\n") << false << "";
    const QByteArray skeleton = DocumentSkeleton.toLatin1();
    QTest::newRow("new document, to UTF-8: declared at the head's start")
        << QByteArray() << QList<E>{E::Utf8}
        << QByteArray(skeleton).replace("<head>", "<head><meta charset=\"UTF-8\">") + "\r\n"
        << true << "";
    // The string's memory is taken as it stands, which is low byte first on a little-endian host.
    // The length is doubled because each unit takes two bytes.
    QTest::newRow("new document, to UTF-16 LE: the mark tells it")
        << QByteArray() << QList<E>{E::Utf16LittleEndian}
        << QByteArray("\xff\xfe") +
               QByteArray::fromRawData(reinterpret_cast<const char *>(DocumentSkeleton.utf16()),
                                       2 * DocumentSkeleton.size()) +
               QByteArray("\r\0\n\0", 4)
        << false << "";
    // Without a head there is no place for a declaration. The file is written in the chosen
    // encoding all the same, and the box tells the user what is missing.
    QTest::newRow("no head, to UTF-8: said so")
        << QByteArray("<p>\x93\xfa</p>") << QList<E>{E::Utf8}
        << QByteArray("\r\n<p>\xe6\x97\xa5</p>\r\n") << false << "<head> がない";
}

void TestDocumentFiles::chosenEncodingIsWrittenAndDeclared()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<fileencoding::Encoding>, choices);
    QFETCH(QByteArray, saved);
    QFETCH(bool, textChanged);
    QFETCH(QString, notice);
    // Opened with nothing unsaved, the editor starts with no undo step.
    m_editor->setText(DocumentSkeleton);
    if (!file.isNull()) {
        writeFile(path("page.html"), file);
        m_files->openFile(path("page.html"));
    }
    const QString opened = m_editor->text();
    const fileencoding::Encoding before = m_files->encoding();
    // The undo counts below rest on this: only the edits made by the choices may be on the undo
    // stack.
    QVERIFY(!m_editor->document().canUndo());

    for (const fileencoding::Encoding encoding : choices)
        m_files->chooseEncoding(encoding);
    QCOMPARE(m_files->encoding(), choices.last());
    // Used by the new document rows, where the save in place has no file yet and asks for one.
    m_dialogs.answers = {path("page.html")};
    QVERIFY(m_files->saveInPlace());

    QCOMPARE(contentOf(path("page.html")).toHex(' '), saved.toHex(' '));
    // Read back, as a browser's prescan reads it, the file tells the same encoding.
    QCOMPARE(fileencoding::decide(saved), choices.last());
    QCOMPARE(m_boxes.shown.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QVERIFY2(m_boxes.shown[0].text.contains(notice), qPrintable(m_boxes.shown[0].text));
    QCOMPARE(m_editor->text() != opened, textChanged);
    // Undoing the declaration edits takes the choices back; redoing makes them again.
    const QString declared = m_editor->text();
    if (textChanged) {
        // Each choice made one undo step, so as many undos as choices lead back to the opened
        // text, and saving in between added none.
        for (qsizetype i = 0; i < choices.size(); ++i)
            m_editor->undo();
        QCOMPARE(m_editor->text(), opened);
        // The encoding goes back together with the text. Otherwise an undone declaration would say
        // one encoding and the next save would write another.
        QCOMPARE(m_files->encoding(), before);
        for (qsizetype i = 0; i < choices.size(); ++i)
            m_editor->redo();
        QCOMPARE(m_editor->text(), declared);
        QCOMPARE(m_files->encoding(), choices.last());
        m_editor->undo();
    }
    // One step has just been undone. With a single choice nothing is left to undo, with two
    // choices one step remains, and a choice that made no edit must not have left an empty step.
    QVERIFY(m_editor->document().canUndo() == (textChanged && choices.size() > 1));
}

void TestDocumentFiles::browserCopyTakesTheChosenEncoding()
{
    m_editor->setText(QStringLiteral("<p>日</p>"));
    m_files->chooseEncoding(fileencoding::Encoding::Utf8WithMark);

    const std::optional<QString> copy = m_files->writeBrowserCopy();

    // Checked first, because the path below may be read only if the optional holds one.
    QVERIFY(copy);
    // Built like a save: the mark, the text and a closing CR LF. No leading empty line appears, as
    // the text was set directly and not opened from a file.
    QCOMPARE(contentOf(*copy), QByteArray("\xef\xbb\xbf<p>\xe6\x97\xa5</p>\r\n"));
}

void TestDocumentFiles::passesEachCallersFilter_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("firstPatterns");

    QTest::newRow("open")
        << "open"
        << QStringLiteral("HTMLファイル(*.htm\u3000*.html)|*.htm;*.html|すべてのファイル(*.*)|*.*")
        << "*.htm;*.html";
    QTest::newRow("save button") << "button"
                                 << QStringLiteral(
                                        "htmlファイル(*.html)|*.html|htmファイル(*.htm)|*.htm|"
                                        "すべてのファイル(*.*)|*.*")
                                 << "*.html";
    const QString htmFirst = QStringLiteral(
        "htmファイル(*.htm)|*.htm|htmlファイル(*.html)|*.html|すべてのファイル(*.*)|*.*");
    // The menu, New and closing share the filter that offers *.htm first; only the save button
    // starts with *.html.
    QTest::newRow("save menu") << "menu" << htmFirst << "*.htm";
    QTest::newRow("new") << "new" << htmFirst << "*.htm";
    QTest::newRow("closing") << "closing" << htmFirst << "*.htm";
}

void TestDocumentFiles::passesEachCallersFilter()
{
    QFETCH(QString, caller);
    QFETCH(QString, filter);
    QFETCH(QString, firstPatterns);
    // Yes makes New and the closing prompt go on to the save dialog; the other callers ask nothing
    // before theirs. No file is chosen, so each dialog ends as cancelled and only how it was shown
    // counts.
    m_boxes.answers = {msgbox::Yes};

    if (caller == "open")
        m_files->open();
    else if (caller == "button")
        m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter);
    else if (caller == "menu")
        m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter);
    else if (caller == "new")
        m_files->newDocument();
    else
        m_files->closingPrompt();

    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].save, caller != "open");
    QCOMPARE(m_dialogs.shown[0].filter, filter);
    // A filter is a row of label and pattern pairs split by bars, so field 1 holds the patterns of
    // the entry offered first.
    QCOMPARE(filter.split('|').value(1), firstPatterns);
}

void TestDocumentFiles::eachDialogKeepsItsFileName()
{
    writeFile(path("a.html"), "A");
    // Five dialogs in order: open a.html, save b.htm, a cancelled open, a cancelled save, save
    // c.html.
    m_dialogs.answers = {path("a.html"), path("b.htm"), std::nullopt, std::nullopt, path("c.html")};

    m_files->open();
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));
    m_files->open();
    QVERIFY(!m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter));
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(m_dialogs.shown.size(), 5);
    QCOMPARE(m_dialogs.shown[0].proposal, QString());
    // The open and save dialogs remember separately: a.html has just been opened, yet the first
    // save proposes nothing.
    QCOMPARE(m_dialogs.shown[1].proposal, QString());
    QCOMPARE(m_dialogs.shown[2].proposal, path("a.html"));
    QCOMPARE(m_dialogs.shown[3].proposal, path("b.htm"));
    // The cancelled save did not clear the name, and the two save filters share one remembered
    // name.
    QCOMPARE(m_dialogs.shown[4].proposal, path("b.htm"));
    QCOMPARE(contentOf(path("c.html")), QByteArray("\r\nA\r\n"));
}

void TestDocumentFiles::newDocument_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");

    // Saving does not go on to clear the editor: after yes the old text stays, and only the answer
    // no brings in the new document.
    QTest::newRow("yes, saved") << int(msgbox::Yes) << true << true << "before" << true;
    QTest::newRow("yes, dialog cancelled")
        << int(msgbox::Yes) << false << true << "before" << false;
    QTest::newRow("no") << int(msgbox::No) << true << false << DocumentSkeleton << false;
    QTest::newRow("cancel or closed") << int(msgbox::Cancel) << true << false << "before" << false;
}

void TestDocumentFiles::newDocument()
{
    QFETCH(int, answer);
    QFETCH(bool, chooseFile);
    QFETCH(bool, dialogShown);
    QFETCH(QString, text);
    QFETCH(bool, written);
    m_boxes.answers = {answer};
    if (chooseFile)
        m_dialogs.answers = {path("saved.htm")};

    m_files->newDocument();

    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("変更を保存しますか？"));
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("確認中"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::YesNoCancelQuestion));
    QCOMPARE(m_dialogs.shown.size(), dialogShown ? 1 : 0);
    QCOMPARE(m_editor->text(), text);
    QCOMPARE(QFile::exists(path("saved.htm")), written);
    if (written)
        QCOMPARE(contentOf(path("saved.htm")), QByteArray("before\r\n"));
}

void TestDocumentFiles::closingPrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("chosen"); // empty: the save dialog is cancelled
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("closes");

    QTest::newRow("yes, saved") << int(msgbox::Yes) << "saved.htm" << 1 << true;
    QTest::newRow("yes, dialog cancelled") << int(msgbox::Yes) << "" << 1 << false;
    // The folder is missing, so the save fails after the dialog. The window must stay open, or the
    // text would be lost.
    QTest::newRow("yes, save failed") << int(msgbox::Yes) << "missing/saved.htm" << 1 << false;
    QTest::newRow("no closes at once") << int(msgbox::No) << "saved.htm" << 0 << true;
    QTest::newRow("cancel or closed") << int(msgbox::Cancel) << "saved.htm" << 0 << false;
}

void TestDocumentFiles::closingPrompt()
{
    QFETCH(int, answer);
    QFETCH(QString, chosen);
    QFETCH(int, dialogs);
    QFETCH(bool, closes);
    m_boxes.answers = {answer};
    if (!chosen.isEmpty())
        m_dialogs.answers = {path(chosen)};

    const DocumentFiles::CloseAnswer result = m_files->closingPrompt();

    // Closing goes ahead after no, or after a save that really wrote the file; a cancel or a
    // failure at any step keeps the document open.
    QCOMPARE(result == DocumentFiles::CloseAnswer::Close, closes);
    // Only the first box is examined, and the boxes are not counted, since a failed save adds its
    // error box after the question.
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("編集中のファイルを保存しますか？"));
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("保存確認"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::YesNoCancelQuestion));
    QCOMPARE(m_dialogs.shown.size(), dialogs);
    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    // A file may exist only if the answer was yes and the save worked; closing with no also closes
    // but writes nothing.
    const bool written = answer == msgbox::Yes && closes;
    QCOMPARE(filesInDir(), written ? QStringList{chosen} : QStringList{});
}

// Supplies main() with an application object and runs the private slots. The moc output is
// included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestDocumentFiles)
#include "tst_documentfiles.moc"
