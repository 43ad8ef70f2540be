// What a screen reader hears from the editor box and what it gets when it
// asks. Run by run_with_atspi.sh, so that Qt's accessibility is on as it is
// with a reader running; the events are caught before they go on the bus.
#include "editor/editorbox.h"
#include "editor/editorboxaccessible.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

namespace
{
// One caught event, copied out because the handler may use the event itself only during the call.
// A field that the type does not carry keeps its default: a caret move sets only position, a
// selection sets position and end but no text.
struct Heard {
    QAccessible::Event type;
    int position = -1;
    QString removed;
    QString inserted;
    int end = -1; // of a selection
};

// Global because installUpdateHandler() takes a plain function, which has nowhere to keep state.
// Nothing empties it between tests, so a test that compares it must clear it after its own set-up
// and right before the step it looks at.
QList<Heard> heard;

void listen(QAccessibleEvent *event)
{
    // Other widgets, such as the window, may raise events too, and these would upset the exact
    // lists. The cast also gives null for an event that has no object, so such events drop out
    // here as well.
    if (!qobject_cast<EditorBox *>(event->object()))
        return;
    Heard h{event->type()};
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        h.position = e->changePosition();
        h.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        h.position = e->changePosition();
        h.removed = e->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        h.position = e->changePosition();
        h.removed = e->textRemoved();
        h.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        h.position = e->selectionStart();
        h.end = e->selectionEnd();
        break;
    }
    case QAccessible::TextCaretMoved:
        h.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    // Focus, show and the like leave before the append, so heard holds just the types named above.
    // describe() relies on that.
    default:
        return;
    }
    heard.append(h);
}

// Turns each event into one string, so that a single list comparison checks kind, order, offsets
// and text together. Without withCaret the caret moves are left out, and a test of edits need not
// spell them out.
QStringList describe(const QList<Heard> &events, bool withCaret)
{
    QStringList out;
    for (const Heard &h : events) {
        switch (h.type) {
        case QAccessible::TextInserted:
            out << QStringLiteral("insert %1 %2").arg(h.position).arg(h.inserted);
            break;
        case QAccessible::TextRemoved:
            out << QStringLiteral("delete %1 %2").arg(h.position).arg(h.removed);
            break;
        case QAccessible::TextUpdated:
            // Both texts go into one arg() call, which fills the places in one pass. With two
            // calls, a removed text holding "%1" would be taken for a place to fill.
            out << QStringLiteral("replace %1 %2 %3").arg(h.position).arg(h.removed, h.inserted);
            break;
        case QAccessible::TextSelectionChanged:
            out << QStringLiteral("selection %1 %2").arg(h.position).arg(h.end);
            break;
        // listen() lets no type through but the four above and the caret move, so this is a caret
        // move.
        default:
            if (withCaret)
                out << QStringLiteral("caret %1").arg(h.position);
        }
    }
    return out;
}

// A window with one box in it, shown and focused. The box is a child of the window and is deleted
// with it, so view and the interface from text() are good only while the Shown lives.
struct Shown {
    QWidget window;
    EditorBox *view;

    explicit Shown(const QString &text, int width = 400)
    {
        auto *layout = new QVBoxLayout(&window);
        view = new EditorBox(&window);
        layout->addWidget(view);
        // The width decides where rows wrap: linesAreWrappedRowsWithoutTheirBreak() expects 21 to
        // 199 characters in a row at the default of 400.
        window.resize(width, 300);
        view->setText(text);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        view->setFocus();
    }

    // Qt's accessibility cache owns the interface. Callers must not delete it.
    QAccessibleTextInterface *text() const
    {
        return QAccessible::queryAccessibleInterface(view)->textInterface();
    }
};
} // namespace

class TestEditorAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void editsAreHeardWithTheirText_data();
    void editsAreHeardWithTheirText();
    void selectionChangesAreHeard();
    void linesAreWrappedRowsWithoutTheirBreak();
    void linesBeforeAndAfter();
    void wordsFollowTheBoxsWordRule();
    void attributesCoverTheText();
    void theValueIsNotCopiedForEachQuestion();
};

// Runs once before the tests. If a check fails here, Qt Test runs none of them, so a missing bus
// gives one clear message and not a row of empty event lists.
void TestEditorAccessible::initTestCase()
{
    // The bridge turns accessibility on once the AT-SPI bus answers.
    QElapsedTimer timer;
    timer.start();
    // The answer comes through the event loop, so the wait has to be qWait(), which runs it; a
    // plain sleep would never see isActive() change. It gives up after about five seconds.
    while (!QAccessible::isActive() && timer.elapsed() < 5000)
        QTest::qWait(20);
    QVERIFY2(QAccessible::isActive(), "no AT-SPI bus: run through run_with_atspi.sh");
    // Both are in place before any test makes a box. From here on the handler gets the events in
    // place of the platform's bridge, for the rest of the run.
    installEditorBoxAccessibility();
    QAccessible::installUpdateHandler(listen);
}

