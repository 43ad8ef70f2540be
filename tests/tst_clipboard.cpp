/*
 * Checks how cutSelection, copySelection and pasteClipboard move text between an EditorBox and a
 * clipboard. The first three tests use FakeClipboard, whose counter and flag show what was done to
 * it; the last two go through QtClipboard to the system clipboard, where line breaks change form.
 * There other programs read plain text with LF, while the exact text travels beside it under
 * mimetext::exactType, so that a paste gives back the same mix of CR LF and lone LF.
 */
#include "dialogs/clipboardcommands.h"
#include "fakes.h"
#include "files/documentformat.h"
#include "platform/clipboard.h"
#include "editor/editorbox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

// Cut, Copy and Paste between the editor and the clipboard.
class TstClipboard : public QObject
{
    Q_OBJECT

private slots:
    void cutAndCopy_data();
    void cutAndCopy();
    void cutThenPasteRestores();
    void paste_data();
    void paste();
    void realClipboardRoundTrip();
    void realClipboardKeepsTheExactText_data();
    void realClipboardKeepsTheExactText();

private:
    // Positions count UTF-16 units and a CR LF is two of them: in "ab\r\ncd", start 1 and length 4
    // take b, the line break and c.
    static void select(EditorBox &editor, int start, int length)
    {
        editor.setSelStart(start);
        editor.setSelLength(length);
    }
};

void TstClipboard::cutAndCopy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("afterCut");

    QTest::newRow("nothing selected") << "abc" << 1 << 0 << ""
                                      << "abc";
    QTest::newRow("one word") << "one two" << 4 << 3 << "two"
                              << "one ";
    QTest::newRow("across a line break") << "ab\r\ncd" << 1 << 4 << "b\r\nc"
                                         << "ad";
    QTest::newRow("markup") << "<b>,.</b>" << 0 << 9 << "<b>,.</b>"
                            << "";
}

void TstClipboard::cutAndCopy()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, taken);
    QFETCH(QString, afterCut);

    // The same row serves both commands: a cut differs from a copy in the text left behind and the
    // length of the selection, not in what the clipboard receives.
    for (const bool cut : {false, true}) {
        EditorBox editor;
        editor.setText(text);
        select(editor, start, length);
        FakeClipboard clipboard;
        // Old content that has to be gone afterwards, even when nothing is selected.
        clipboard.setText(QStringLiteral("previous"));

        if (cut)
            cutSelection(editor, clipboard);
        else
            copySelection(editor, clipboard);

        QCOMPARE(clipboard.clears, 1);
        // Copying nothing still leaves a text on the clipboard, an empty one, in place of the
        // previous.
        QVERIFY(clipboard.holdsText);
        QCOMPARE(clipboard.text(), taken);
        QCOMPARE(editor.text(), cut ? afterCut : text);
        QCOMPARE(editor.selStart(), start);
        QCOMPARE(editor.selLength(), cut ? 0 : length);
    }
}

void TstClipboard::cutThenPasteRestores()
{
    EditorBox editor;
    const QString text = QStringLiteral("<p>\r\nline\r\n</p>");
    editor.setText(text);
    select(editor, 3, 8); // CR LF "line" CR LF
    FakeClipboard clipboard;

    cutSelection(editor, clipboard);
    QCOMPARE(editor.text(), QStringLiteral("<p></p>"));
    pasteClipboard(editor, clipboard);

    QCOMPARE(editor.text(), text);
    // The caret ends behind the pasted text: 3 for the start plus 8 for CR LF, "line" and CR LF.
    QCOMPARE(editor.selStart(), 11);
    QCOMPARE(editor.selLength(), 0);
    QCOMPARE(clipboard.text(), QStringLiteral("\r\nline\r\n"));
}

void TstClipboard::paste_data()
{
    QTest::addColumn<bool>("holdsText");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caret");

    // The editor holds "ab\r\ncd".
    QTest::newRow("at the caret") << true << "XY" << 1 << 0 << "aXYb\r\ncd" << 3;
    QTest::newRow("over a selection") << true << "XY" << 1 << 4 << "aXYd" << 3;
    // Ten units go in after the six already there, 3 + 2 + 2 + 3 for the first tag, the marks, the
    // break and the second tag, so the caret lands at 16.
    QTest::newRow("unfiltered markup and breaks")
        << true << "<a>,.\r\n<b>" << 6 << 0 << "ab\r\ncd<a>,.\r\n<b>" << 16;
    // A clipboard without text still costs the selection: paste removes the two characters and
    // puts nothing in their place.
    QTest::newRow("no text, selection deleted") << false << "" << 0 << 2 << "\r\ncd" << 0;
    QTest::newRow("no text, nothing selected") << false << "" << 2 << 0 << "ab\r\ncd" << 2;
    QTest::newRow("empty text over a selection") << true << "" << 4 << 2 << "ab\r\n" << 4;
}

