/*
 * Drives the editor box through key, mouse, wheel, drag, clipboard, input method and accessibility
 * events, and checks the text, selection, scroll bar and character rectangles they leave. Most
 * tests build a Shown, send events to its box or to the box's viewport, and read the result back
 * through the box and its document. The tests of wrapping and row counts use a TextDocument with a
 * TextViewLayout and no widget, and compare the layout's pieces with the same text laid out whole
 * or afresh. There the layout has to hear of each edit through the document's textChanged signal.
 * Positions count UTF-16 units, so a CR LF or a surrogate pair takes two, and many of the expected
 * numbers follow from that.
 */
#include "editor/editorbox.h"
#include "editor/editorboxaccessible.h"
#include "editor/textviewlayout.h"
#include "editorsteps.h"
#include "fakes.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"
#include "platform/clipboard.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtMath>

namespace
{
// A shown view of a fixed size with a font of known metrics.
struct Shown {
    // Parent of the box and of the line edit, which are deleted with it. The view pointer is
    // therefore good only while the Shown lives.
    QWidget window;
    EditorBox *view;

    explicit Shown(const QString &text, QSize size = QSize(400, 300))
    {
        auto *layout = new QVBoxLayout(&window);
        view = new EditorBox(&window);
        // A second widget that can take the focus. Ctrl+Tab has to land on it in
        // tabTypesAndCtrlTabLeaves, and dragFromOutsideKeepsTheSelection parks the focus there.
        auto *after = new QLineEdit(&window);
        after->setObjectName(QStringLiteral("after"));
        layout->addWidget(view);
        layout->addWidget(after);
        window.resize(size);
        view->setText(text);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // The wait above is for the window to be exposed, not active. A test that reads the
        // application's focus widget has to wait for activation itself.
        view->setFocus();
    }
};

// The point is in the viewport's coordinates, so it goes to mouse events sent to the viewport and
// not to the box. It lies inside the character, well away from its neighbours.
QPoint centreOf(const EditorBox &view, qsizetype position)
{
    return view.characterRect(position).center();
}
} // namespace

// Each test builds its own box or layout, so nothing passes from one to the next but the
// clipboard, and the tests that read the clipboard fill it first.
class TestEditorView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enterWithItsBrIsOneUndoStep();
    void keysMoveTheCaret_data();
    void keysMoveTheCaret();
    void sequencesMoveCaretSelectionTextAndView_data();
    void sequencesMoveCaretSelectionTextAndView();
    void scrollRangeCountsWrappedRows_data();
    void scrollRangeCountsWrappedRows();
    void caretNeverStopsInsideACharacter();
    void dragFromOutsideKeepsTheSelection();
    void textKeepsAMarginAtTheTop();
    void longLinesWrapAtTheRightEdge();
    void longLinesWrapAsIfLaidOutWhole_data();
    void longLinesWrapAsIfLaidOutWhole();
    void piecesOfLongLinesFollowEdits();
    void aPairAtTheLastBoundaryLeavesNoEmptyPiece();
    void rowCountsFollowEditsAndWidths_data();
    void rowCountsFollowEditsAndWidths();
    void verticalMovesKeepTheColumn();
    void pagesAndTheEndScrollTheView();
    void wheelScrollsByRows();
    void clicksPlaceAndSelect();
    void clickOnThePartlyShownRowShowsItWhole();
    void selectingOutsideTheBoxScrollsOn_data();
    void selectingOutsideTheBoxScrollsOn();
    void doubleAndTripleClickSelectWordAndLine();
    void middleClickWithoutPrimarySelectionChangesNothing();
    void copyAndPasteAreExact_data();
    void copyAndPasteAreExact();
    void plainTextFromOtherProgramsGetsCrLf();
    void savesEveryCharacterAsItWasTypedOrRead();
    void dropInsertsAtThePoint();
    void tabTypesAndCtrlTabLeaves();
    void insertDoesNotOverwrite();
    void tabsStopEveryEightAverageCharacters();
    void preeditIsShownButNotInTheText();
    void commitReplacesAndIsNotFiltered();
    void inputMethodQueriesDescribeTheCaret();
    void reconversionSelectsFromTheInputMethod();
    void selectionAfterACommitCountsFromWhatWasShown_data();
    void selectionAfterACommitCountsFromWhatWasShown();
    void preeditMovesWithTheTextBeforeIt();
    void contextMenuHasQtsOwnTextsWithoutShortcuts();
    void accessibleTextInterfaceReadsTheText();
};

// Done once, ahead of the tests: accessibleTextInterfaceReadsTheText asks QAccessible for the
// box's interface and expects to get one.
void TestEditorView::initTestCase()
{
    installEditorBoxAccessibility();
}

void TestEditorView::enterWithItsBrIsOneUndoStep()
{
    Shown shown(QStringLiteral("abc"));
    EditorBox *view = shown.view;
    // The handler runs inside the key press, before the line break goes in. Its "<br>" therefore
    // replaces the selected b first and the break lands after it: "abc" becomes "a<br>", CR LF,
    // "c".
    view->setKeyPressHandler([&](int &code) {
        if (code == 13)
            view->setSelText(QStringLiteral("<br>"));
    });
    view->setSelStart(1);
    view->setSelLength(1);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, QStringLiteral("xy"));
    QCOMPARE(view->text(), QStringLiteral("a<br>\r\nxyc"));
    // The first undo takes back the typed "xy" alone. The second takes the break and the handler's
    // "<br>" together and brings back b, selected as it was before Enter.
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("a<br>\r\nc"));
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("abc"));
    QCOMPARE(view->selStart(), 1);
    QCOMPARE(view->selLength(), 1);
}

void TestEditorView::keysMoveTheCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("moved");
    // The first line holds 0 to 6, the CR LF 7 and 8, and "three" starts at 9; the text ends at
    // 14. Without Shift the anchor follows the caret, so both columns hold the same number.
    const QString lines = QStringLiteral("one two\r\nthree");
    QTest::newRow("right steps over crlf") << lines << 7 << int(Qt::Key_Right) << 0 << 9 << 9;
    QTest::newRow("left steps over crlf") << lines << 9 << int(Qt::Key_Left) << 0 << 7 << 7;
    QTest::newRow("right over a lone lf")
        << QStringLiteral("a\nb") << 1 << int(Qt::Key_Right) << 0 << 2 << 2;
    QTest::newRow("right over a surrogate pair")
        << QStringLiteral("a😀b") << 1 << int(Qt::Key_Right) << 0 << 3 << 3;
    // The e and its combining accent are one character of two units, so Left goes from 2 straight
    // to 0 and does not stop at 1.
    QTest::newRow("left over a mark")
        << QStringLiteral("e\u0301x") << 2 << int(Qt::Key_Left) << 0 << 0 << 0;
    QTest::newRow("shift right selects")
        << lines << 0 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 0 << 1;
    QTest::newRow("ctrl right to the next word")
        << lines << 0 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 4 << 4;
    QTest::newRow("ctrl left to this word's start")
        << lines << 6 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 4 << 4;
    // At the end of a line the next word is the next line's first, so the caret crosses the CR LF
    // from 7 to 9.
    QTest::newRow("ctrl right at a line's end")
        << lines << 7 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 9 << 9;
    QTest::newRow("ctrl shift left selects a word")
        << lines << 7 << int(Qt::Key_Left) << int(Qt::ControlModifier | Qt::ShiftModifier) << 7
        << 4;
    QTest::newRow("home") << lines << 12 << int(Qt::Key_Home) << 0 << 9 << 9;
    // End stops in front of the CR, at 7, and not behind the line break.
    QTest::newRow("shift end") << lines << 1 << int(Qt::Key_End) << int(Qt::ShiftModifier) << 1
                               << 7;
    QTest::newRow("ctrl end") << lines << 1 << int(Qt::Key_End) << int(Qt::ControlModifier) << 14
                              << 14;
    QTest::newRow("ctrl home") << lines << 12 << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0
                               << 0;
    // Column 2 of the first line is column 2 of the second: 9 + 2 = 11. The row below goes the
    // same way back.
    QTest::newRow("down") << lines << 2 << int(Qt::Key_Down) << 0 << 11 << 11;
    QTest::newRow("up") << lines << 11 << int(Qt::Key_Up) << 0 << 2 << 2;
}

