/*
 * Checks that the editor box keeps text exactly, unit by unit, whichever way it comes in: by
 * setText(), keys, an input method, a paste or a drag. Positions and lengths count UTF-16 units,
 * with a CR LF as two and a lone LF or CR as one. The key press hook is held to typed characters
 * and Enter, and the line break conversions used for text from other programs are tested by
 * themselves. Each test that needs a box makes its own, so the tests share no state but the
 * accessibility set up once at the start and the system clipboard.
 */
#include "editor/editorbox.h"
#include "editor/editorboxaccessible.h"
#include "platform/clipboard.h"
#include "platform/linebreaks.h"
#include "untouchedtext.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

// Tests that measure characters on screen or rely on window shortcuts show the box and wait for
// it. Most others work on a box that is never shown, since QTest hands key events straight to the
// widget it is given.
class TestEditorBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textRoundTrips_data();
    void textRoundTrips();
    void loneLineFeedIsShownAsABreak();
    void loneCarriageReturnEndsALine();
    void positionsCountCrLfAsTwo_data();
    void positionsCountCrLfAsTwo();
    void positionsPastTwoToThe31AreExact();
    void setSelTextReplacesSelectionAsOneUndoStep();
    void setSelTextInsertsAtCaret();
    void setTextPutsCaretAtStart();
    void typedCharactersPassTheHook();
    void enterPassesAs13AndBreaksTheLine();
    void hookMayInsertBeforeTheCharacter();
    void editingKeysDoNotReachTheHook();
    void inputMethodCommitIsNotFiltered();
    void pasteIsUnfilteredWithCrLf_data();
    void pasteIsUnfilteredWithCrLf();
    void copyKeepsNonBreakingSpaces();
    void dragCarriesTheExactText_data();
    void dragCarriesTheExactText();
    void ownCopyAndPasteKeepALoneLineFeed();
    void ownLineSeparatorBesideALoneLineFeed_data();
    void ownLineSeparatorBesideALoneLineFeed();
    void menuShortcutsBeatTheBoxsOwnKeys_data();
    void menuShortcutsBeatTheBoxsOwnKeys();
    void tabsStopEveryEightAverageCharacters();
    void lineBreakConversions_data();
    void lineBreakConversions();
};

// Needed by positionsPastTwoToThe31AreExact(), which asks the box for its accessible text.
void TestEditorBox::initTestCase()
{
    installEditorBoxAccessibility();
}

void TestEditorBox::textRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << QStringLiteral("abc");
    QTest::newRow("crlf lines") << QStringLiteral("a\r\nb\r\n\r\nc");
    QTest::newRow("leading and trailing breaks") << QStringLiteral("\r\nx\r\n");
    QTest::newRow("lone lf kept") << QStringLiteral("A\nB\r\nC\n");
    // If the box kept a lone LF as a U+2028 inside, it could not tell it from the text's own
    // U+2028 on the way out. The two stand side by side here to catch that.
    QTest::newRow("own u2028 beside lone lf") << QStringLiteral("\u2028A\n\u2028B\r\n\n\u2028");
    QTest::newRow("nbsp and tab") << QStringLiteral("a\u00a0b\tc");
    QTest::newRow("controls") << QString::fromUtf16(u"\u0001\u0002\u000b\u000c\u001a\u001f\u007f",
                                                    7);
    // Three NULs: the length has to come from the string's size, not from a terminator.
    QTest::newRow("nul") << QString(3, QChar(0));
    // The emoji is a surrogate pair, so it adds two to textLength().
    QTest::newRow("kanji and emoji") << QStringLiteral("漢字ｶﾀｶﾅ😀");
}

void TestEditorBox::textRoundTrips()
{
    QFETCH(QString, text);
    EditorBox box;
    box.setText(text);
    QCOMPARE(box.text(), text);
    QCOMPARE(box.textLength(), text.size());
    // Loading a text is not an edit, so there is nothing to take back.
    QVERIFY(!box.document().canUndo());
}

// Kept as it is, as every other character, and shown as a line end.
void TestEditorBox::loneCarriageReturnEndsALine()
{
    EditorBox box;
    box.setText(QStringLiteral("a\rb\r"));
    QCOMPARE(box.text(), QStringLiteral("a\rb\r"));
    // The CRs are at 1 and 3. The second one ends the text and still opens a third, empty line;
    // the line with index 1 starts at 2, right after the first CR.
    QCOMPARE(box.document().lineCount(), 3);
    QCOMPARE(box.document().lineStart(1), 2);
}

