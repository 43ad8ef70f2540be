// What one undo step of the editor box holds, and the keys that undo and
// redo inside it while Ctrl+Z belongs to the window's menu.
#include "editor/editorbox.h"
#include "editorsteps.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

namespace
{
// A box in a window whose menu takes Ctrl+Z, as the main window's does.
struct Box {
    // Owns the box and the menu action as its children, so both pointers below hold only as long
    // as the Box does.
    QWidget window;
    EditorBox *view;
    QAction *menuItem;

    explicit Box(const QString &text)
    {
        view = new EditorBox(&window);
        menuItem = new QAction(&window);
        menuItem->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Z));
        window.addAction(menuItem);
        // The "ctrl z stays the menu's" row counts on this: the key leaves the text alone and
        // triggers menuItem instead.
        view->setMenuShortcuts({menuItem->shortcut()});
        window.show();
        (void)QTest::qWaitForWindowActive(&window);
        view->setFocus();
        view->setText(text);
    }
};

} // namespace

class TestEditorUndo : public QObject
{
    Q_OBJECT

private slots:
    void keysUndoWholeRuns_data();
    void keysUndoWholeRuns();
};

// Carets are counted in UTF-16 units, so a CR LF or a surrogate pair takes two. A step's "*3"
// presses its key three times.
void TestEditorUndo::keysUndoWholeRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    QTest::addColumn<int>("menuCommands"); // Ctrl+Z presses that reached the menu

    const QString text = QStringLiteral("abcdef");
    QTest::newRow("a run of backspace")
        << text << 6 << QStringList{"Backspace*3", "Alt+Backspace"} << text << 6 << 0;
    // Undoing Delete leaves the caret after the text it brings back, as in
    // Qt's own text boxes.
    QTest::newRow("a run of delete")
        << text << 0 << QStringList{"Delete*3", "Alt+Backspace"} << text << 3 << 0;
    // The four presses take d, c, the pair and the CR LF, which is six units. One undo brings them
    // all back and the caret returns to 8.
    QTest::newRow("backspace over a line break and a surrogate pair")
        << QStringLiteral("ab\r\n\U0001F600cd") << 8 << QStringList{"Backspace*4", "Alt+Backspace"}
        << QStringLiteral("ab\r\n\U0001F600cd") << 8 << 0;
    // From 1, Delete takes b, the CR LF and c. Undo restores these four units and leaves the caret
    // after them, at 1 + 4 = 5.
    QTest::newRow("delete over a line break")
        << QStringLiteral("ab\r\ncd") << 1 << QStringList{"Delete*3", "Alt+Backspace"}
        << QStringLiteral("ab\r\ncd") << 5 << 0;
    // Two presses leave "abcd" with the caret at 4. Left moves it to 3 and the next press takes c,
    // and that alone is what the undo brings back.
    QTest::newRow("a caret moved elsewhere starts a run")
        << text << 6 << QStringList{"Backspace*2", "Left", "Backspace", "Alt+Backspace"}
        << QStringLiteral("abcd") << 3 << 0;
    // Backspace takes c and leaves the caret at 2, then Delete takes d and e. Undo restores only
    // those two, so c stays out and the caret ends at 2 + 2 = 4.
    QTest::newRow("backspace then delete are two runs")
        << text << 3 << QStringList{"Backspace", "Delete*2", "Alt+Backspace"}
        << QStringLiteral("abdef") << 4 << 0;
    QTest::newRow("typing then backspace are two runs")
        << text << 6 << QStringList{"type xyz", "Backspace*2", "Alt+Backspace"}
        << QStringLiteral("abcdefxyz") << 9 << 0;
    QTest::newRow("a selection's deletion is a step of its own")
        << text << 6 << QStringList{"Shift+Left*2", "Backspace", "Backspace", "Alt+Backspace"}
        << QStringLiteral("abcd") << 4 << 0;
    // Two steps undone, the first done again.
    QTest::newRow("ctrl y redoes")
        << text << 6 << QStringList{"Backspace", "Left", "Backspace", "Alt+Backspace*2", "Ctrl+Y"}
        << QStringLiteral("abcde") << 5 << 0;
    // Redo takes the run of three out again in one press, and the caret goes back to 1, where the
    // run was made.
    QTest::newRow("a run of delete undone and redone")
        << text << 1 << QStringList{"Delete*3", "Alt+Backspace", "Ctrl+Y"} << QStringLiteral("aef")
        << 1 << 0;
    QTest::newRow("ctrl shift z redoes")
        << text << 6
        << QStringList{"Backspace", "Left", "Backspace", "Alt+Backspace*2", "Ctrl+Shift+Z"}
        << QStringLiteral("abcde") << 5 << 0;
    QTest::newRow("ctrl z stays the menu's")
        << text << 6 << QStringList{"Backspace*2", "Ctrl+Z"} << QStringLiteral("abcd") << 4 << 1;
}

void TestEditorUndo::keysUndoWholeRuns()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, steps);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    QFETCH(int, menuCommands);
    Box box(text);
    // Listens before the first step is played, so that no press reaching the menu goes uncounted.
    QSignalSpy menu(box.menuItem, &QAction::triggered);
    box.view->setSelStart(caret);
    for (const QString &step : steps)
        play(*box.view, step, box.view->verticalScrollBar()->pageStep());
    QCOMPARE(box.view->text(), after);
    QCOMPARE(box.view->document().caret(), caretAfter);
    QCOMPARE(menu.count(), menuCommands);
}

QTEST_MAIN(TestEditorUndo)
#include "tst_editorundo.moc"
