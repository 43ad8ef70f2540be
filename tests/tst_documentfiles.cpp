/*
 * Checks how DocumentFiles moves a document between the editor and the disk: opening, saving under
 * a chosen name, starting anew and the question asked on closing. A test scripts the answers of
 * m_dialogs and m_boxes, calls m_files, then compares the editor's text, the dialogs and boxes
 * recorded as shown, and the files in a temporary folder. init sets everything up afresh for each
 * test and data row, and cleanup takes it down. Opening a file that is not empty adds a leading
 * line break and drops the final one, and a save appends one, so expected values often differ from
 * their input by these.
 */
#include "fakes.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"
#include "editor/editorbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

enum class SaveTarget { ReadOnlyFile, MissingFolder, Folder, DiskFull };

} // namespace

// A test column needs its type known to Qt's meta-type system, and the macro has to stand at
// global scope.
Q_DECLARE_METATYPE(SaveTarget)

class TestDocumentFiles : public QObject
{
    Q_OBJECT

private slots:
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

    void passesEachCallersFilter_data();
    void passesEachCallersFilter();
    void eachDialogKeepsItsFileName();

    void newDocument_data();
    void newDocument();
    void closingPrompt_data();
    void closingPrompt();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Lists hidden entries and folders too, so that a temporary file left behind by a save shows
    // up.
    QStringList filesInDir() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // m_files works on the editor, boxes and dialogs declared before it and so must not outlive
    // them; the boxes and dialogs stay the same objects for the whole run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorBox> m_editor;
    ScriptedMessageBoxes m_boxes;
    ScriptedFileDialogs m_dialogs;
    std::unique_ptr<DocumentFiles> m_files;
};

void TestDocumentFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_editor = std::make_unique<EditorBox>();
    m_editor->setText(QStringLiteral("before"));
    // Assigning a fresh value clears both the scripted answers and the record of what was shown in
    // the test before.
    m_boxes = {};
    m_dialogs = {};
    m_files = std::make_unique<DocumentFiles>(*m_editor, m_boxes, m_dialogs);
}

void TestDocumentFiles::cleanup()
{
    // Let the temporary folder go even where a test closed it.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // m_files goes before the editor it works on, and the folder last, when nothing uses its files
    // any more.
    m_files.reset();
    m_editor.reset();
    m_dir.reset();
}

// Open puts a line break before the text and drops the one at its end; a lone CR becomes CR LF, a
// lone LF stays. "A\rB\nC" thus gives an empty line, then A, then B and C with the LF between them
// kept. An empty file gets no leading break.
void TestDocumentFiles::opensFileIntoEditor_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("CR LF lines") << QByteArray("A\r\nB\r\n") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("lone CR and lone LF")
        << QByteArray("A\rB\nC") << QStringLiteral("\r\nA\r\nB\nC");
    QTest::newRow("empty file") << QByteArray() << QString();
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
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(!m_dialogs.shown[0].save);
}

void TestDocumentFiles::openCancelledLeavesEditor()
{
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
    // Offsets count bytes, not characters: a, CR, LF and the two bytes of 日 come first, which puts
    // 85 40 at 5.
    QTest::newRow("bad byte after kanji")
        << "bad.html" << QByteArray("a\r\n\x93\xfa\x85\x40zz") << "オフセット 5 のバイト 85 40";
    QTest::newRow("lead byte at the end")
        << "cut.html" << QByteArray("abc\x82") << "オフセット 3 のバイト 82 ";
    QTest::newRow("a folder") << "." << QByteArray() << "フォルダー";
    // The declaration is 20 bytes and 日 in UTF-8 three, so 82 at 23 is the first byte that cannot
    // start a UTF-8 character. Read as code page 932 the text fails too, at 85 40, and the message
    // goes by the declared encoding.
    QTest::newRow("declares utf-8, valid in neither")
        << "neither.html" << QByteArray("<meta charset=utf-8>\xe6\x97\xa5\x82\xa0\x85\x40")
        << "オフセット 23 のバイト 82 は UTF-8 の文字ではありません";
    // The length is given because the literal holds zero bytes. The mark and the A fill bytes 0 to
    // 3, so the surrogate D800, low byte first, is at 4.
    QTest::newRow("UTF-16, lone surrogate")
        << "utf16.html" << QByteArray("\xff\xfe\x41\x00\x00\xd8", 6)
        << "オフセット 4 のバイト 00 D8 は UTF-16 の文字ではありません";
}