void TestEditorView::keysMoveTheCaret()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, anchor);
    QFETCH(int, moved);
    // A fixed-pitch font, so that a column down is the same character count.
    Shown shown(text);
    // The font has to be set before the key is sent: Down and Up go by where the caret stands
    // across the row, and the expected numbers count characters.
    shown.view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    shown.view->setSelStart(caret);
    QTest::keyClick(shown.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(shown.view->document().anchor(), anchor);
    QCOMPARE(shown.view->document().caret(), moved);
}

namespace
{
// Where the rows of a line start when the whole line is laid out at once.
QList<qsizetype> rowStartsOfWhole(const QString &line, const QFont &font, qreal width)
{
    // This is the yardstick for the view's own wrapping, so the font, the width and the wrap mode
    // have to be those the view lays out with. Any difference between them moves the row starts.
    QTextLayout whole(line, font);
    QTextOption option;
    // Rows break between words, and inside a word only where it is too long for a row. The data of
    // one long token depends on the second part.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    // Each row needs its width before the next is created, because the width decides where the
    // next one starts. An invalid row means that the text is used up.
    for (QTextLine row = whole.createLine(); row.isValid(); row = whole.createLine())
        row.setLineWidth(width);
    whole.endLayout();
    QList<qsizetype> starts;
    for (int i = 0; i < whole.lineCount(); ++i)
        starts << whole.lineAt(i).textStart();
    return starts;
}

// Where the rows of a line start as the view lays it out piece by piece.
QList<qsizetype> rowStartsOfPieces(TextViewLayout &layout, const TextDocument &document,
                                   qsizetype line)
{
    QList<qsizetype> starts;
    // Starts at the line's first piece. Calling next on the last piece of a line goes on to the
    // following line, which is why the loop also ends when the line number changes.
    Segment segment{line, 0};
    for (;;) {
        const QTextLayout &piece = layout.layout(segment);
        const qsizetype start = layout.segmentStart(segment);
        // A piece counts its rows from its own start. Adding the piece's start and taking off the
        // line's gives places in the line, which is what rowStartsOfWhole returns.
        for (int i = 0; i < piece.lineCount(); ++i)
            starts << start - document.lineStart(line) + piece.lineAt(i).textStart();
        Segment after = segment;
        if (!layout.next(after) || after.line != line)
            break;
        // QCOMPARE leaves its function with a plain return when it fails, which does not compile
        // in a function that returns a list. Inside the lambda a failure is still recorded and the
        // walk goes on.
        [&] {
            // Pieces meet without a gap or an overlap, and the place where two meet belongs to the
            // later one.
            QCOMPARE(layout.segmentEnd(segment), layout.segmentStart(after));
            QCOMPARE(layout.segmentOf(layout.segmentStart(after)), after);
        }();
        segment = after;
    }
    return starts;
}
} // namespace

void TestEditorView::sequencesMoveCaretSelectionTextAndView_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("moved");
    QTest::addColumn<QString>("after"); // empty: the text as it was
    // The scroll bar's value as rows + pages * the rows wholly shown.
    QTest::addColumn<int>("scrollRows");
    QTest::addColumn<int>("scrollPages");

    // "first" is 0 to 4, the CR LF 5 and 6, "second" starts at 7 and the text ends at 13. Shift+Up
    // from 3 therefore reaches 0, and Shift+Down from 9 reaches 13.
    const QString two = QStringLiteral("first\r\nsecond");
    const QString hundred = numberedLines(100); // "line 1" .. "line 100", 6 to 8 units each
    const int end = int(hundred.size());
    QTest::newRow("shift up on the first row selects to the start")
        << two << 3 << QStringList{"Shift+Up"} << 3 << 0 << QString() << 0 << 0;
    QTest::newRow("shift down on the last row selects to the end")
        << two << 9 << QStringList{"Shift+Down"} << 9 << 13 << QString() << 0 << 0;
    QTest::newRow("up on the first row stays")
        << two << 3 << QStringList{"Up"} << 3 << 3 << QString() << 0 << 0;
    QTest::newRow("down on the last row stays")
        << two << 9 << QStringList{"Down"} << 9 << 9 << QString() << 0 << 0;
    QTest::newRow("insert then typing inserts")
        << two << 0 << QStringList{"Ins", "type ab"} << 2 << 2
        << QStringLiteral("abfirst\r\nsecond") << 0 << 0;
    // Ctrl+End leaves the caret at 64. The text fits the box, so neither the wheel nor PgDown has
    // anywhere to go and the bar stays at 0.
    QTest::newRow("the skeleton does not scroll")
        << DocumentSkeleton << 0 << QStringList{"Ctrl+End", "wheel 3", "PgDown"} << 64 << 64
        << QString() << 0 << 0;
    QTest::newRow("ctrl end puts the last row at the bottom")
        << hundred << 0 << QStringList{"Ctrl+End"} << end << end << QString() << 100 << -1;
    QTest::newRow("ctrl home from the end")
        << hundred << 0 << QStringList{"Ctrl+End", "Ctrl+Home"} << 0 << 0 << QString() << 0 << 0;
    // Thirty presses put the caret on row 30, counted from 0. With that row at the bottom, the top
    // one is 30 - page + 1, hence 31 less a page.
    QTest::newRow("down past the bottom row scrolls one row")
        << hundred << 0 << QStringList{"Down*30"} << -1 << -1 << QString() << 31 << -1;
    QTest::newRow("page down scrolls a page")
        << hundred << 0 << QStringList{"PgDown"} << -1 << -1 << QString() << 0 << 1;
    QTest::newRow("page down twice, page up once")
        << hundred << 0 << QStringList{"PgDown*2", "PgUp"} << -1 << -1 << QString() << 0 << 1;
    // Short of a whole page the caret goes to the last or the first line, at
    // its column, in one press.
    const QString twins = QStringLiteral("abcdef\r\nabcdef");
    // The second line starts at 8, so column 3 there is 11. The row after this one makes the same
    // move back, from 11 to 3.
    QTest::newRow("page down in a text shorter than the box keeps the column")
        << twins << 3 << QStringList{"PgDown"} << 11 << 11 << QString() << 0 << 0;
    QTest::newRow("page up in a text shorter than the box keeps the column")
        << twins << 11 << QStringList{"PgUp"} << 3 << 3 << QString() << 0 << 0;
    QTest::newRow("page down on the last page reaches the last line")
        << hundred << 0 << QStringList{"Ctrl+End", "Up*page", "Home", "PgDown"} << end - 8
        << end - 8 << QString() << 100 << -1;
    // A page of Downs moves the view by one row and the caret to row number page. PgUp brings both
    // back, the caret still in column 3.
    QTest::newRow("page up on the first page reaches the first line")
        << hundred << 3 << QStringList{"Down*page", "PgUp"} << 3 << 3 << QString() << 0 << 0;
    QTest::newRow("wheel scrolls three rows, the caret stays")
        << hundred << 0 << QStringList{"wheel 1"} << 0 << 0 << QString() << 3 << 0;
    // Sixty notches of three rows ask for 180, more than a hundred lines have, so the bar stops at
    // its end.
    QTest::newRow("wheel past the end stops at the last page")
        << hundred << 0 << QStringList{"wheel 60"} << 0 << 0 << QString() << 100 << -1;
    // The last of these Ups starts from the top row, row 100 - page, and so moves the view by one:
    // 99 less a page.
    QTest::newRow("up on the top row after ctrl end scrolls up one")
        << hundred << 0 << QStringList{"Ctrl+End", "Up*page"} << -1 << -1 << QString() << 99 << -1;
    QTest::newRow("click and shift click select")
        << two << 0 << QStringList{"click 1", "shift-click 10"} << 1 << 10 << QString() << 0 << 0;
    // The new line break adds two units and one row, so the end of the scroll range moves from 100
    // to 101 less a page.
    QTest::newRow("typing at the end of a full box scrolls it")
        << hundred << 0 << QStringList{"Ctrl+End", "Return"} << end + 2 << end + 2
        << hundred + QStringLiteral("\r\n") << 101 << -1;
}

