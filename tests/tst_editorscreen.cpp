// What the editor box puts on a real X screen, read back from the screen.
// Runs under Xvfb (run_under_xvfb.sh); the offscreen platform draws nowhere.
#include "editor/editorbox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace
{
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("行 %1").arg(i);
    return lines.join(QStringLiteral("\r\n"));
}

// The box as the X server holds it, the caret's place blanked.
QImage onScreen(EditorBox &box, QRect caret)
{
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    const QPoint at = box.mapToGlobal(QPoint(0, 0));
    QImage image = box.screen()
                       ->grabWindow(0, at.x(), at.y(), box.width(), box.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(caret.translated(box.viewport()->pos()).adjusted(-2, -2, 2, 2), Qt::magenta);
    return image;
}
} // namespace

class TestEditorScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void caretMovesRedrawTheScreen_data();
    void caretMovesRedrawTheScreen();
    void theLastLineIsDrawnAfterCtrlEnd_data();
    void theLastLineIsDrawnAfterCtrlEnd();
    void dragMovesTheSelectionAsOneUndoStep_data();
    void dragMovesTheSelectionAsOneUndoStep();
};

void TestEditorScreen::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs a real X display; run through run_under_xvfb.sh");
    // The caret stays drawn; the images do not depend on the blink.
    QApplication::setCursorFlashTime(0);
}

void TestEditorScreen::caretMovesRedrawTheScreen_data()
{
    QTest::addColumn<bool>("onBottomRow"); // else on the top row's start
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The row at the top after the key, the top being 40 before it: as
    // rows, and pages of the rows the box shows.
    QTest::addColumn<int>("topRows");
    QTest::addColumn<int>("topPages");
    QTest::newRow("Up on the top row") << false << int(Qt::Key_Up) << 0 << 39 << 0;
    QTest::newRow("Left at the top row's start") << false << int(Qt::Key_Left) << 0 << 39 << 0;
    QTest::newRow("PageUp") << false << int(Qt::Key_PageUp) << 0 << 40 << -1;
    QTest::newRow("Ctrl+Home") << false << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Down on the bottom row") << true << int(Qt::Key_Down) << 0 << 41 << 0;
    QTest::newRow("Right at the bottom row's end") << true << int(Qt::Key_Right) << 0 << 41 << 0;
    QTest::newRow("Ctrl+End") << true << int(Qt::Key_End) << int(Qt::ControlModifier) << 100 << -1;
}

// The box scrolled by caret keys shows the same pixels, bar included, as a
// box put at that place by its scroll bar; a click then lands on the line
// the user sees.
void TestEditorScreen::caretMovesRedrawTheScreen()
{
    QFETCH(bool, onBottomRow);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, topRows);
    QFETCH(int, topPages);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *moved = new EditorBox(&window);
    auto *reference = new EditorBox(&window);
    layout->addWidget(moved);
    layout->addWidget(reference);
    window.resize(500, 260);
    const QString text = numberedLines(100);
    moved->setText(text);
    reference->setText(text);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    moved->setFocus();

    // The view scrolled to line 41 at the top, the caret at the start of its
    // top row or the end of its bottom row.
    moved->verticalScrollBar()->setValue(40);
    const int page = moved->verticalScrollBar()->pageStep();
    moved->setSelStart(onBottomRow ? moved->document().lineEnd(40 + page - 1)
                                   : moved->document().lineStart(40));
    QVERIFY(moved->viewport()->rect().contains(moved->caretRect()));
    QTest::keyClick(moved, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const int expectedTop = topRows + topPages * page;
    QVERIFY(moved->viewport()->rect().contains(moved->caretRect()));
    reference->verticalScrollBar()->setValue(expectedTop);
    const QRect caret = moved->caretRect();
    const QImage seen = onScreen(*moved, caret);
    const QImage expected = onScreen(*reference, caret);
    QVERIFY(!seen.isNull());
    if (seen != expected) {
        seen.save(QStringLiteral("/tmp/editorscreen-seen.png"));
        expected.save(QStringLiteral("/tmp/editorscreen-expected.png"));
        QFAIL("the screen does not show the box's rows; see /tmp/editorscreen-*.png");
    }
    QCOMPARE(moved->verticalScrollBar()->value(), expectedTop);

    // A click on the third visible row types into that line.
    const qsizetype third = moved->document().lineStart(expectedTop + 2);
    QTest::mouseClick(moved->viewport(), Qt::LeftButton, Qt::NoModifier,
                      moved->characterRect(third).center());
    QTest::keyClicks(moved, QStringLiteral("Q"));
    QCOMPARE(moved->document().lineText(expectedTop + 2),
             QStringLiteral("Q行 %1").arg(expectedTop + 3));
}

