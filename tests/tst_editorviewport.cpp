// The rows the box shows, scrolls by and keeps the caret in, measured from
// rows as they are laid out, in fonts of other metrics as well.
#include "editor/editorbox.h"
#include "editor/textviewlayout.h"
#include "editorsteps.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>

namespace
{
constexpr int topMargin = 4;
constexpr int shownRows = 12; // rows wholly inside the box, with a part of one more below

// A box with a font of its own, high enough for `shownRows` rows and half of one more.
struct Box {
    QWidget window;
    EditorBox *view;
    qreal rowHeight;

    Box(const QString &text, const QFont &font, int width = 300)
    {
        view = new EditorBox(&window);
        view->setFont(font);
        rowHeight = laidOutRowHeight(view->font());
        view->setGeometry(0, 0, width, qCeil(topMargin + (shownRows + 0.5) * rowHeight));
        window.resize(width + 20, view->height() + 20);
        view->setText(text);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        view->setFocus();
    }

    // The line whose row is at the top of the box.
    qsizetype topLine() const
    {
        return view->document().lineOf(view->positionAt(QPointF(5, topMargin + 1)));
    }
};

} // namespace

class TestEditorViewport : public QObject
{
    Q_OBJECT

private slots:
    void theCaretsRowStaysWhollyInside_data();
    void theCaretsRowStaysWhollyInside();
    void pagesSkipNothingWhereRowsDifferInHeight();
    void narrowingKeepsTheCaretInView();
    void endHoldsOneRuleOnEveryRowOfALine();
};

void TestEditorViewport::theCaretsRowStaysWhollyInside_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QStringList>("steps");
    // The line at the top afterwards, as lines + pages * the rows wholly shown.
    QTest::addColumn<int>("topLines");
    QTest::addColumn<int>("topPages");
    QTest::addColumn<int>("lines"); // the document's afterwards

    struct Case {
        const char *name;
        QStringList steps;
        int topLines;
        int topPages;
        int lines;
    };
    const Case cases[] = {
        {"ctrl end", {"Ctrl+End"}, 100, -1, 100},
        {"down from the bottom row", {"Down*page"}, 1, 0, 100},
        {"page down skips nothing", {"PgDown"}, 0, 1, 100},
        {"page down twice, page up once", {"PgDown*2", "PgUp"}, 0, 1, 100},
        {"page up from the end", {"Ctrl+End", "PgUp"}, 100, -2, 100},
        {"wheel to the end", {"jump 95", "wheel 60"}, 100, -1, 100},
        {"thumb to the end", {"jump 95", "thumb"}, 100, -1, 100},
        {"typing at the end", {"Ctrl+End", "Return", "type x"}, 101, -1, 101},
        {"jump", {"jump 60"}, 61, -1, 100},
    };
    // The box's own font on this system, and others with other metrics, as
    // a Windows user's gothics have.
    const std::pair<const char *, qreal> fonts[] = {
        {"IPAPGothic", 11.25}, {"IPAGothic", 10.5},       {"DejaVu Sans", 9},
        {"DejaVu Serif", 13},  {"Liberation Sans", 8.25}, {"Droid Sans Fallback", 12},
    };
    for (const auto &[family, size] : fonts) {
        QFont font(QString::fromLatin1(family));
        font.setPointSizeF(size);
        for (const Case &c : cases)
            QTest::addRow("%s %g: %s", family, size, c.name)
                << font << c.steps << c.topLines << c.topPages << c.lines;
    }
}

