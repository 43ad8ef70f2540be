#include "dialogs/clipboardcommands.h"
#include "fakes.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "editor/editorbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace
{

// A save dialog that answers with a path and, right as it answers, runs
// `beforeAnswer`: what the file system does while the user looks at it.
class ChangingFileDialogs : public FileDialogs
{
public:
    QString answer;
    std::function<void()> beforeAnswer;

    std::optional<QString> showOpen(const QString &, const QString &) override { return {}; }
    std::optional<QString> showSave(const QString &, const QString &) override
    {
        beforeAnswer();
        return answer;
    }
};

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Lines of markup and Japanese, CR LF between them, about `size` characters.
QString clipboardText(qsizetype size)
{
    const QString line = QStringLiteral("<tr><td>日本語の表</td><td>ｶﾀｶﾅ\tかな</td></tr>\r\n");
    QString text;
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    return text;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderVanishedBeforeTheWrite_data();
    void folderVanishedBeforeTheWrite();
    void nameLimits_data();
    void nameLimits();

    void oddBytesRoundTrip_data();
    void oddBytesRoundTrip();
    void hugePasteIsOneInsert();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorBox> m_editor;
    ScriptedMessageBoxes m_boxes;
};

void TestBadInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_editor = std::make_unique<EditorBox>();
    m_editor->setText(QStringLiteral("before"));
    m_boxes = {};
}

void TestBadInput::cleanup()
{
    m_editor.reset();
    m_dir.reset();
}

void TestBadInput::folderVanishedBeforeTheWrite_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("removed") << "removed";
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("replaced by a file") << "file";
}

// The folder chosen in the dialog is gone when the file is written: nothing
// may appear in its place, and the old file, wherever it went, is untouched.
void TestBadInput::folderVanishedBeforeTheWrite()
{
    QFETCH(QString, change);
    const QByteArray old = "old content\r\n";
    QVERIFY(QDir(m_dir->path()).mkdir("site"));
    writeFile(path("site/page.html"), old);
    ChangingFileDialogs dialogs;
    dialogs.answer = path("site/page.html");
    dialogs.beforeAnswer = [&] {
        if (change == "removed") {
            QVERIFY(QDir(path("site")).removeRecursively());
        } else if (change == "renamed") {
            QVERIFY(QDir(m_dir->path()).rename("site", "moved"));
        } else {
            QVERIFY(QDir(path("site")).removeRecursively());
            writeFile(path("site"), old);
        }
    };
    DocumentFiles files(*m_editor, m_boxes, dialogs);

    QVERIFY(!files.SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(m_editor->text(), QStringLiteral("before"));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
    QCOMPARE(m_boxes.shown[0].style, int(msgbox::OkExclamation));
    QVERIFY2(m_boxes.shown[0].text.contains(QDir::toNativeSeparators(path("site/page.html"))),
             qPrintable(m_boxes.shown[0].text));
    QVERIFY2(!m_boxes.shown[0].text.section(u'\n', 1).trimmed().isEmpty(),
             qPrintable(m_boxes.shown[0].text));
    if (change == "removed") {
        QCOMPARE(entriesOf(m_dir->path()), QStringList());
    } else if (change == "renamed") {
        QCOMPARE(entriesOf(m_dir->path()), QStringList{"moved"});
        QCOMPARE(entriesOf(path("moved")), QStringList{"page.html"});
        QCOMPARE(contentOf(path("moved/page.html")), old);
    } else {
        QCOMPARE(entriesOf(m_dir->path()), QStringList{"site"});
        QCOMPARE(contentOf(path("site")), old);
    }
}

void TestBadInput::nameLimits_data()
{
    QTest::addColumn<QString>("name"); // relative to the folder of old.html
    QTest::addColumn<bool>("saves");

#ifdef Q_OS_WIN
    // Windows counts a name's limit in UTF-16 units.
    QTest::newRow("255 units") << QString(255, u'n') << true;
    QTest::newRow("256 units") << QString(256, u'n') << false;
#else
    // Linux counts a name's limit in bytes of its UTF-8 form.
    QTest::newRow("255 bytes") << QString(255, u'n') << true;
    QTest::newRow("256 bytes") << QString(256, u'n') << false;
    QTest::newRow("85 kanji, 255 bytes") << QString(85, u'日') << true;
    QTest::newRow("86 kanji, 258 bytes") << QString(86, u'日') << false;
    QTest::newRow("path over 4096 bytes")
        << QStringLiteral("./").repeated(2100) + QStringLiteral("new.html") << false;
#endif
    // Cut at the NUL, the name would be old.html itself.
    QTest::newRow("NUL inside") << QStringLiteral("old.html") + QChar(0) + QStringLiteral(".bak")
                                << false;
}

// Where the name is refused nothing is written and old.html beside it stays
// as it was; up to the limit the name saves, although the save goes through
// a temporary file whose name could be longer.
void TestBadInput::nameLimits()
{
    QFETCH(QString, name);
    QFETCH(bool, saves);
    const QByteArray old = "old content\r\n";
    writeFile(path("old.html"), old);
    m_editor->setText(QStringLiteral("新しい"));
    ScriptedFileDialogs dialogs;
    dialogs.answers = {path(name)};
    DocumentFiles files(*m_editor, m_boxes, dialogs);

    QCOMPARE(files.SaveDocumentAs(DocumentFiles::htmFirstFilter), saves);

    QCOMPARE(m_editor->text(), QStringLiteral("新しい"));
    QCOMPARE(contentOf(path("old.html")), old);
    if (saves) {
        QVERIFY2(m_boxes.shown.isEmpty(), qPrintable(m_boxes.shown.value(0).text));
        QStringList entries = entriesOf(m_dir->path());
        entries.sort();
        QStringList expected{name, "old.html"};
        expected.sort();
        QCOMPARE(entries, expected);
        QCOMPARE(contentOf(path(name)), QByteArray("\x90\x56\x82\xb5\x82\xa2\r\n"));
    } else {
        QCOMPARE(m_boxes.shown.size(), 1);
        QCOMPARE(m_boxes.shown[0].title, QStringLiteral("エラー"));
        QVERIFY2(!m_boxes.shown[0].text.section(u'\n', 1).trimmed().isEmpty(),
                 qPrintable(m_boxes.shown[0].text));
        QCOMPARE(entriesOf(m_dir->path()), QStringList{"old.html"});
    }
}

void TestBadInput::oddBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // in the editor after opening
    QTest::addColumn<QByteArray>("saved");

    const QByteArray nuls(4096, '\0');
    QTest::newRow("NUL bytes") << nuls << QStringLiteral("\r\n") + QString(4096, QChar(0))
                               << QByteArray("\r\n") + nuls + "\r\n";

    // The CR among them has no LF after it, so it ends a line, and is
    // written back as CR LF; the LF after the tab stays inside its line.
    // 0x1A (Ctrl+Z) ends nothing.
    QByteArray controls;
    QString controlsText = QStringLiteral("\r\n");
    for (char16_t c = 0; c < 0x20; ++c) {
        controls.append(char(c));
        controlsText += c == u'\r' ? QStringLiteral("\r\n") : QString(QChar(c));
    }
    controls.append("\x7f\x80\xa0\xfd\xfe\xff");
    controlsText += QStringLiteral("\u007f\u0080\uf8f0\uf8f1\uf8f2\uf8f3");
    QByteArray controlsSaved = "\r\n" + controls + "\r\n";
    controlsSaved.replace("\x0c\r\x0e", "\x0c\r\n\x0e");
    QTest::newRow("every control character and the odd single bytes")
        << controls << controlsText << controlsSaved;

    QTest::newRow("only lone LFs")
        << QByteArray("\n\n\n") << QStringLiteral("\r\n\n\n\n") << QByteArray("\r\n\n\n\n\r\n");
    QTest::newRow("controls around line breaks")
        << QByteArray("\x00\r\n\x1a\r\r\n\t\n\x7f\r", 11)
        << QStringLiteral("\r\n\0\r\n\x1a\r\n\r\n\t\n\x7f")
        << QByteArray("\r\n\x00\r\n\x1a\r\n\r\n\t\n\x7f\r\n", 15);
}