void TestDocumentFiles::openFailureReportedAndEditorUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (!bytes.isNull())
        writeFile(path(name), bytes);
    const QString chosen = name == "." ? m_dir->path() : path(name);
    m_dialogs.answers = {chosen};

    m_files->open();

    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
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
    QTest::newRow("empty editor") << QString() << QByteArray("\r\n");
    QTest::newRow("lines and kanji")
        << QStringLiteral("<b>\r\n日本") << QByteArray("<b>\r\n\x93\xfa\x96\x7b\r\n");
    QTest::newRow("lone LF") << QStringLiteral("a\nb") << QByteArray("a\nb\r\n");
}

void TestDocumentFiles::savesTextThenCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    m_editor->setText(text);
    // Longer than any row's output, so a save that wrote over it without cutting off the rest
    // would leave a visible tail.
    writeFile(path("out.html"), "an older and longer content");
    m_dialogs.answers = {path("out.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter));

    QCOMPARE(contentOf(path("out.html")).toHex(' '), bytes.toHex(' '));
    QCOMPARE(m_editor->text(), text);
    QVERIFY(m_boxes.shown.isEmpty());
    // One name means that no temporary file was left next to the document.
    QCOMPARE(filesInDir(), QStringList{"out.html"});
}

// A round trip is not byte for byte: open adds the leading CR LF and drops nothing here, since the
// file has no final break, and save adds the last one. The lone LF inside comes through unchanged.
void TestDocumentFiles::openThenSaveAddsLeadingEmptyLine()
{
    writeFile(path("page.html"), "<p>\r\na\nb\r\n</p>");
    m_dialogs.answers = {path("page.html"), path("page.html")};

    m_files->open();
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("page.html")), QByteArray("\r\n<p>\r\na\nb\r\n</p>\r\n"));
}