void TestEditorViewport::theCaretsRowStaysWhollyInside()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, steps);
    QFETCH(int, topLines);
    QFETCH(int, topPages);
    QFETCH(int, lines);
    Box box(numberedLines(100), font);
    EditorBox *view = box.view;
    const QScrollBar *bar = view->verticalScrollBar();
    // Rows not yet shown stand as estimates until the box has counted them,
    // soon after the text is set: the user acts on the counted box.
    QTRY_COMPARE(bar->maximum(), 100 - shownRows);
    for (const QString &step : steps)
        play(*view, step, shownRows);
    QCOMPARE(bar->pageStep(), shownRows);
    const int top = topLines + topPages * shownRows;
    QCOMPARE(box.topLine(), top);
    QTRY_COMPARE(bar->maximum(), lines - shownRows);
    QCOMPARE(bar->value(), top);
    const QRect caret = view->caretRect();
    QVERIFY2(view->viewport()->rect().contains(caret),
             qPrintable(QStringLiteral("caret at %1..%2 in a box %3 high")
                            .arg(caret.top())
                            .arg(caret.bottom())
                            .arg(view->viewport()->height())));
    // At the bottom the last line shows whole.
    if (top == lines - shownRows) {
        const QRect last = view->characterRect(view->document().length());
        QVERIFY(view->viewport()->rect().contains(last));
    }
}

// Lines with a character of a fallback font, here an emoji, are laid out
// higher than the box's font's rows:
// a page down goes on from the first row not shown whole, a page up shows
// the rows above the top, whatever their heights.
void TestEditorViewport::pagesSkipNothingWhereRowsDifferInHeight()
{
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << (i % 7 == 1 ? QStringLiteral("line %1").arg(i)
                             : QStringLiteral("line %1 \U0001F600").arg(i));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(11.25);
    Box box(lines.join(QStringLiteral("\r\n")), font);
    EditorBox *view = box.view;
    const TextDocument &document = view->document();
    const auto lastWholeLine = [&] {
        qsizetype line = box.topLine();
        while (line + 1 < document.lineCount() &&
               view->characterRect(document.lineStart(line + 1)).bottom() <
                   view->viewport()->height())
            ++line;
        return line;
    };
    if (view->characterRect(document.lineStart(1)).height() <= box.rowHeight)
        QSKIP("no fallback font here lays the emoji's rows out higher");
    for (int page = 0; page < 4; ++page) {
        const qsizetype below = lastWholeLine() + 1;
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(box.topLine(), below);
        QVERIFY(view->viewport()->rect().contains(view->caretRect()));
    }
    const qsizetype top = box.topLine();
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(lastWholeLine(), top - 1);
    QVERIFY(view->viewport()->rect().contains(view->caretRect()));
}

// The caret low in a long wrapped line stays in view as the rows grow.
void TestEditorViewport::narrowingKeepsTheCaretInView()
{
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(11.25);
    Box box(QStringLiteral("word ").repeated(2000) + QStringLiteral("\r\nlast"), font, 400);
    EditorBox *view = box.view;
    view->setSelStart(view->document().lineEnd(0) - 2);
    view->ensureCaretVisible();
    for (const int width : {350, 300, 200, 120, 400}) {
        view->resize(width, view->height());
        QVERIFY2(view->viewport()->rect().contains(view->caretRect()),
                 qPrintable(QStringLiteral("at %1 pixels wide").arg(width)));
    }
}

// End stops before the blank a row broke at, on the rows where the line's
// pieces meet too; on the line's last row at the line's end.
void TestEditorViewport::endHoldsOneRuleOnEveryRowOfALine()
{
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(11.25);
    Box box(QStringLiteral("ab ").repeated(3000), font);
    EditorBox *view = box.view;
    const qsizetype lineEnd = view->document().lineEnd(0);
    int rows = 0;
    for (qsizetype start = 0; start < lineEnd; ++rows) {
        const auto [rowStart, rowEnd] = view->rowAt(start);
        QCOMPARE(rowStart, start);
        view->setSelStart(start);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->document().caret(), rowEnd < lineEnd ? rowEnd - 1 : lineEnd);
        QCOMPARE(view->rowAt(view->document().caret()).first, start);
        start = rowEnd;
    }
    QVERIFY(rows > 3000 * 3 / TextViewLayout::pieceLength);
}

QTEST_MAIN(TestEditorViewport)
#include "tst_editorviewport.moc"