// Key and mouse sequences and where each leaves the caret, the selection,
// the text and the scroll bar, as the Windows multi-line text box does.
// -1 for the anchor or the caret: wherever the view took it.
void TestEditorView::sequencesMoveCaretSelectionTextAndView()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, steps);
    QFETCH(int, anchor);
    QFETCH(int, moved);
    QFETCH(QString, after);
    QFETCH(int, scrollRows);
    QFETCH(int, scrollPages);
    Shown shown(text);
    EditorBox *view = shown.view;
    view->setSelStart(caret);
    for (const QString &step : steps)
        play(*view, step, view->verticalScrollBar()->pageStep());
    QScrollBar *bar = view->verticalScrollBar();
    const int page = bar->pageStep();
    // A page is the number of rows shown whole below the 4 px margin. A viewport 200 high with
    // rows of 15 gives 196 / 15, cut down to 13.
    QCOMPARE(page, int((view->viewport()->height() - 4) / laidOutRowHeight(view->font())));
    QCOMPARE(bar->value(), scrollRows + scrollPages * page);
    if (anchor >= 0)
        QCOMPARE(view->document().anchor(), anchor);
    if (moved >= 0)
        QCOMPARE(view->document().caret(), moved);
    // An empty "after" column means the text has to be unchanged, so a case that ends with an
    // empty text cannot be written in this table.
    QCOMPARE(view->text(), after.isEmpty() ? text : after);
    // Wherever the view went, the caret is on it.
    if (!steps.first().startsWith(QStringLiteral("wheel")))
        QVERIFY(view->viewport()->rect().contains(view->caretRect()));
}

void TestEditorView::scrollRangeCountsWrappedRows_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("the skeleton fits") << DocumentSkeleton.split(QStringLiteral("\r\n"));
    // 4800 times five characters: one document line that makes the whole scroll range, so counting
    // lines instead of rows would give no range at all.
    QTest::newRow("one line of 24,000 characters")
        << QStringList{QStringLiteral("word ").repeated(4800)};
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs << QStringLiteral("paragraph %1 ").arg(i) +
                          QStringLiteral("text ").repeated(120);
    QTest::newRow("forty wrapped paragraphs") << paragraphs;
    QTest::newRow("a hundred short lines") << numberedLines(100).split(QStringLiteral("\r\n"));
}

// The range is the wrapped rows less a page: none when the text fits, the
// last row at the bottom at its end; an arrow is a row, the groove a page.
void TestEditorView::scrollRangeCountsWrappedRows()
{
    QFETCH(QStringList, lines);
    Shown shown(lines.join(QStringLiteral("\r\n")));
    EditorBox *view = shown.view;
    // Counts the rows apart from the box, by laying out each line whole in the viewport's width
    // less 8 px. A line without text still takes one row, hence the qMax.
    qsizetype rows = 0;
    for (const QString &line : lines)
        rows += qMax<qsizetype>(
            1, rowStartsOfWhole(line, view->font(), view->viewport()->width() - 8).size());
    QScrollBar *bar = view->verticalScrollBar();
    const int page = bar->pageStep();
    // Tried again until it holds, because the box counts the rows it has not shown only after it
    // is up. A text that fits has a range of 0 and not a negative one.
    QTRY_COMPARE(bar->maximum(), int(qMax<qsizetype>(0, rows - page)));
    QCOMPARE(bar->singleStep(), 1);
    // With nothing to scroll, the steps below could not move the bar and their checks would not
    // hold.
    if (bar->maximum() == 0)
        return;
    const qreal rowHeight = laidOutRowHeight(view->font());
    // One and a half rows below the 4 px margin is the middle of the second row. After one step
    // the same text position has to be found at the middle of the first row.
    const qsizetype secondRow = view->positionAt(QPointF(5, 4 + rowHeight * 1.5));
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(bar->value(), 1);
    QCOMPARE(view->positionAt(QPointF(5, 4 + rowHeight / 2)), secondRow);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The bar stands at 1 before the page step, so it goes to 1 + page, or to the end of the range
    // where that comes first.
    QCOMPARE(bar->value(), qMin(1 + page, bar->maximum()));
    bar->setValue(bar->maximum());
    // The document's last character is on the bottom row.
    const QRect last = view->characterRect(view->textLength());
    // The end of the text is shown whole, and the next check leaves less than one row's height
    // free below it. Together they say that it is on the bottom row.
    QVERIFY(view->viewport()->rect().contains(last));
    QVERIFY(last.bottom() + rowHeight > view->viewport()->height());
}

// Every place the caret can stop in a line of characters with marks is
// between two characters: Home, End, clicks and arrows never split one, also
// where the line's pieces meet.
void TestEditorView::caretNeverStopsInsideACharacter()
{
    // Characters of two units from 1 on: every place between two is odd.
    const QString line = u'a' + QString::fromUtf16(u"か\u3099").repeated(1500);
    // The line is one a and then pairs of a kana and its mark, at 1 and 2, 3 and 4 and so on. An
    // even place other than 0 is therefore in front of a mark, inside a character.
    const auto between = [](qsizetype position) { return position == 0 || position % 2 == 1; };
    Shown shown(line);
    EditorBox *view = shown.view;
    // Just past the length of a piece, so that the rows clicked below are near a place where two
    // pieces of the line meet.
    view->setSelStart(TextViewLayout::pieceLength + 1);
    view->ensureCaretVisible();
    const qreal rowHeight = laidOutRowHeight(view->font());
    for (int row = 0; row < view->verticalScrollBar()->pageStep(); ++row) {
        const qreal y = 4 + row * rowHeight + rowHeight / 2;
        // From near the left edge to near the right one, so that clicks fall on different parts of
        // a row. Home, End and Right then each start from where the step before left the caret.
        for (const qreal x : {1.0, 37.0, 150.5, 380.0}) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPointF(x, y).toPoint());
            QVERIFY2(between(view->selStart()), qPrintable(QString::number(view->selStart())));
            QTest::keyClick(view, Qt::Key_Home);
            QVERIFY2(between(view->selStart()), qPrintable(QString::number(view->selStart())));
            QTest::keyClick(view, Qt::Key_End);
            QVERIFY2(between(view->selStart()), qPrintable(QString::number(view->selStart())));
            QTest::keyClick(view, Qt::Key_Right);
            QVERIFY2(between(view->selStart()), qPrintable(QString::number(view->selStart())));
        }
    }
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClicks(view, QStringLiteral("X"));
    QCOMPARE(view->text().remove(u'X'), line); // typed between two characters
}

// A drag from another program shows where the text would go and leaves the
// selection as it is until the drop.
void TestEditorView::dragFromOutsideKeepsTheSelection()
{
    Shown shown(QStringLiteral("one two three"));
    EditorBox *view = shown.view;
    view->setSelStart(4);
    view->setSelLength(3);
    // The window's focus is elsewhere, as when the drag comes from another program.
    shown.window.findChild<QLineEdit *>()->setFocus();
    // The picture without a drop caret. It has to differ while the drag is over the box and be the
    // same again once the drag has left.
    const QImage before = view->viewport()->grab().toImage();
    QMimeData data;
    data.setText(QStringLiteral("X"));
    // Just inside the left edge of the h in "three", so the drop goes in front of it, at 9.
    const QPoint at = view->characterRect(9).topLeft() + QPoint(1, 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(move.isAccepted());
    QCOMPARE(view->selStart(), 4);
    QCOMPARE(view->selLength(), 3);
    const QImage dragging = view->viewport()->grab().toImage();
    QVERIFY(dragging != before); // the drop caret shows
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->viewport(), &leave);
    QCOMPARE(view->selText(), QStringLiteral("two"));
    QCOMPARE(view->viewport()->grab().toImage(), before);
    // Leaving ended the first drag, so a new enter event comes before the drop.
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // The text goes in at the pointer, and "two", which was selected all the while, is not
    // replaced. Afterwards the selection is the dropped text.
    QCOMPARE(view->text(), QStringLiteral("one two tXhree"));
    QCOMPARE(view->selText(), QStringLiteral("X"));
}