void TestDocumentFiles::saveCancelledTouchesNoFile()
{
    // The first save teaches the object a name; the cancelled one must not fall back to it, so
    // first.html keeps the text from before the change.
    m_dialogs.answers = {path("first.html"), std::nullopt};
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));
    m_editor->setText(QStringLiteral("changed"));

    QVERIFY(!m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(m_dialogs.shown.size(), 2);
    QCOMPARE(contentOf(path("first.html")), QByteArray("before\r\n"));
    QCOMPARE(filesInDir(), QStringList{"first.html"});
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestDocumentFiles::saveFailureReportedAndOldFileKept_data()
{
    QTest::addColumn<SaveTarget>("target");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
    // Windows words its reasons in the user's language; a full disk is tried
    // on a real one by the Windows I/O suite.
    QTest::newRow("read-only file") << SaveTarget::ReadOnlyFile << "";
    QTest::newRow("missing folder") << SaveTarget::MissingFolder << "";
    QTest::newRow("a folder") << SaveTarget::Folder << "フォルダー";
#else
    QTest::newRow("read-only file") << SaveTarget::ReadOnlyFile << "読み取り専用";
    QTest::newRow("missing folder") << SaveTarget::MissingFolder << "No such file";
    QTest::newRow("a folder") << SaveTarget::Folder << "directory";
    QTest::newRow("disk full") << SaveTarget::DiskFull << ""; // the system's words, by locale
#endif
}

void TestDocumentFiles::saveFailureReportedAndOldFileKept()
{
    QFETCH(SaveTarget, target);
    QFETCH(QString, reason);
    const QByteArray old = "old content\r\n";
    writeFile(path("old.html"), old);
    QString chosen = path("old.html");
#ifdef Q_OS_UNIX
    // Declared outside the switch because the limit has to last until the save is over; the reset
    // then lifts it before the checks.
    std::unique_ptr<FileSizeLimit> limit;
#endif
    switch (target) {
    case SaveTarget::ReadOnlyFile:
        // On Unix a writable folder would let a save replace the file by renaming another over it,
        // so the file's own permission bits have to be what stops it.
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
        // The save needs 65538 bytes, the x's and a CR LF, four times the 16384 allowed below.
        m_editor->setText(QString(64 * 1024, QChar(u'x')));
        limit = std::make_unique<FileSizeLimit>(16 * 1024);
#endif
        break;
    }
    const QFile::Permissions permissions = QFile::permissions(path("old.html"));
    m_dialogs.answers = {chosen};

    const bool saved = m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter);
#ifdef Q_OS_UNIX
    limit.reset();
#endif

    QVERIFY(!saved);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    QVERIFY2(m_boxes.shown[0].text.contains(QDir::toNativeSeparators(chosen)),
             qPrintable(m_boxes.shown[0].text));
    // Skips the message's first line: some words must follow it as the reason, whatever language
    // the system gives them in.
    QVERIFY2(!m_boxes.shown[0].text.section(u'\n', 1).trimmed().isEmpty(),
             qPrintable(m_boxes.shown[0].text));
    QVERIFY2(m_boxes.shown[0].text.contains(reason, Qt::CaseInsensitive),
             qPrintable(m_boxes.shown[0].text));
    // A failed save leaves no trace: the old bytes, the old permissions and no second file in the
    // folder.
    QCOMPARE(contentOf(path("old.html")), old);
    QCOMPARE(QFile::permissions(path("old.html")), permissions);
    QCOMPARE(filesInDir(), QStringList{"old.html"});
}

void TestDocumentFiles::savesInPlaceWhereFolderIsClosed()
{
    if (runningAsRoot())
        QSKIP("root creates files in any folder, so the folder cannot be closed to it");
    writeFile(path("old.html"), "old");
    // Without write permission on the folder no new file can be made beside the old one, so the
    // save has to write into the file itself. cleanup gives the permission back.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    m_dialogs.answers = {path("old.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("old.html")), QByteArray("before\r\n"));
    QVERIFY(m_boxes.shown.isEmpty());
}

// é and 😀 have no form in code page 932 and go out as references, which makes two characters in
// the notice although the emoji is a surrogate pair; あ is 82 A0 and is not counted. The save still
// returns true, and the editor keeps its characters.
void TestDocumentFiles::reportsNumericReferences()
{
    const QString text = QStringLiteral("<p>café 😀 あ</p>");
    m_editor->setText(text);
    m_dialogs.answers = {path("refs.html")};

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("refs.html")), QByteArray("<p>caf&#233; &#128512; \x82\xa0</p>\r\n"));
    QCOMPARE(m_editor->text(), text);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("保存"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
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
    // Saved without a mark, as it was read, and with the emoji as itself, which code page 932
    // would turn into a reference.
    QTest::newRow("nothing") << ""
                             << "\r\n" + page + "\r\n";
    QTest::newRow("a code page 932 file opened")
        << "open cp932" << QByteArray("\r\n<p>\x93\xfa\x96\x7b</p>\r\n");
    QTest::newRow("New") << "new" << QByteArray(DocumentSkeleton.toLatin1() + "\r\n");
    QTest::newRow("a file that fails to open") << "open bad"
                                               << "\r\n" + page + "\r\n";
    // The mark goes back in front of the leading line break, not after it.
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
        m_boxes.answers = {msgbox::No};
        m_files->newDocument();
    } else if (then.startsWith("open ")) {
        m_dialogs.answers = {path(then.sliced(5) + ".html")};
        m_files->open();
    }
    // New asks its question and the bad file gives an error box, so the count is taken here and
    // only the save's own boxes are compared.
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
    m_editor->setText(m_editor->text() + QChar(0xD800) + QStringLiteral("é"));

    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    // Twenty bytes: 2 for the mark, 4 for the leading CR LF, 6 for the tag, 2 for FD FF in place
    // of the surrogate, 2 for é and 4 for the last CR LF. é has a form in UTF-16, so one character
    // is reported.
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