void TestEditorBox::loneLineFeedIsShownAsABreak()
{
    EditorBox box;
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(QStringLiteral("A\nB"));
    // Drawn on two rows, and still the one LF it was.
    const QRect a = box.characterRect(0);
    const QRect b = box.characterRect(2);
    QVERIFY(b.top() >= a.bottom());
    QCOMPARE(b.left(), a.left());
    QCOMPARE(box.text(), QStringLiteral("A\nB"));
}

// In the text of the test, "ab" is at 0, "cde" at 4, "f" at 9, the lone LF at 10 and "g" at 11, 12
// units in all. The CR LFs sit at 2 and 7.
void TestEditorBox::positionsCountCrLfAsTwo_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("selected");
    QTest::newRow("first line") << 0 << 2 << QStringLiteral("ab");
    QTest::newRow("across a break") << 1 << 4 << QStringLiteral("b\r\nc");
    QTest::newRow("second line") << 4 << 3 << QStringLiteral("cde");
    QTest::newRow("after lone lf") << 11 << 1 << QStringLiteral("g");
    QTest::newRow("whole text") << 0 << 12 << QStringLiteral("ab\r\ncde\r\nf\ng");
    // Only 3 units are left after position 9, so the length of 100 is cut to 3.
    QTest::newRow("length past the end") << 9 << 100 << QStringLiteral("f\ng");
}

void TestEditorBox::positionsCountCrLfAsTwo()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, selected);
    EditorBox box;
    box.setText(QStringLiteral("ab\r\ncde\r\nf\ng"));
    box.setSelStart(start);
    QCOMPARE(box.selStart(), start);
    // Setting the start drops the selection, so a caller has to set the start first and the length
    // after it.
    QCOMPARE(box.selLength(), 0);
    box.setSelLength(length);
    QCOMPARE(box.selStart(), start);
    QCOMPARE(box.selText(), selected);
    // The length read back is that of the text really selected, which may be less than was asked
    // for.
    QCOMPARE(box.selLength(), selected.size());
}

void TestEditorBox::positionsPastTwoToThe31AreExact()
{
    // 2147483653 units, just over INT_MAX. Squeezed into a 32-bit int this would turn into
    // -2147483643, so a single narrow variable on the way shows up at once. At two bytes a unit
    // the text is over 4 GiB.
    const qsizetype units = (qsizetype(1) << 31) + 5;
    const UntouchedText huge(units);
    QVERIFY(huge.isValid());
    EditorBox box;
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(huge.text());
    QCOMPARE(box.textLength(), units);
    // Select All as the window's menu does it.
    box.setSelStart(0);
    // The caret must end at the far end of the selection, past what an int can hold, as the checks
    // below ask of it.
    box.setSelLength(box.textLength());
    QCOMPARE(qsizetype(box.selLength()), units);
    QCOMPARE(box.document().caret(), units);

    // A screen reader gets int offsets, as large as they go, never negative.
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&box)->textInterface();
    QVERIFY(text);
    // The true count does not fit the int of Qt's interface, so it stops at 2147483647 and does
    // not wrap.
    QCOMPARE(text->characterCount(), INT_MAX);
    QCOMPARE(text->cursorPosition(), INT_MAX);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, INT_MAX);

    // A start that is itself beyond INT_MAX, 2147483651. Only one unit is selected, so selText()
    // copies one and not the whole text.
    box.setSelStart(units - 2);
    QCOMPARE(qsizetype(box.selStart()), units - 2);
    box.setSelLength(1);
    QCOMPARE(box.selText(), QString(1, QChar(0)));
}

void TestEditorBox::setSelTextReplacesSelectionAsOneUndoStep()
{
    EditorBox box;
    box.setText(QStringLiteral("one two three"));
    box.setSelStart(4);
    box.setSelLength(3);
    const QString inserted = QStringLiteral("<b>\r\nx\r\n</b>");
    box.setSelText(inserted);
    QCOMPARE(box.text(), QStringLiteral("one <b>\r\nx\r\n</b> three"));
    // The caret goes behind the inserted text, 4 + 12 = 16, with the two CR LFs counted as two
    // each.
    QCOMPARE(box.selStart(), 4 + inserted.size());
    QCOMPARE(box.selLength(), 0);
    // Removing "two" and putting in the new text are one step: a single undo brings the old word
    // back.
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("one two three"));
}

void TestEditorBox::setSelTextInsertsAtCaret()
{
    EditorBox box;
    box.setText(QStringLiteral("a\r\nb"));
    // Position 3 is between the LF and the b. The four characters of the tag then move the caret
    // to 7.
    box.setSelStart(3);
    box.setSelText(QStringLiteral("<hr>"));
    QCOMPARE(box.text(), QStringLiteral("a\r\n<hr>b"));
    QCOMPARE(box.selStart(), 7);
}