// The first row keeps a 4 px margin from the box's top edge, scrolled or not.
void TestEditorView::textKeepsAMarginAtTheTop()
{
    Shown shown(numberedLines(100));
    EditorBox *view = shown.view;
    QCOMPARE(view->characterRect(0).top(), 4);
    view->verticalScrollBar()->setValue(10);
    QCOMPARE(view->characterRect(view->document().lineStart(10)).top(), 4);
    // y = 1 is inside the margin, above any row. Such a point counts as being on the first row
    // shown.
    QCOMPARE(view->positionAt(QPointF(5, 1)), view->document().lineStart(10));
}

void TestEditorView::longLinesWrapAtTheRightEdge()
{
    const QString words = QStringLiteral("word ").repeated(400);
    Shown shown(words + QStringLiteral("\r\nnext"));
    EditorBox *view = shown.view;
    const QRect first = view->characterRect(0);
    // The last unit of the words is a space, which may hang past the right edge when a row ends
    // there. Two back from the end is the d of the last word.
    const QRect last = view->characterRect(words.size() - 2);
    QVERIFY(last.top() > first.bottom()); // on a later row
    QVERIFY(last.right() <= view->viewport()->width());
    // Laid out in pieces, the line still wraps at its words.
    for (int position = 5; position < 5 * 300; position += 5) {
        const QRect word = view->characterRect(position);
        if (word.isNull())
            break;
        QVERIFY2(word.right() <= view->viewport()->width(), qPrintable(QString::number(position)));
    }
    // Wrapping makes rows and never lines: there is still only the one line break.
    QCOMPARE(view->document().lineCount(), 2);
    // Down goes to the next row of the same line.
    view->setSelStart(2);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->document().lineOf(view->selStart()), 0);
    // The rectangles of two rows meet without a gap. A QRect's bottom is its last pixel row, so
    // the next row starts one below it.
    QCOMPARE(view->characterRect(view->selStart()).top(), view->characterRect(0).bottom() + 1);
}

void TestEditorView::longLinesWrapAsIfLaidOutWhole_data()
{
    // Several pieces long, and shorter than the 4096 units past which
    // QTextLayout itself shapes a line in parts.
    QTest::addColumn<QString>("line");
    // 800 times five units is 4000. The other rows come to between 3900 and 4000 units, so they
    // too stay under the limit named above.
    QTest::newRow("words") << QStringLiteral("word ").repeated(800);
    QTest::newRow("one long token") << QStringLiteral("0123456789").repeated(400);
    QTest::newRow("kanji and kana") << QStringLiteral("日本語の文章です。").repeated(440);
    // A mark or a selector after every base: no row may part them.
    QTest::newRow("combining marks") << QString::fromUtf16(u"か\u3099").repeated(2000);
    // The base is one unit and its selector a surrogate pair, three units in all, so two places
    // inside each character would be wrong for a row to start at.
    QTest::newRow("variation selectors") << QString::fromUtf16(u"葛\U000E0100").repeated(1300);
    QTest::newRow("emoji") << QString::fromUtf16(u"\U0001F600 ").repeated(1300);
}

// Rows end only at the right edge, wherever the pieces of the line end.
void TestEditorView::longLinesWrapAsIfLaidOutWhole()
{
    QFETCH(QString, line);
    TextDocument document;
    TextViewLayout layout(document);
    // The long line stands between two short ones, so its pieces start away from the document's
    // start and the walk over them has to stop before "end".
    document.setText(QStringLiteral("short\r\n") + line + QStringLiteral("\r\nend"));
    const QFont font = QApplication::font();
    layout.setFont(font);
    layout.setWidth(300);
    const QList<qsizetype> whole = rowStartsOfWhole(line, font, 300);
    // Makes sure that the font and the width really wrap the line many times; with a few rows the
    // comparison would say little.
    QVERIFY(whole.size() > 20);
    QCOMPARE(rowStartsOfPieces(layout, document, 1), whole);
    // The two added rows are those of "short" and "end".
    QCOMPARE(layout.rowCount(), whole.size() + 2);
    // Every row starts on a character's first unit.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, line);
    // The yardstick itself is checked too: its row starts equal the layout's by now, so a row
    // starting inside a character would be found in both.
    for (const qsizetype start : whole) {
        clusters.setPosition(int(start));
        QVERIFY2(clusters.isAtBoundary(), qPrintable(QString::number(start)));
    }
}

// However the line got its text, its rows are those of the text laid out
// whole: they never depend on the edits before.
void TestEditorView::piecesOfLongLinesFollowEdits()
{
    TextDocument document;
    TextViewLayout layout(document);
    // Connected before the text is set, so that the layout hears of that change as well as of each
    // edit. It keeps pieces from earlier rounds and needs the change to know which are stale.
    connect(&document, &TextDocument::textChanged, this,
            [&](const TextChange &change) { layout.changed(change); });
    const QFont font = QApplication::font();
    layout.setFont(font);
    layout.setWidth(300);
    document.setText(QStringLiteral("short\r\n") + QStringLiteral("0123456789 ").repeated(300) +
                     QStringLiteral("\r\nend"));
    // A fixed seed: a failing round comes out the same on the next run and can be looked at.
    QRandomGenerator random(5);
    // Eight units, counting both halves of the emoji. Most rounds draw from the first four, which
    // include the first half alone. Each ninth round draws from all of them, so marks, lone CRs
    // and LFs, and new lines appear.
    const QString alphabet = QString::fromUtf16(u"ab \U0001F600\u3099\r\n");
    for (int round = 0; round < 300; ++round) {
        // Some pieces laid out, so that a stale one would show.
        for (Segment segment{};;) {
            // About a third of the pieces, so each edit meets a layout in which some pieces are
            // made and others are not.
            if (random.bounded(3) == 0)
                layout.layout(segment);
            if (!layout.next(segment))
                break;
        }
        const qsizetype line = 1 + random.bounded(document.lineCount() - 1);
        const qsizetype start = document.lineStart(line);
        // The upper bound of bounded is left out of its range, so the + 1 lets the edit start at
        // the very end of the line too.
        const qsizetype position = start + random.bounded(document.lineEnd(line) - start + 1);
        // Mostly at most four units, but up to 3000 in each fiftieth round, enough to take whole
        // pieces and line breaks. The text left after the position caps it.
        const qsizetype removed = random.bounded(
            qMin<qsizetype>(document.length() - position, round % 50 == 0 ? 3000 : 4) + 1);
        QString inserted;
        // Mostly up to three units, and up to 1999 in each seventh round, which makes the line
        // grow by several pieces at once or splits it.
        for (int n = random.bounded(round % 7 == 0 ? 2000 : 4); n > 0; --n)
            inserted += alphabet.at(random.bounded(round % 9 == 0 ? alphabet.size() : 4));
        document.replace(document.snapped(position), removed, inserted,
                         TextDocument::EditKind::Action);

        // Goes over all lines after each round, not just the edited one, so an edit that upsets
        // the pieces of a neighbouring line shows as well.
        for (qsizetype each = 0; each < document.lineCount(); ++each) {
            const QList<qsizetype> whole = rowStartsOfWhole(document.lineText(each), font, 300);
            QCOMPARE(rowStartsOfPieces(layout, document, each), whole);
        }
    }
}

void TestEditorView::aPairAtTheLastBoundaryLeavesNoEmptyPiece()
{
    // The pair ends the line just after a piece's length.
    TextDocument document;
    TextViewLayout layout(document);
    // The line is pieceLength + 1 units long, and a cut at pieceLength would fall between the two
    // halves of the pair. The first piece takes the whole pair instead and so reaches the line's
    // end, which leaves nothing for a second.
    document.setText(QString(TextViewLayout::pieceLength - 1, u'a') +
                     QString::fromUtf16(u"\U0001F600"));
    QVERIFY(layout.isLastPiece(Segment{0, 0}));
    QCOMPARE(layout.segmentEnd(Segment{0, 0}), document.lineEnd(0));
    // The end of the line still has to belong to a piece, and the first is the only one there is.
    QCOMPARE(layout.segmentOf(document.lineEnd(0)), (Segment{0, 0}));
}