// A filter is pairs of a label and its patterns, divided by bars. The save button puts html first,
// while the save menu, New and closing put htm first.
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
    QTest::newRow("save menu") << "menu" << htmFirst << "*.htm";
    QTest::newRow("new") << "new" << htmFirst << "*.htm";
    QTest::newRow("closing") << "closing" << htmFirst << "*.htm";
}

void TestDocumentFiles::passesEachCallersFilter()
{
    QFETCH(QString, caller);
    QFETCH(QString, filter);
    QFETCH(QString, firstPatterns);
    // Yes leads New and closing on to the save dialog. No file answer is scripted, so the dialog
    // records its filter and is then cancelled.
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
    QCOMPARE(filter.split('|').value(1), firstPatterns);
}

// Open and save each remember the last name chosen in them, and both save filters share one.
// Opening a.html leaves the first save's proposal empty. After b.htm is saved, the two cancels
// change nothing, so the second open proposes a.html and both later saves propose b.htm.
void TestDocumentFiles::eachDialogKeepsItsFileName()
{
    writeFile(path("a.html"), "A");
    m_dialogs.answers = {path("a.html"), path("b.htm"), std::nullopt, std::nullopt, path("c.html")};

    m_files->open();
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));
    m_files->open();
    QVERIFY(!m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter));
    QVERIFY(m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(m_dialogs.shown.size(), 5);
    QCOMPARE(m_dialogs.shown[0].proposal, QString());
    QCOMPARE(m_dialogs.shown[1].proposal, QString());
    QCOMPARE(m_dialogs.shown[2].proposal, path("a.html"));
    QCOMPARE(m_dialogs.shown[3].proposal, path("b.htm"));
    QCOMPARE(m_dialogs.shown[4].proposal, path("b.htm"));
    QCOMPARE(contentOf(path("c.html")), QByteArray("\r\nA\r\n"));
}

// Of these answers only No brings the skeleton. Yes keeps the text in the editor, whether it was
// saved or the dialog was cancelled, and Cancel leaves everything as it was.
void TestDocumentFiles::newDocument_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");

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

// Closing goes ahead after No or after a save that worked. A cancelled dialog or a failed save
// keeps the program open, so that the text is not lost.
void TestDocumentFiles::closingPrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("chosen"); // empty: the save dialog is cancelled
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("closes");

    QTest::newRow("yes, saved") << int(msgbox::Yes) << "saved.htm" << 1 << true;
    QTest::newRow("yes, dialog cancelled") << int(msgbox::Yes) << "" << 1 << false;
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

    QCOMPARE(result == DocumentFiles::CloseAnswer::Close, closes);
    // The question is the first box; a failed save adds an error box after it, so the number of
    // boxes differs by row.
    QCOMPARE(m_boxes.shown[0].text, QStringLiteral("編集中のファイルを保存しますか？"));
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("保存確認"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::YesNoCancelQuestion));
    QCOMPARE(m_dialogs.shown.size(), dialogs);
    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    // No closes as well but writes nothing, so both conditions are needed.
    const bool written = answer == msgbox::Yes && closes;
    QCOMPARE(filesInDir(), written ? QStringList{chosen} : QStringList{});
}

QTEST_MAIN(TestDocumentFiles)
#include "tst_documentfiles.moc"