// anchor and caret are positions in the document, where a CR LF takes two units, while the offsets
// in expected are a reader's, where it takes one.
void TestEditorAccessible::editsAreHeardWithTheirText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys"); // one key, or characters typed
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("backspace") << QStringLiteral("abc") << 3 << 3 << QStringLiteral("Backspace")
                               << QStringList{"delete 2 c"};
    // Position 4 is right after the CR LF. One Backspace takes both units, and the reader hears a
    // single LF go at offset 2.
    QTest::newRow("backspace over a line break")
        << QStringLiteral("ab\r\ncd") << 4 << 4 << QStringLiteral("Backspace")
        << QStringList{"delete 2 \n"};
    QTest::newRow("delete") << QStringLiteral("abc") << 0 << 0 << QStringLiteral("Delete")
                            << QStringList{"delete 0 a"};
    // The anchor lies after the caret here. The removal is still reported from the lower end, 1,
    // and the selection that is left is empty at that same place.
    QTest::newRow("delete a selection")
        << QStringLiteral("abcd") << 3 << 1 << QStringLiteral("Delete")
        << QStringList{"delete 1 bc", "selection 1 1"};
    // One replace event, not a delete and an insert. The X lands at 1, so the caret and the now
    // empty selection are at 2.
    QTest::newRow("typing over a selection")
        << QStringLiteral("abcd") << 1 << 3 << QStringLiteral("X")
        << QStringList{"replace 1 bc X", "selection 2 2"};
    QTest::newRow("typing") << QStringLiteral("abcd") << 4 << 4 << QStringLiteral("xy")
                            << QStringList{"insert 4 x", "insert 5 y"};
    // Offsets count a CR LF as the one LF a reader reads.
    QTest::newRow("typing after a line break") << QStringLiteral("ab\r\ncd\r\n") << 6 << 6
                                               << QStringLiteral("x") << QStringList{"insert 5 x"};
    // Units 1 to 5 are b, CR, LF and c, four in the document but three for the reader.
    QTest::newRow("a selection over a line break")
        << QStringLiteral("ab\r\ncd") << 1 << 5 << QStringLiteral("Delete")
        << QStringList{"delete 1 b\nc", "selection 1 1"};
}

void TestEditorAccessible::editsAreHeardWithTheirText()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QStringList, expected);
    Shown shown(text);
    shown.view->document().setSelection(anchor, caret);
    // Loading the text and setting the selection may raise events of their own, so the list is
    // emptied only now.
    heard.clear();
    if (keys == QLatin1String("Backspace"))
        QTest::keyClick(shown.view, Qt::Key_Backspace);
    else if (keys == QLatin1String("Delete"))
        QTest::keyClick(shown.view, Qt::Key_Delete);
    else
        QTest::keyClicks(shown.view, keys);
    QCOMPARE(describe(heard, false), expected);
}