namespace
{
// Lines of many lengths, a few of them wrapped and one longer than a piece.
QString linesOfManyLengths()
{
    QString text;
    for (int line = 0; line < 3000; ++line) {
        text += QStringLiteral("word ").repeated(line * 37 % 23);
        // 2200 more characters on a single line, so that the counts also have to add up a line
        // made of several pieces.
        if (line == 700)
            text += QStringLiteral("0123456789 ").repeated(200);
        text += QStringLiteral("\r\n");
    }
    return text;
}

void countAll(TextViewLayout &layout)
{
    QElapsedTimer clock;
    clock.start();
    // The layout counts until the given time on the clock and says whether there is more to do.
    // Each call gets a new limit, one second from then, so the loop ends when the counting is
    // done.
    while (layout.countRows(clock, clock.elapsed() + 1000)) {
    }
}

// What the view sums without laying out more, against a view that lays out
// every line afresh: the rows before lines, the line at rows, the rows of all.
void compareWithFresh(TextViewLayout &layout, const TextDocument &document, qreal width)
{
    // Knows nothing of the edits made before, so its rows come from the text alone. A failed
    // comparison leaves only this helper; the test is marked as failed, but its later steps still
    // run.
    TextViewLayout fresh(document);
    fresh.setFont(QApplication::font());
    fresh.setWidth(width);
    std::vector<qsizetype> before;
    qsizetype rows = 0;
    for (qsizetype line = 0; line < document.lineCount(); ++line) {
        before.push_back(rows);
        // Adds up the rows of all pieces of one line; next steps on to the following line after
        // the last of them.
        for (Segment segment{line, 0};;) {
            rows += fresh.layout(segment).lineCount();
            if (!fresh.next(segment) || segment.line != line)
                break;
        }
    }
    QCOMPARE(layout.rowCount(), rows);
    // A sample of the lines, 97 apart. Each one is checked both ways: from the line to its first
    // row, and from that row back to row 0 of the line's first piece.
    for (qsizetype line = 0; line < document.lineCount(); line += 97) {
        QCOMPARE(layout.rowsBefore(Segment{line, 0}), before[std::size_t(line)]);
        QCOMPARE(layout.rowAt(before[std::size_t(line)]), (std::pair{Segment{line, 0}, 0}));
    }
}
} // namespace

void TestEditorView::rowCountsFollowEditsAndWidths_data()
{
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("removedLines");
    QTest::addColumn<QString>("inserted");
    QTest::newRow("enter") << qsizetype(1500) << qsizetype(0) << QStringLiteral("\r\n");
    QTest::newRow("join") << qsizetype(1500) << qsizetype(1) << QString();
    QTest::newRow("paste of many lines")
        << qsizetype(10) << qsizetype(0) << QStringLiteral("word word\r\n").repeated(2500);
    QTest::newRow("many lines removed") << qsizetype(100) << qsizetype(2000) << QString();
    QTest::newRow("lines replaced")
        << qsizetype(650) << qsizetype(80) << QStringLiteral("a\r\nword ").repeated(30);
}

// An edit leaves the counts of the lines it did not touch as they were; a
// new width leaves every count to be made again, and the count ends exact.
void TestEditorView::rowCountsFollowEditsAndWidths()
{
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, removedLines);
    QFETCH(QString, inserted);
    TextDocument document;
    TextViewLayout layout(document);
    connect(&document, &TextDocument::textChanged, this,
            [&](const TextChange &change) { layout.changed(change); });
    layout.setFont(QApplication::font());
    layout.setWidth(300);
    document.setText(linesOfManyLengths());
    countAll(layout);
    // Only when everything has been counted can the check after the edit tell which counts were
    // kept.
    QVERIFY(!layout.hasRowsToCount());

    // With no line removed the edit starts two units before the line's end and replaces those two.
    // Otherwise it starts at the end, so that the removal begins with the line break.
    const qsizetype position = document.lineEnd(line) - (removedLines == 0 ? 2 : 0);
    const qsizetype end = document.lineEnd(line + removedLines);
    document.replace(position, end - position, inserted, TextDocument::EditKind::Action);
    const qsizetype lines = inserted.count(u'\n');
    // Lays out the lines the edit touched: the first one and one more for each line break put in.
    // If nothing is left to count after that, the other lines have kept their counts.
    for (qsizetype each = line; each <= line + lines; ++each)
        layout.layout(Segment{each, 0});
    QVERIFY(!layout.hasRowsToCount());
    compareWithFresh(layout, document, 300);

    // Another width can wrap any line differently, so a count kept from 300 would make the sums
    // wrong. The layout has to ask for counting again before the sums are compared.
    layout.setWidth(230);
    QVERIFY(layout.hasRowsToCount());
    countAll(layout);
    QVERIFY(!layout.hasRowsToCount());
    compareWithFresh(layout, document, 230);
}

void TestEditorView::verticalMovesKeepTheColumn()
{
    Shown shown(QStringLiteral("abcdefgh\r\nab\r\nabcdefgh"));
    EditorBox *view = shown.view;
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setSelStart(6);
    QTest::keyClick(view, Qt::Key_Down);
    // The lines start at 0, 10 and 14. Column 6 is past the end of "ab", so the caret stops at 10
    // + 2 = 12, yet the next Down goes to 14 + 6 = 20: the wanted column outlives the short line.
    QCOMPARE(view->selStart(), 12); // the short line's end
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->selStart(), 20); // back at the column
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(view->document().anchor(), 20);
    QCOMPARE(view->document().caret(), 12);
}

void TestEditorView::pagesAndTheEndScrollTheView()
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("line %1").arg(i);
    Shown shown(lines.join(QStringLiteral("\r\n")));
    EditorBox *view = shown.view;
    QScrollBar *bar = view->verticalScrollBar();
    // The last line goes no higher than the bottom row, once the box has
    // counted the rows it has not shown.
    QTRY_COMPARE(bar->maximum(), 2000 - bar->pageStep());
    // Sent only after the bar's range is final, since the checks below compare the bar with its
    // maximum.
    QTest::keyClick(view, Qt::Key_PageDown);
    const qsizetype line = view->document().lineOf(view->document().caret());
    const int rowsOnAPage = int(view->viewport()->height() / laidOutRowHeight(view->font()));
    // Some rows of leeway on either side, because this count divides the whole height, margin
    // included, and because a page may be counted from the first or the last row shown.
    QVERIFY2(line >= rowsOnAPage - 2 && line <= rowsOnAPage + 1, qPrintable(QString::number(line)));
    QVERIFY(bar->value() > 0);
    QVERIFY(view->viewport()->rect().contains(view->caretRect()));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view->viewport()->rect().contains(view->caretRect()));
    // Far from any row shown so far. The lines do not wrap, so the bar's value is also the number
    // of the line at the top.
    bar->setValue(1000);
    QCOMPARE(view->positionAt(QPointF(5, 2)), view->document().lineStart(1000));
}

void TestEditorView::wheelScrollsByRows()
{
    // One line wrapped over many rows scrolls row by row, inside the line.
    Shown shown(QStringLiteral("word ").repeated(3000));
    EditorBox *view = shown.view;
    const qreal rowHeight = laidOutRowHeight(view->font());
    const int rows = QApplication::wheelScrollLines();
    // One pixel into the row that is to be at the top after the wheel: with three rows a notch,
    // the fourth one. Being above 0, it shows that the single line really is wrapped.
    const qsizetype rowsDown = view->positionAt(QPointF(5, 4 + rows * rowHeight + 1));
    QVERIFY(rowsDown > 0);
    // An angle of 120 is one notch of a usual wheel, and the minus sign turns it towards the end
    // of the text.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(view->positionAt(QPointF(5, 5)), rowsDown);
    QCOMPARE(view->verticalScrollBar()->value(), rows);
}