void TestEditorScreen::theLastLineIsDrawnAfterCtrlEnd_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("size");
    // The box's font here, and others whose rows are laid out higher than
    // the font's height by other fractions.
    QTest::newRow("IPAPGothic 11.25") << QStringLiteral("IPAPGothic") << 11.25;
    QTest::newRow("Liberation Sans 8.25") << QStringLiteral("Liberation Sans") << 8.25;
    QTest::newRow("DejaVu Serif 13") << QStringLiteral("DejaVu Serif") << 13.0;
}

// After Ctrl+End the screen shows the last line whole at the bottom, drawn as
// a box holding that line alone draws it.
void TestEditorScreen::theLastLineIsDrawnAfterCtrlEnd()
{
    QFETCH(QString, family);
    QFETCH(qreal, size);
    QFont font(family);
    font.setPointSizeF(size);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *box = new EditorBox(&window);
    auto *alone = new EditorBox(&window);
    layout->addWidget(box);
    layout->addWidget(alone);
    box->setFont(font);
    alone->setFont(font);
    window.resize(500, 260);
    box->setText(numberedLines(200));
    alone->setText(QStringLiteral("行 200"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);

    const QRect caret = box->caretRect();
    const QRect first = box->characterRect(box->document().lineStart(199));
    const QRect row(0, first.top(), box->viewport()->width(), first.height());
    QVERIFY2(box->viewport()->rect().contains(row),
             qPrintable(QStringLiteral("the last row at %1..%2 in a box %3 high")
                            .arg(row.top())
                            .arg(row.bottom())
                            .arg(box->viewport()->height())));
    const QRect aloneRow(0, alone->characterRect(0).top(), row.width(), row.height());
    const QRect aloneCaret(caret.x(), aloneRow.top(), caret.width(), caret.height());
    const QImage seen = onScreen(*box, caret).copy(row.translated(box->viewport()->pos()));
    const QImage expected =
        onScreen(*alone, aloneCaret).copy(aloneRow.translated(alone->viewport()->pos()));
    if (seen != expected) {
        seen.save(QStringLiteral("/tmp/editorscreen-last-seen.png"));
        expected.save(QStringLiteral("/tmp/editorscreen-last-expected.png"));
        QFAIL("the last line is not drawn whole; see /tmp/editorscreen-last-*.png");
    }
}

void TestEditorScreen::dragMovesTheSelectionAsOneUndoStep_data()
{
    QTest::addColumn<int>("dropAt");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("selectedFrom");
    QTest::newRow("after the text") << 11 << QStringLiteral("one  thrtwoee") << 8;
    QTest::newRow("before the text") << 1 << QStringLiteral("otwone  three") << 1;
    QTest::newRow("onto itself") << 6 << QStringLiteral("one two three") << 4;
}

// A real drag, through X, of "two" in "one two three".
void TestEditorScreen::dragMovesTheSelectionAsOneUndoStep()
{
    QFETCH(int, dropAt);
    QFETCH(QString, after);
    QFETCH(int, selectedFrom);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *box = new EditorBox(&window);
    layout->addWidget(box);
    window.resize(400, 200);
    box->setText(QStringLiteral("one two three"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    box->setSelStart(4);
    box->setSelLength(3);

    const QPoint from = box->characterRect(5).center();
    const QPoint to = box->characterRect(dropAt).topLeft() + QPoint(1, 3);
    qsizetype startWhileDragging = -1;
    qsizetype lengthWhileDragging = -1;
    // Runs inside the drag's own event loop.
    QTimer::singleShot(200, box, [&] {
        QTest::mouseMove(box->viewport(), to);
        QTest::qWait(100);
        startWhileDragging = box->selStart();
        lengthWhileDragging = box->selLength();
        QTest::mouseRelease(box->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    });
    QTest::mousePress(box->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(box->viewport(), from + QPoint(QApplication::startDragDistance() + 4, 0));
    QTRY_VERIFY(lengthWhileDragging >= 0);

    QCOMPARE(startWhileDragging, 4);
    QCOMPARE(lengthWhileDragging, 3);
    QTRY_COMPARE(box->text(), after);
    QCOMPARE(box->selStart(), selectedFrom);
    QCOMPARE(box->selText(), QStringLiteral("two"));
    box->undo();
    QCOMPARE(box->text(), QStringLiteral("one two three"));
}

QTEST_MAIN(TestEditorScreen)
#include "tst_editorscreen.moc"