void TestEditorBox::setTextPutsCaretAtStart()
{
    EditorBox box;
    box.setText(QStringLiteral("abc"));
    box.setSelStart(3);
    box.setText(QStringLiteral("x\r\ny"));
    QCOMPARE(box.selStart(), 0);
    // A new text also starts a new history, so undo cannot bring back the text before it.
    QVERIFY(!box.document().canUndo());
}

void TestEditorBox::typedCharactersPassTheHook()
{
    EditorBox box;
    QList<int> seen;
    // The hook gets the code by reference before the character goes in, and what it leaves there
    // is what is inserted. seen takes the code before the change, so it holds the comma while the
    // text gets the angle bracket.
    box.setKeyPressHandler([&](int &code) {
        seen.append(code);
        if (code == u',')
            code = u'<';
    });
    QTest::keyClicks(&box, QStringLiteral("a,b"));
    QCOMPARE(seen, (QList<int>{u'a', u',', u'b'}));
    QCOMPARE(box.text(), QStringLiteral("a<b"));
}

void TestEditorBox::enterPassesAs13AndBreaksTheLine()
{
    EditorBox box;
    QList<int> seen;
    box.setKeyPressHandler([&](int &code) { seen.append(code); });
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier);
    // Shift+Enter has to be an ordinary break as well; in Qt's own text edits it puts in a U+2028.
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(seen, (QList<int>{13, 13, 13}));
    QCOMPARE(box.text(), QStringLiteral("a\r\n\r\n\r\nb"));
    // The caret was at 1 and three breaks of two units each went in: 1 + 3 * 2 = 7.
    QCOMPARE(box.selStart(), 7);
}

void TestEditorBox::hookMayInsertBeforeTheCharacter()
{
    EditorBox box;
    // The hook edits the box while the key is still being handled. Its setSelText() replaces the
    // selected b, and the line break must then go in at the caret as the hook left it, not where
    // it was before: 1 + 4 + 2 = 7. setSelText() must not come back through the hook, or this
    // would never end.
    box.setKeyPressHandler([&](int &code) {
        if (code == 13)
            box.setSelText(QStringLiteral("<br>"));
    });
    box.setText(QStringLiteral("abc"));
    box.setSelStart(1);
    box.setSelLength(1);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), QStringLiteral("a<br>\r\nc"));
    QCOMPARE(box.selStart(), 7);
}

void TestEditorBox::editingKeysDoNotReachTheHook()
{
    EditorBox box;
    int calls = 0;
    box.setKeyPressHandler([&](int &) { ++calls; });
    box.setText(QStringLiteral("ab\r\ncd"));
    box.setSelStart(4);
    QTest::keyClick(&box, Qt::Key_Backspace); // the whole CR LF
    QCOMPARE(box.text(), QStringLiteral("abcd"));
    // The caret is at 2 after the Backspace, so this takes the c.
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyClick(&box, Qt::Key_Home);
    QCOMPARE(calls, 0);
    QCOMPARE(box.text(), QStringLiteral("abd"));
    box.setText(QStringLiteral("one two three"));
    box.setSelStart(6);
    // The caret stands inside "two", after "tw". By word, Backspace takes only the part before the
    // caret, and Ctrl+Delete below takes the "o" with the space after it.
    QTest::keyClick(&box, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(box.text(), QStringLiteral("one o three"));
    QTest::keyClick(&box, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(box.text(), QStringLiteral("one three"));
    QCOMPARE(calls, 0);
}

void TestEditorBox::inputMethodCommitIsNotFiltered()
{
    EditorBox box;
    int calls = 0;
    box.setKeyPressHandler([&](int &) { ++calls; });
    // Text still being composed is no part of the document yet: the final text holds the committed
    // string and nothing of this one.
    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QApplication::sendEvent(&box, &preedit);
    QInputMethodEvent commit;
    // The comma and the angle bracket are characters a hook may want to change when typed.
    // Committed by an input method they go in as they are.
    commit.setCommitString(QStringLiteral("漢,<．"));
    QApplication::sendEvent(&box, &commit);
    QCOMPARE(calls, 0);
    QCOMPARE(box.text(), QStringLiteral("漢,<．"));
}

// LF, CR, CR LF and U+2029 all become a CR LF on pasting. U+2028 is an ordinary character to the
// box and stays.
void TestEditorBox::pasteIsUnfilteredWithCrLf_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lf") << QStringLiteral("a,\nb.") << QStringLiteral("a,\r\nb.");
    QTest::newRow("cr") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb");
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("u2029") << QStringLiteral("a\u2029b") << QStringLiteral("a\r\nb");
    QTest::newRow("u2028 kept") << QStringLiteral("a\u2028b\n") << QStringLiteral("a\u2028b\r\n");
}

void TestEditorBox::pasteIsUnfilteredWithCrLf()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    EditorBox box;
    int calls = 0;
    box.setKeyPressHandler([&](int &) { ++calls; });
    QMimeData data;
    data.setText(clipboard);
    // Called directly, so the system clipboard is neither read nor changed.
    box.insertMimeData(&data);
    QCOMPARE(box.text(), expected);
    QCOMPARE(calls, 0);
}