void TestEditorView::clickOnThePartlyShownRowShowsItWhole()
{
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    Shown shown(lines.join(QStringLiteral("\r\n")));
    EditorBox *view = shown.view;
    QWidget *viewport = view->viewport();
    // A height that leaves the lowest row's lower part below the box.
    const qreal rowHeight = laidOutRowHeight(view->font());
    // Two pixels above the lower edge. It is a function because the height changes while the
    // window grows.
    const auto lowest = [viewport] { return QPoint(20, viewport->height() - 2); };
    // How many pixels of the lowest row lie below the viewport. A row that ends above the edge
    // gives a negative number.
    const auto cutBy = [&] {
        return view->characterRect(view->positionAt(lowest())).bottom() - viewport->height();
    };
    // Grows the window one pixel at a time until at least a third of the lowest row is cut off,
    // whatever the font. Two rows' height of tries is enough to come past such a place, and it
    // keeps the loop from running on.
    for (int grow = 0; grow < 2 * rowHeight && cutBy() < rowHeight / 3; ++grow) {
        shown.window.resize(shown.window.width(), shown.window.height() + 1);
        // Lets the layout give the box its new height before the overhang is measured again.
        QApplication::processEvents();
    }
    QVERIFY(cutBy() >= rowHeight / 3);
    const qsizetype position = view->positionAt(lowest());
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, lowest());
    QCOMPARE(view->selStart(), position);
    // The click both places the caret and moves the view, by just the one row that was cut.
    QCOMPARE(view->verticalScrollBar()->value(), 1);
    QVERIFY(viewport->rect().contains(view->characterRect(position)));
}

void TestEditorView::clicksPlaceAndSelect()
{
    Shown shown(QStringLiteral("alpha beta\r\ngamma"));
    EditorBox *view = shown.view;
    QWidget *viewport = view->viewport();
    // The second line starts at 12, so 13 is in front of its first a. One pixel inside the
    // character's left edge is nearer to that place than to the one after it.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      view->characterRect(13).topLeft() + QPoint(1, 2));
    QCOMPARE(view->selStart(), 13);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier,
                      view->characterRect(2).topLeft() + QPoint(1, 2));
    // Shift+click leaves the anchor where the plain click put it, and the selection runs backwards
    // from 13 to 2.
    QCOMPARE(view->document().anchor(), 13);
    QCOMPARE(view->document().caret(), 2);
    // Dragging selects.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      view->characterRect(0).topLeft() + QPoint(1, 2));
    QTest::mousePress(viewport, Qt::LeftButton, {},
                      view->characterRect(6).topLeft() + QPoint(1, 2));
    // Built by hand so that it says the left button is held during the move. From 6 to 9 the drag
    // covers "bet".
    QMouseEvent move(QEvent::MouseMove, view->characterRect(9).topLeft() + QPoint(1, 2),
                     viewport->mapToGlobal(view->characterRect(9).topLeft() + QPoint(1, 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        view->characterRect(9).topLeft() + QPoint(1, 2));
    QCOMPARE(view->selText(), QStringLiteral("bet"));
}

void TestEditorView::selectingOutsideTheBoxScrollsOn_data()
{
    QTest::addColumn<int>("rowsBelow"); // where the pointer is held, in rows below the box
    QTest::addColumn<int>("rowsEachStep");
    // The step is one row more than the rows between the box and the pointer, so even a pointer
    // just outside keeps the text moving.
    QTest::newRow("just below") << 0 << 1;
    QTest::newRow("two rows below") << 2 << 3;
    QTest::newRow("six rows below") << 6 << 7;
}

// The selection goes on growing while the button is held outside the box,
// the faster the farther the pointer is.
void TestEditorView::selectingOutsideTheBoxScrollsOn()
{
    QFETCH(int, rowsBelow);
    QFETCH(int, rowsEachStep);
    QStringList lines;
    // Enough lines that the first step is not cut short by the end of the text.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1").arg(i);
    Shown shown(lines.join(QStringLiteral("\r\n")));
    EditorBox *view = shown.view;
    QWidget *viewport = view->viewport();
    const int rowHeight = qCeil(laidOutRowHeight(view->font()));
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));
    // The extra pixel puts the pointer safely past the last full row. With rows of 16 px, "two
    // rows below" is 33 px under the box and has to scroll by three.
    const QPoint below(5, viewport->height() + rowsBelow * rowHeight + 1);
    QMouseEvent move(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QScrollBar *bar = view->verticalScrollBar();
    // Read after the move, so that any scrolling done by the move itself is not taken for part of
    // the timed step.
    const int first = bar->value();
    QSignalSpy steps(bar, &QScrollBar::valueChanged);
    QVERIFY(steps.wait());
    QCOMPARE(steps.first().first().toInt() - first, rowsEachStep);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    const int stopped = bar->value();
    // The wait would show a scroll that went on after the button was let go.
    QTest::qWait(200);
    QCOMPARE(bar->value(), stopped);
    QCOMPARE(view->document().anchor(), 0);
    // The caret went along with the view, so the selection reaches from the start of the text to
    // the rows shown last.
    QVERIFY(view->document().lineOf(view->document().caret()) >= stopped);
}

void TestEditorView::doubleAndTripleClickSelectWordAndLine()
{
    Shown shown(QStringLiteral("alpha beta\r\ngamma"));
    EditorBox *view = shown.view;
    QWidget *viewport = view->viewport();
    const QPoint inBeta = centreOf(*view, 7);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, inBeta);
    QCOMPARE(view->selText(), QStringLiteral("beta"));
    // Coming right after the double click and at the same point, this click counts as the third.
    // It selects the whole line together with its line break.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, inBeta);
    QCOMPARE(view->selText(), QStringLiteral("alpha beta\r\n"));
}

void TestEditorView::middleClickWithoutPrimarySelectionChangesNothing()
{
    // Where there is no primary selection, a middle click must not paste the clipboard.
    QVERIFY(!QGuiApplication::clipboard()->supportsSelection());
    // Puts something on the clipboard, so that a paste by mistake would change the text.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    Shown shown(QStringLiteral("abc def"));
    shown.view->setSelStart(1);
    shown.view->setSelLength(2);
    QTest::mouseClick(shown.view->viewport(), Qt::MiddleButton, {}, centreOf(*shown.view, 5));
    QCOMPARE(shown.view->text(), QStringLiteral("abc def"));
    QCOMPARE(shown.view->selStart(), 1);
    QCOMPARE(shown.view->selLength(), 2);
}

void TestEditorView::copyAndPasteAreExact_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("lone lf") << QStringLiteral("a\nb\r\nc");
    QTest::newRow("lone cr") << QStringLiteral("a\rb");
    // Qt's own text documents give these back as line feeds and a plain space, so the box has to
    // keep them by other means.
    QTest::newRow("separators") << QString::fromUtf16(u"x\u2028y\u2029z\u00a0");
    // The first half of a pair without the second is not valid UTF-16. Going through UTF-8 would
    // lose it.
    QTest::newRow("lone surrogate") << QString::fromUtf16(u"p\xd800q", 3);
}

void TestEditorView::copyAndPasteAreExact()
{
    QFETCH(QString, text);
    Shown shown(text);
    EditorBox *view = shown.view;
    view->selectAll();
    view->cut();
    QCOMPARE(view->text(), QString());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // The clipboard gets two forms. The exact one keeps each line end as it is, while the plain
    // one holds no CR LF, so it could not tell the two line ends of "a\nb\r\nc" apart.
    QVERIFY(data->hasFormat(QString::fromLatin1(mimetext::exactType)));
    QVERIFY(!data->text().contains(QStringLiteral("\r\n")));
    view->paste();
    QCOMPARE(view->text(), text);
    // The paste is one step: a single undo empties the box again, and the cut before it stays
    // done.
    view->undo();
    QCOMPARE(view->text(), QString());
}