// The caret goes 0, 1, 2, then by word to 4, the start of "two". Left drops the selection 1 to 4
// and puts the caret at its start, 1, and the empty selection is announced so that the reader
// knows it has gone. Select All ends with the caret at 7. In each step the caret move comes before
// the selection.
void TestEditorAccessible::selectionChangesAreHeard()
{
    Shown shown(QStringLiteral("one two"));
    heard.clear();
    QTest::keyClick(shown.view, Qt::Key_Right);
    QTest::keyClick(shown.view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(shown.view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(shown.view, Qt::Key_Left);
    shown.view->selectAll();
    // A caret move with no selection before or after is a caret move alone.
    QCOMPARE(describe(heard, true),
             (QStringList{"caret 1", "caret 2", "selection 1 2", "caret 4", "selection 1 4",
                          "caret 1", "selection 1 1", "caret 7", "selection 0 7"}));
}

void TestEditorAccessible::linesAreWrappedRowsWithoutTheirBreak()
{
    // 2000 characters without a break, far too wide for one row of the window.
    const QString paragraph = QStringLiteral("word ").repeated(400);
    Shown shown(QStringLiteral("first\r\n") + paragraph + QStringLiteral("\r\nlast"));
    QAccessibleTextInterface *text = shown.text();
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(2, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("first"));
    QCOMPARE(std::pair(start, end), std::pair(0, 5));
    // The row of the long paragraph that is on screen, not the paragraph;
    // the CR LF before it is one character.
    const int inRow = 6 + 12;
    const QString row = text->textAtOffset(inRow, QAccessible::LineBoundary, &start, &end);
    // "first" and its break take offsets 0 to 5, so the paragraph and its first row begin at 6.
    QCOMPARE(start, 6);
    // Wide bounds, since the exact wrap depends on the font. They still rule out the whole
    // paragraph and a single word.
    QVERIFY2(end > 6 + 20 && end < 6 + 200, qPrintable(QString::number(end)));
    QCOMPARE(row, paragraph.left(end - 6));
    // The row ends where the next one begins on screen.
    const QRect last = text->characterRect(end - 1);
    const QRect next = text->characterRect(end);
    // The last character of the row is level with its first and the one at end is lower, so no
    // character is lost between two rows.
    QCOMPARE(last.top(), text->characterRect(6).top());
    QVERIFY(next.top() > last.top());
    QCOMPARE(text->textAtOffset(8, QAccessible::ParagraphBoundary, &start, &end), paragraph);
    // The offset after the last character is where the caret stands at the end of the text, and it
    // still belongs to the last row.
    QCOMPARE(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end),
             QStringLiteral("last"));
}

// The rows are 0 to 2, 3 to 3 and 4 to 6. The empty middle row and a row that does not exist both
// give an empty string; only the offsets tell them apart, 3 and 3 against -1 and -1.
void TestEditorAccessible::linesBeforeAndAfter()
{
    Shown shown(QStringLiteral("ab\r\n\r\ncd"));
    QAccessibleTextInterface *text = shown.text();
    int start = -1;
    int end = -1;
    // As a reader counts it: "ab\n\ncd".
    QCOMPARE(text->textAfterOffset(1, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(3, 3));
    QCOMPARE(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("cd"));
    QCOMPARE(std::pair(start, end), std::pair(4, 6));
    QCOMPARE(text->textBeforeOffset(4, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(3, 3));
    QCOMPARE(text->textBeforeOffset(3, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("ab"));
    QCOMPARE(text->textBeforeOffset(1, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(-1, -1));
    QCOMPARE(text->textAfterOffset(5, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(std::pair(start, end), std::pair(-1, -1));
    // Asked by character, the break is read out, although the line answers leave it out.
    QCOMPARE(text->textAtOffset(2, QAccessible::CharBoundary, &start, &end), QStringLiteral("\n"));
    QCOMPARE(std::pair(start, end), std::pair(2, 3));
}

// Kanji, kana, spaces and the letters of a tag are separate words. The kanji run is at 4 to 7, the
// kana after it at 7, the space at 3, and offset 9 is the b between the angle brackets.
void TestEditorAccessible::wordsFollowTheBoxsWordRule()
{
    Shown shown(QStringLiteral("これは 日本語の<b>本</b>"));
    QAccessibleTextInterface *text = shown.text();
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(5, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("日本語"));
    QCOMPARE(std::pair(start, end), std::pair(4, 7));
    QCOMPARE(text->textAfterOffset(5, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("の"));
    QCOMPARE(text->textBeforeOffset(4, QAccessible::WordBoundary, &start, &end),
             QStringLiteral(" "));
    QCOMPARE(text->textAtOffset(9, QAccessible::WordBoundary, &start, &end), QStringLiteral("b"));
}

// The box has one font throughout, so asking about any offset, here 5, gives a single run over the
// whole text: 3 + 1 + 3 = 7.
void TestEditorAccessible::attributesCoverTheText()
{
    Shown shown(QStringLiteral("abc\r\ndef"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(11.25);
    shown.view->setFont(font);
    int start = -1;
    int end = -1;
    const QString attributes = shown.text()->attributes(5, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(0, 7)); // the CR LF as one
    QVERIFY2(attributes.contains(QStringLiteral("font-family:\"IPAPGothic\";")),
             qPrintable(attributes));
    // The 11.25 points set above are reported as whole points.
    QVERIFY2(attributes.contains(QStringLiteral("font-size:11pt;")), qPrintable(attributes));
    QVERIFY2(attributes.contains(QStringLiteral("color:rgb(")), qPrintable(attributes));
}

// QString shares its buffer between copies, so equal data pointers mean that the second answer was
// not built again. first must stay alive until then: were it freed, a new copy could land at the
// same address and the check would pass wrongly.
void TestEditorAccessible::theValueIsNotCopiedForEachQuestion()
{
    Shown shown(QStringLiteral("abc"));
    // After an edit the text has a gap inside: reading it whole is a copy.
    QTest::keyClicks(shown.view, QStringLiteral("x"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown.view);
    const QString first = accessible->text(QAccessible::Value);
    const QString second = accessible->text(QAccessible::Value);
    QCOMPARE(second, QStringLiteral("xabc"));
    QCOMPARE(second.constData(), first.constData());
    // The kept value must not outlive an edit. The caret is after the x, so the y goes in at 1.
    QTest::keyClicks(shown.view, QStringLiteral("y"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("xyabc"));
}

// Makes the QApplication that widgets need. The class is declared in a .cpp, so its moc output has
// to be included below.
QTEST_MAIN(TestEditorAccessible)
#include "tst_editoraccessible.moc"
