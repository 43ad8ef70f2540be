// What the editor box puts on a real X screen, read back from the screen.
// Runs under Xvfb (run_under_xvfb.sh); the offscreen platform draws nowhere.
#include "platform/editorbox.h"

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
    void caretMovesUpRedrawTheScreen_data();
    void caretMovesUpRedrawTheScreen();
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

void TestEditorScreen::caretMovesUpRedrawTheScreen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("top"); // the row at the top after the key; -1: a page up
    QTest::newRow("Up on the top row") << int(Qt::Key_Up) << int(Qt::NoModifier) << 39;
    QTest::newRow("Left at the top row's start") << int(Qt::Key_Left) << int(Qt::NoModifier) << 39;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << -1;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0;
}

// The box scrolled by caret keys shows the same pixels, bar included, as a
// box put at that place by its scroll bar; a click then lands on the line
// the user sees.
void TestEditorScreen::caretMovesUpRedrawTheScreen()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, top);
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

    // The view scrolled to line 41 at the top, the caret at its start.
    moved->verticalScrollBar()->setValue(40);
    moved->setSelStart(moved->document().lineStart(40));
    QVERIFY(moved->viewport()->rect().contains(moved->caretRect()));
    QTest::keyClick(moved, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const int expectedTop = top >= 0 ? top : moved->verticalScrollBar()->value();
    QVERIFY(moved->viewport()->rect().contains(moved->caretRect()));
    QCOMPARE(moved->verticalScrollBar()->value(), expectedTop);
    QVERIFY(expectedTop < 40);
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

    // A click on the third visible row types into that line.
    const qsizetype third = moved->document().lineStart(expectedTop + 2);
    QTest::mouseClick(moved->viewport(), Qt::LeftButton, Qt::NoModifier,
                      moved->characterRect(third).center());
    QTest::keyClicks(moved, QStringLiteral("Q"));
    QCOMPARE(moved->document().lineText(expectedTop + 2),
             QStringLiteral("Q行 %1").arg(expectedTop + 3));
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