void TestEditorBox::copyKeepsNonBreakingSpaces()
{
    EditorBox box;
    box.setText(QStringLiteral("a\u00a0b\r\nc\nd"));
    box.selectAll();
    // The caller owns the data. Its plain text has LF for the CR LF, the same as for the lone LF,
    // so the two can no longer be told apart in it; the no-break space must not turn into a plain
    // one.
    std::unique_ptr<QMimeData> data(box.mimeDataOfSelection());
    QCOMPARE(data->text(), QStringLiteral("a\u00a0b\nc\nd"));
}

void TestEditorBox::dragCarriesTheExactText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("plain"); // what other programs get
    QTest::newRow("lone lf") << QStringLiteral("<pre>a\nb</pre>") << 5 << 3
                             << QStringLiteral("a\nb");
    QTest::newRow("crlf and lone lf")
        << QStringLiteral("x\r\ny\nz") << 0 << 6 << QStringLiteral("x\ny\nz");
    QTest::newRow("own u2028") << QStringLiteral("p\u2028q\nr") << 0 << 5
                               << QStringLiteral("p\u2028q\nr");
    // The smallest case: nothing but the break is selected, so its kind is all there is to lose.
    QTest::newRow("lone lf alone") << QStringLiteral("a\nb") << 1 << 1 << QStringLiteral("\n");
}

void TestEditorBox::dragCarriesTheExactText()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, plain);
    EditorBox source;
    source.setText(text);
    source.setSelStart(start);
    source.setSelLength(length);
    const QString dragged = source.selText();
    std::unique_ptr<QMimeData> data(source.mimeDataOfSelection());
    QCOMPARE(data->text(), plain);

    EditorBox target;
    target.setText(QStringLiteral("[]"));
    target.setSelStart(1);
    // Drops on a scrolling view arrive at its viewport, so the event goes there. If it is not
    // accepted, no drop follows. The event only borrows the data, which must outlive it.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    target.insertMimeData(data.get());
    // The text passes from one box to another with a lone LF and a CR LF each still what it was,
    // although plain holds LFs only.
    QCOMPARE(target.text(), QStringLiteral("[") + dragged + QStringLiteral("]"));

    // Without the program's own type the text is another program's.
    QMimeData foreign;
    // Here the plain text is all there is, so each LF counts as a line break: "a\nb" arrives as
    // "a\r\nb", unlike in the drop above.
    foreign.setText(data->text());
    target.setText(QString());
    target.insertMimeData(&foreign);
    QCOMPARE(target.text(), linebreaks::toCrLf(plain));
}

void TestEditorBox::ownCopyAndPasteKeepALoneLineFeed()
{
    // The box's context menu copies and pastes through the system clipboard.
    EditorBox source;
    const QString text = QStringLiteral("one\ntwo\r\nthree\n");
    source.setText(text);
    source.selectAll();
    source.copy();
    // Other programs see an LF for both kinds of break. The box cannot restore the text from this,
    // so the paste below has to use the exact type that lies beside it on the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree\n"));
    EditorBox target;
    target.paste();
    QCOMPARE(target.text(), text);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(mimetext::exactType));
}

void TestEditorBox::ownLineSeparatorBesideALoneLineFeed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("typed") << QStringLiteral("typed");
    QTest::newRow("inserted") << QStringLiteral("inserted");
    QTest::newRow("pasted") << QStringLiteral("pasted");
}

// Whichever way the U+2028 comes in, the LF before it must stay an LF, in the whole text and in
// the selection, and must still be one after undo and redo.
void TestEditorBox::ownLineSeparatorBesideALoneLineFeed()
{
    QFETCH(QString, how);
    EditorBox box;
    box.setText(QStringLiteral("a\nb"));
    box.setSelStart(2); // right after the lone LF
    const QString separator(QChar(0x2028));
    if (how == QStringLiteral("typed")) {
        // No key stands for this character, so the event carries it as text with an unknown key.
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, separator, Qt::NoModifier);
    } else if (how == QStringLiteral("inserted")) {
        box.setSelText(separator);
    } else {
        QMimeData data;
        data.setText(separator);
        box.insertMimeData(&data);
    }
    QCOMPARE(box.text(), QStringLiteral("a\n\u2028b"));
    box.selectAll();
    QCOMPARE(box.selText(), QStringLiteral("a\n\u2028b"));
    // One undo is enough in all three cases.
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("a\nb"));
    box.redo();
    QCOMPARE(box.text(), QStringLiteral("a\n\u2028b"));
}