void TestEditorView::plainTextFromOtherProgramsGetsCrLf()
{
    Shown shown(QStringLiteral("[]"));
    shown.view->setSelStart(1);
    // Plain text says nothing exact about its line ends, so the lone LF and the lone CR both come
    // in as CR LF.
    QGuiApplication::clipboard()->setText(QStringLiteral("a,\nb.\rc"));
    QTest::keyClick(shown.view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(shown.view->text(), QStringLiteral("[a,\r\nb.\r\nc]"));
}

void TestEditorView::savesEveryCharacterAsItWasTypedOrRead()
{
    // A lone LF read from a file goes back as LF, a typed U+2028 as its
    // reference, and a lone LF cut and pasted back is still one.
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("in.htm"));
    const QString saved = dir.filePath(QStringLiteral("out.htm"));
    QFile file(opened);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a\nb\r\nc");
    file.close();
    Shown shown{QString()};
    EditorBox *view = shown.view;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    DocumentFiles files(*view, boxes, dialogs);
    // The answers are used in order: the first path for opening, the second for saving.
    dialogs.answers = {opened, saved};
    files.open();
    // Opening puts a line break in front of what was read, so the places used below are two higher
    // than in the file.
    QCOMPARE(view->text(), QStringLiteral("\r\na\nb\r\nc"));
    view->setSelStart(view->textLength());
    // U+2028 has no key of its own. It comes in as the text of a key press, at the end, where the
    // line before put the caret.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x2028)));
    QApplication::sendEvent(view, &typed);
    // The lone LF stands at 3, after the CR LF and the a, so the cut starts with it and the paste
    // has to bring it back unchanged.
    view->setSelStart(3);
    view->setSelLength(3);
    view->cut();
    view->paste();
    QVERIFY(files.SaveDocumentAs(DocumentFiles::htmFirstFilter));
    QFile written(saved);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // 8232 is 0x2028 in decimal. The typed separator becomes a reference, the lone LF stays bare,
    // and saving ends the file with a CR LF.
    QCOMPARE(written.readAll(), QByteArray("\r\na\nb\r\nc&#8232;\r\n"));
}

void TestEditorView::dropInsertsAtThePoint()
{
    Shown shown(QStringLiteral("one two"));
    EditorBox *view = shown.view;
    QMimeData data;
    data.setText(QStringLiteral("plain"));
    // "a", LF and "b" as UTF-16 with the low byte first. The length has to be given, because the
    // bytes contain zeros. The plain form says something else on purpose, so the result shows
    // which one was taken.
    data.setData(QString::fromLatin1(mimetext::exactType), QByteArray("a\0\n\0b\0", 6));
    const QPoint at = view->characterRect(4).topLeft() + QPoint(1, 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(view->text(), QStringLiteral("one a\nbtwo"));
    QCOMPARE(view->selText(), QStringLiteral("a\nb"));
    // The inserted text goes in one step, although it spans two lines.
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("one two"));
}

void TestEditorView::tabTypesAndCtrlTabLeaves()
{
    Shown shown{QString()};
    // Shown has only waited for the window to be exposed. The application has a focus widget only
    // in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    shown.view->setFocus();
    QTest::keyClick(shown.view, Qt::Key_Tab);
    QCOMPARE(shown.view->text(), QStringLiteral("\t"));
    QVERIFY(shown.view->hasFocus());
    QTest::keyClick(shown.view, Qt::Key_Tab, Qt::ControlModifier);
    // The focus goes to the line edit next to the box, and the text keeps its single tab: Ctrl+Tab
    // types nothing.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("after"));
    QCOMPARE(shown.view->text(), QStringLiteral("\t"));
}

// The Windows text box has no overwrite mode: Insert changes nothing.
void TestEditorView::insertDoesNotOverwrite()
{
    Shown shown(QStringLiteral("abc\r\nd"));
    EditorBox *view = shown.view;
    QTest::keyClick(view, Qt::Key_Insert);
    QTest::keyClicks(view, QStringLiteral("xy"));
    QCOMPARE(view->text(), QStringLiteral("xyabc\r\nd"));
    QTest::keyClick(view, Qt::Key_Insert);
    QTest::keyClicks(view, QStringLiteral("z"));
    QCOMPARE(view->text(), QStringLiteral("xyzabc\r\nd"));
    // The second Insert does not end the run of typing either, so one undo takes x, y and z
    // together.
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("abc\r\nd"));
}

void TestEditorView::tabsStopEveryEightAverageCharacters()
{
    Shown shown(QStringLiteral("\tx\r\ni\tx"));
    EditorBox *view = shown.view;
    // The stops are measured from the start of the row. In the second line the i is narrower than
    // a stop, so the x at 6 lands at the same distance as the x at 1. One pixel is allowed for
    // rounding to whole pixels.
    const qreal stop = 8 * QFontMetricsF(view->font()).averageCharWidth();
    const int left = view->characterRect(0).left();
    QVERIFY(qAbs(view->characterRect(1).left() - left - stop) <= 1);
    QVERIFY(qAbs(view->characterRect(6).left() - left - stop) <= 1);
    QFont font = view->font();
    // A font twice the size has to move the stops with it; stops kept from the old font would fail
    // the last check.
    font.setPointSize(font.pointSize() * 2);
    view->setFont(font);
    const qreal wider = 8 * QFontMetricsF(font).averageCharWidth();
    QVERIFY(qAbs(view->characterRect(1).left() - left - wider) <= 1);
}