void TestBadInput::oddBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    writeFile(path("odd.html"), bytes);
    ScriptedFileDialogs dialogs;
    dialogs.answers = {path("odd.html"), path("odd.html")};
    DocumentFiles files(*m_editor, m_boxes, dialogs);

    files.open();
    QCOMPARE(m_editor->text(), text);
    QVERIFY(files.SaveDocumentAs(DocumentFiles::htmFirstFilter));

    QCOMPARE(contentOf(path("odd.html")).toHex(' '), saved.toHex(' '));
    QCOMPARE(m_editor->text(), text);
    QVERIFY2(m_boxes.shown.isEmpty(), qPrintable(m_boxes.shown.value(0).text));
}

// Ten million characters replace the selection in one go: one undo step,
// caret after them, the clipboard left as it was.
void TestBadInput::hugePasteIsOneInsert()
{
    const QString pasted = clipboardText(10'000'000);
    m_editor->setText(QStringLiteral("ab\r\ncd"));
    m_editor->setSelStart(1);
    m_editor->setSelLength(4);
    FakeClipboard clipboard;
    clipboard.setText(pasted);

    pasteClipboard(*m_editor, clipboard);

    QVERIFY(m_editor->text() == QStringLiteral("a") + pasted + QStringLiteral("d"));
    QCOMPARE(m_editor->selStart(), 1 + pasted.size());
    QCOMPARE(m_editor->selLength(), 0);
    QCOMPARE(clipboard.clears, 0);
    QVERIFY(clipboard.text() == pasted);
    m_editor->undo();
    QCOMPARE(m_editor->text(), QStringLiteral("ab\r\ncd"));
    QVERIFY(!m_editor->document().canUndo());
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