void TstClipboard::paste()
{
    QFETCH(bool, holdsText);
    QFETCH(QString, clip);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, after);
    QFETCH(int, caret);

    EditorBox editor;
    editor.setText(QStringLiteral("ab\r\ncd"));
    select(editor, start, length);
    FakeClipboard clipboard;
    if (holdsText)
        clipboard.setText(clip);

    pasteClipboard(editor, clipboard);

    QCOMPARE(editor.text(), after);
    QCOMPARE(editor.selStart(), caret);
    QCOMPARE(editor.selLength(), 0);
    // Paste reads the clipboard and leaves it as it was, so the same text can be pasted again.
    QCOMPARE(clipboard.clears, 0);
    QCOMPARE(clipboard.text(), clip);
}

void TstClipboard::realClipboardRoundTrip()
{
    QClipboard *system = QGuiApplication::clipboard();
    QtClipboard clipboard;
    EditorBox editor;
    editor.setText(QStringLiteral("one\r\ntwo"));

    system->setText(QStringLiteral("previous"));
    copySelection(editor, clipboard); // nothing selected
    QCOMPARE(system->text(), QString());

    select(editor, 0, 8);
    cutSelection(editor, clipboard);
    // The system clipboard gives CR LF as LF; the paste below must still bring back CR LF.
    QCOMPARE(system->text(), QStringLiteral("one\ntwo"));
    QCOMPARE(editor.text(), QString());

    pasteClipboard(editor, clipboard);
    QCOMPARE(editor.text(), QStringLiteral("one\r\ntwo"));

    // A picture alone is no text: the selection goes and nothing comes in.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    system->setImage(picture);
    // Selects the CR LF between the words, which the paste removes, leaving the caret at 3 for the
    // next one.
    select(editor, 3, 2);
    pasteClipboard(editor, clipboard);
    QCOMPARE(editor.text(), QStringLiteral("onetwo"));
    QVERIFY(!system->image().isNull());

    // Another program's text with lone LF comes in with CR LF.
    system->setText(QStringLiteral("x\ny"));
    pasteClipboard(editor, clipboard);
    QCOMPARE(editor.text(), QStringLiteral("onex\r\nytwo"));
}

void TstClipboard::realClipboardKeepsTheExactText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("plain"); // what other programs read
    QTest::newRow("lone lf") << QStringLiteral("<pre>a\nb</pre>") << 5 << 3
                             << QStringLiteral("a\nb");
    // In the plain form the CR LF pairs and the lone LFs look alike, so this row passes only if
    // the paste takes the exact text. The ten units are two pairs, three lone LFs and three
    // letters.
    QTest::newRow("whole text") << QStringLiteral("\r\nx\ny\r\n\nz\n") << 0 << 10
                                << QStringLiteral("\nx\ny\n\nz\n");
    QTest::newRow("own u2028 and lone lf")
        << QStringLiteral("p\u2028q\nr") << 0 << 5 << QStringLiteral("p\u2028q\nr");
}

void TstClipboard::realClipboardKeepsTheExactText()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, plain);
    // The bytes a save would give before the cut, compared again after the paste, since a changed
    // line break would change the file.
    const QByteArray bytes = documentformat::write(text).bytes;
    QtClipboard clipboard;
    EditorBox editor;
    editor.setText(text);
    select(editor, start, length);

    cutSelection(editor, clipboard);
    QCOMPARE(QGuiApplication::clipboard()->text(), plain);
    pasteClipboard(editor, clipboard);
    QCOMPARE(editor.text(), text);
    QCOMPARE(documentformat::write(editor.text()).bytes, bytes);
    QCOMPARE(editor.selStart(), start + length);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(mimetext::exactType));

    // The viewer and a second paste read the same.
    QCOMPARE(clipboard.text(), text.sliced(start, length));
}

QTEST_MAIN(TstClipboard)
#include "tst_clipboard.moc"