void TestEditorView::preeditIsShownButNotInTheText()
{
    Shown shown(QStringLiteral("ab"));
    EditorBox *view = shown.view;
    view->setSelStart(1);
    const QRect before = view->caretRect();
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    // The cursor is after the second of three characters, so its rectangle has to lie between the
    // old caret and the b.
    QInputMethodEvent preedit(QStringLiteral("かんじ"),
                              {{QInputMethodEvent::TextFormat, 0, 3, underline},
                               {QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QApplication::sendEvent(view, &preedit);
    QCOMPARE(view->text(), QStringLiteral("ab"));
    QCOMPARE(view->selStart(), 1);
    // The caret stands inside the preedit, at its cursor, and the b after it moved.
    const QRect inside = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(inside.left() > before.left());
    QVERIFY(view->characterRect(1).left() > inside.left());
    // An event without preedit or commit text ends the composing. The caret is back where it was,
    // and nothing is left to undo because the text never changed.
    QInputMethodEvent cleared;
    QApplication::sendEvent(view, &cleared);
    QCOMPARE(view->caretRect(), before);
    QVERIFY(!view->document().canUndo());
}

void TestEditorView::commitReplacesAndIsNotFiltered()
{
    Shown shown(QStringLiteral("x変換y"));
    EditorBox *view = shown.view;
    int calls = 0;
    // Counts calls only. A commit comes from the input method and not from a key, so the handler
    // must not see its characters, the comma and the < included.
    view->setKeyPressHandler([&](int &) { ++calls; });
    view->setSelStart(3);
    QInputMethodEvent preedit(QStringLiteral("かん"), {});
    QApplication::sendEvent(view, &preedit);
    // Reconversion: the commit replaces the two characters before the caret.
    QInputMethodEvent commit;
    // Starts two units before the caret at 3 and replaces two, so x and y stay. The four new units
    // begin at 1, which leaves the caret at 5.
    commit.setCommitString(QStringLiteral("漢,<．"), -2, 2);
    QApplication::sendEvent(view, &commit);
    QCOMPARE(calls, 0);
    QCOMPARE(view->text(), QStringLiteral("x漢,<．y"));
    QCOMPARE(view->selStart(), 5);
    // Taking out the old characters and putting in the new ones is one step.
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("x変換y"));
}

void TestEditorView::inputMethodQueriesDescribeTheCaret()
{
    Shown shown(QStringLiteral("first\r\nsecond line"));
    EditorBox *view = shown.view;
    // The line starts at 7, so the anchor at 9 and the caret at 13 are 2 and 6 for the input
    // method, which is given the caret's line and not the whole text.
    view->document().setSelection(9, 13);
    QCOMPARE(view->inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(view->inputMethodQuery(Qt::ImSurroundingText).toString(),
             QStringLiteral("second line"));
    QCOMPARE(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);
    QCOMPARE(view->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 2);
    QCOMPARE(view->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("cond"));
    QCOMPARE(view->inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QStringLiteral("second"));
    QCOMPARE(view->inputMethodQuery(Qt::ImTextAfterCursor).toString(), QStringLiteral(" line"));
    QCOMPARE(view->inputMethodQuery(Qt::ImFont).value<QFont>(), view->font());
    QVERIFY(view->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    const QRect caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // caretRect counts from the viewport and the query from the box itself, so the two differ by
    // where the viewport lies in the box.
    QCOMPARE(caret, view->caretRect().translated(view->viewport()->geometry().topLeft()));
    QVERIFY(caret.top() > view->characterRect(0).bottom());
}

void TestEditorView::reconversionSelectsFromTheInputMethod()
{
    Shown shown(QStringLiteral("abc\r\n漢字かな"));
    EditorBox *view = shown.view;
    view->setSelStart(7);
    // The numbers count from the start of the caret's line, which is at 5. 0 and 2 therefore
    // select 5 to 7, the two kanji before the caret.
    QInputMethodEvent select(QString(), {{QInputMethodEvent::Selection, 0, 2, QVariant()}});
    QApplication::sendEvent(view, &select);
    QCOMPARE(view->selText(), QStringLiteral("漢字"));
    QCOMPARE(view->text(), QStringLiteral("abc\r\n漢字かな"));
}

void TestEditorView::selectionAfterACommitCountsFromWhatWasShown_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("caret");
    QTest::newRow("short line") << QStringLiteral("x").repeated(40) << 30;
    // The input method may be shown only a part of a line this long, so places it names need not
    // count from the line's start.
    QTest::newRow("long line, shown from inside it") << QStringLiteral("x").repeated(3000) << 2500;
}

void TestEditorView::selectionAfterACommitCountsFromWhatWasShown()
{
    QFETCH(QString, line);
    QFETCH(int, caret);
    Shown shown(QStringLiteral("first\r\n") + line);
    EditorBox *view = shown.view;
    const int lineStart = 7;
    view->setSelStart(lineStart + caret);
    // The input method places the caret after its commit, counting from the
    // start of the text it was shown before.
    const int shownCaret = view->inputMethodQuery(Qt::ImCursorPosition).toInt();
    // Where in the document the shown text begins: the caret's place less its place in that text.
    // If the short line is shown whole, this is 7 + 30 - 30 = 7.
    const qlonglong shownFrom = lineStart + caret - shownCaret;
    QCOMPARE(view->inputMethodQuery(Qt::ImSurroundingText).toString().left(5),
             view->document().mid(shownFrom, 5));
    // Two past the old caret, which is the end of the two characters committed. It counts from the
    // text shown before the commit, so the answer has to be asked for before the event is sent.
    QInputMethodEvent commit(QString(),
                             {{QInputMethodEvent::Selection, shownCaret + 2, 0, QVariant()}});
    commit.setCommitString(QStringLiteral("漢字"));
    QApplication::sendEvent(view, &commit);
    QCOMPARE(view->document().mid(lineStart + caret, 2), QStringLiteral("漢字"));
    // 7 + 30 + 2 = 39 for the short line and 7 + 2500 + 2 = 2509 for the long one.
    QCOMPARE(view->document().caret(), lineStart + caret + 2);
}

void TestEditorView::preeditMovesWithTheTextBeforeIt()
{
    Shown shown(QStringLiteral("abcdef"));
    EditorBox *view = shown.view;
    view->setSelStart(2);
    QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(view, &preedit);
    // Where the preedit stands, the next character is pushed right by its width.
    const auto gapBefore = [view](qsizetype position) {
        return view->characterRect(position).left() - view->characterRect(position - 1).right();
    };
    const int wide = gapBefore(2);
    // The gap before e is an ordinary one. The four wide characters of the preedit have to push c
    // much farther than that.
    QVERIFY(wide > 3 * gapBefore(4) + 20);
    view->setSelText(QStringLiteral("<b>")); // a snippet button while composing
    QCOMPARE(view->text(), QStringLiteral("ab<b>cdef"));
    // The snippet is three units long and goes in front of the preedit, which moves from 2 to 5
    // and keeps its width. The old place has an ordinary gap again.
    QCOMPARE(gapBefore(5), wide);
    QVERIFY(gapBefore(2) < wide / 2);
    view->undo();
    QCOMPARE(view->text(), QStringLiteral("abcdef"));
    // Undo takes the snippet out from under the preedit, and the preedit goes back to 2 instead of
    // ending.
    QCOMPARE(gapBefore(2), wide);
    QCOMPARE(view->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
             view->characterRect(2).left());
}

// Qt's own words, with no shortcut texts: Ctrl+Z and others do other
// things in this program, and the Windows text box's menu shows none. The
// two that Qt gives no access letter have the Windows box's words.
void TestEditorView::contextMenuHasQtsOwnTextsWithoutShortcuts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("qtbase_ja"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // Installed before either menu is made, because the texts are looked up when the menu is
    // built.
    QCoreApplication::installTranslator(&translator);
    Shown shown(QStringLiteral("abc"));
    shown.view->setSelStart(1);
    shown.view->setSelLength(1);
    QPlainTextEdit qts;
    qts.setPlainText(QStringLiteral("abc"));
    qts.selectAll();
    // The caller owns a menu made this way, so both are held until the end of the test.
    std::unique_ptr<QMenu> ours(shown.view->createStandardContextMenu());
    std::unique_ptr<QMenu> reference(qts.createStandardContextMenu());
    const auto texts = [](QMenu *menu, bool withShortcuts) {
        QStringList list;
        // Qt puts the shortcut behind a tab in an action's text, and the part before it is kept.
        // Separators give an empty text, so the comparison also covers where they stand.
        for (QAction *action : menu->actions())
            list << (withShortcuts ? action->text() : action->text().section(u'\t', 0, 0));
        return list;
    };
    QStringList expected = texts(reference.get(), false);
    // The two entries whose words differ from Qt's. The others have to match Qt's menu word for
    // word and in the same order.
    expected.replace(expected.indexOf(QStringLiteral("削除")), QStringLiteral("削除(&D)"));
    expected.replace(expected.indexOf(QStringLiteral("すべてを選択")),
                     QStringLiteral("すべて選択(&A)"));
    QCOMPARE(texts(ours.get(), true), expected);
    QCOMPARE(texts(ours.get(), true).first(), QStringLiteral("元に戻す(&U)"));
    for (const QString &text : texts(ours.get(), true))
        QVERIFY2(!text.contains(u'\t') && !text.contains(QStringLiteral("Ctrl")), qPrintable(text));
    // Takes the Japanese texts out again, so that later tests run without them.
    QCoreApplication::removeTranslator(&translator);
}

void TestEditorView::accessibleTextInterfaceReadsTheText()
{
    Shown shown(QStringLiteral("ab\r\ncd"));
    EditorBox *view = shown.view;
    // Anchor before b and caret before d. The CR LF is two units in the document and one to the
    // reader, so the places after it are one lower there: the caret at 5 reads as 4, and the
    // anchor stays 1.
    view->document().setSelection(1, 5);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().multiLine);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    // A reader gets LF line ends: the CR LF is one character to it.
    QCOMPARE(text->characterCount(), 5);
    QCOMPARE(text->text(0, 5), QStringLiteral("ab\ncd"));
    QCOMPARE(text->cursorPosition(), 4);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    // The reader's character 3 is c, which is at 4 in the document. Its rectangle is in screen
    // coordinates, unlike the box's own.
    const QRect c = text->characterRect(3);
    QCOMPARE(c.topLeft(), view->viewport()->mapToGlobal(view->characterRect(4).topLeft()));
    QCOMPARE(text->offsetAtPoint(c.center()), 3);
    // The way back: 3 is past the line break and becomes 4, while 2 is in front of it and stays 2.
    text->setCursorPosition(3);
    QCOMPARE(view->selStart(), 4);
    text->setCursorPosition(2);
    QCOMPARE(view->selStart(), 2);
    accessible->editableTextInterface()->insertText(0, QStringLiteral("x"));
    QCOMPARE(view->text(), QStringLiteral("xab\r\ncd"));
}

QTEST_MAIN(TestEditorView)
#include "tst_editorview.moc"