void TestEditorBox::menuShortcutsBeatTheBoxsOwnKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z);
    QTest::newRow("Ctrl+C") << int(Qt::Key_C);
    QTest::newRow("Ctrl+A") << int(Qt::Key_A);
    QTest::newRow("Ctrl+T") << int(Qt::Key_T);
    QTest::newRow("Ctrl+P") << int(Qt::Key_P);
}

// Before a shortcut fires, Qt asks the focused widget whether it wants the key itself, and a text
// editor says yes to its own editing keys. The sequences given to setMenuShortcuts() are the ones
// this box must leave to the menu.
void TestEditorBox::menuShortcutsBeatTheBoxsOwnKeys()
{
    QFETCH(int, key);
    QWidget window;
    auto *box = new EditorBox(&window);
    auto *action = new QAction(&window);
    const QKeySequence sequence(QKeyCombination(Qt::ControlModifier, Qt::Key(key)));
    action->setShortcut(sequence);
    window.addAction(action);
    box->setMenuShortcuts({sequence});
    QSignalSpy triggered(action, &QAction::triggered);
    window.show();
    // Shortcuts fire only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    box->setText(QStringLiteral("abc"));
    box->setSelText(QStringLiteral("d")); // an undo step Ctrl+Z must not take back
    QTest::keyClick(box, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    // Had the box taken Ctrl+Z itself, the d would be gone. The empty selection below shows the
    // same for Ctrl+A.
    QCOMPARE(box->text(), QStringLiteral("dabc"));
    QCOMPARE(box->selLength(), 0);

    // A disabled action does not fire, but the key must not fall back to the box either: the d
    // stays, though there is a step to undo.
    action->setEnabled(false);
    QTest::keyClick(box, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(box->text(), QStringLiteral("dabc"));
}

void TestEditorBox::tabsStopEveryEightAverageCharacters()
{
    EditorBox box;
    QFont font = box.font();
    // Doubled after the box was made, so a distance worked out only once, from the first font,
    // would come out wrong.
    font.setPointSize(font.pointSize() * 2);
    box.setFont(font);
    QCOMPARE(box.tabStopDistance(), 8 * QFontMetricsF(font).averageCharWidth());
}

// toCrLf() makes every LF, CR, CR LF and U+2029 a CR LF. toLineFeeds() only shortens a CR LF to an
// LF and leaves a lone CR or a U+2029 alone. Neither touches U+2028.
void TestEditorBox::lineBreakConversions_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("crLf");
    QTest::addColumn<QString>("lineFeeds");
    QTest::newRow("mixed") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a\r\nb\r\nc\r\nd")
                           << QStringLiteral("a\nb\rc\nd");
    // The first CR is a break by itself and the second belongs to the LF, so toCrLf() gives two
    // breaks. toLineFeeds() leaves the first CR and shortens the pair, and the result looks like a
    // CR LF again. A second pass would shorten it once more, so the text must be converted only
    // once.
    QTest::newRow("cr before crlf")
        << QStringLiteral("\r\r\n") << QStringLiteral("\r\n\r\n") << QStringLiteral("\r\n");
    QTest::newRow("separators") << QStringLiteral("a\u2029b\u2028")
                                << QStringLiteral("a\r\nb\u2028")
                                << QStringLiteral("a\u2029b\u2028");
    // Empty lines at the start and a break at the very end must survive, neither merged nor
    // dropped.
    QTest::newRow("breaks at the ends")
        << QStringLiteral("\r\n\r\na\r\n") << QStringLiteral("\r\n\r\na\r\n")
        << QStringLiteral("\n\na\n");
    QTest::newRow("no breaks") << QStringLiteral("abc") << QStringLiteral("abc")
                               << QStringLiteral("abc");
}

void TestEditorBox::lineBreakConversions()
{
    QFETCH(QString, input);
    QFETCH(QString, crLf);
    QFETCH(QString, lineFeeds);
    QCOMPARE(linebreaks::toCrLf(input), crLf);
    QCOMPARE(linebreaks::toLineFeeds(input), lineFeeds);
}

QTEST_MAIN(TestEditorBox)
#include "tst_editorbox.moc"
