/*
 * Drives the main window through menu actions, key presses and button clicks, then reads the
 * editor, the dialog's status and the message boxes the fixture has recorded. A search ends
 * asynchronously, so most tests start it through `searched`, or through `click` on top of that,
 * and look at the result only after searchFinished. Two tests start one with a bare mouse click
 * instead, in order to act while it is under way. Each test builds its own Form1Fixture, so text,
 * undo steps and recorded boxes do not carry over. Widgets and actions are looked up by object
 * name, so a renamed one shows up when the tests run, not when they are built.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/finddialog.h"
#include "editor/editorbox.h"
#include "form1fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// The find and replace commands as the user meets them: the Edit menu, its
// keys in the editor, and the dialog's buttons.
namespace
{
// Gives null when no action has that name; the callers trigger the result at once, so the name has
// to match the form's.
QAction *action(Form1 &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// The child has to match in both type and name. A null dialog gives null rather than a crash
// inside the lookup.
template <class Widget> Widget *part(FindDialog *dialog, const char *name)
{
    return dialog ? dialog->findChild<Widget *>(QString::fromLatin1(name)) : nullptr;
}

// Each search ends on the window's thread after it has run on its own.
bool searched(FindDialog *dialog, const std::function<void()> &start)
{
    // The spy has to exist before `start` runs, or a search that ends within the call would be
    // missed. For the same reason the count is looked at before waiting: wait() answers only to a
    // signal that arrives after it was called.
    QSignalSpy finished(dialog, &FindDialog::searchFinished);
    start();
    return (!finished.isEmpty() || finished.wait(20000)) && !dialog->isSearching();
}

void click(FindDialog *dialog, const char *name)
{
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but the
    // calling test function goes on to its next line.
    QVERIFY(searched(dialog,
                     [&] { QTest::mouseClick(part<QPushButton>(dialog, name), Qt::LeftButton); }));
}

void showActive(Form1 &window)
{
    window.show();
    // Shortcuts of menu actions fire only in the active window, so this wait has to come before
    // any key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Lines "line 0" to "line 1999", the word "needle" on line 1500 only.
QString longText()
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << (i == 1500 ? QStringLiteral("the needle here") : QStringLiteral("line %1").arg(i));
    return lines.join(QStringLiteral("\r\n"));
}

// "(a|aa)*b" takes half a minute over it.
QString runsOfA()
{
    // A run of 28 letters can be split into ones and twos in 514229 ways, and since a "c" follows
    // instead of a "b", a backtracking matcher has them all to try before it gives up at the run's
    // start. The "b" at the very end is the only match.
    return (QString(28, u'a') + QStringLiteral("c\r\n")).repeated(3000) + u'b';
}

// The dialog for replacing, with a regular expression.
FindDialog *replaceDialog(Form1 &window, const QString &pattern, const QString &replacement)
{
    // Opening through the Replace command matters beyond the extra field: the boxes shown later
    // are titled 置換 whichever button started the search.
    action(window, "mnuEditReplace")->trigger();
    FindDialog *dialog = window.dialogs().findDialog();
    part<QLineEdit>(dialog, "findText")->setText(pattern);
    part<QLineEdit>(dialog, "replaceText")->setText(replacement);
    part<QCheckBox>(dialog, "regularExpression")->setChecked(true);
    return dialog;
}
} // namespace

class TestFindDialog : public QObject
{
    Q_OBJECT

private slots:
    void editMenuKeysOpenTheDialogFromTheEditor_data();
    void editMenuKeysOpenTheDialogFromTheEditor();
    void dialogStartsWithASelectionOfOneLine_data();
    void dialogStartsWithASelectionOfOneLine();
    void findSelectsTheMatchAndScrollsToIt();
    void f3AndShiftF3FindAgainFromTheEditor();
    void wrapIsNoticedAndNotFoundNamesTheText();
    void optionsStayWhileTheProgramRuns();
    void invalidRegularExpressionGetsABox();
    void replaceReplacesTheMatchAndFindsTheNext();
    void replaceAllSaysHowManyAndUndoesInOneStep();
    void searchPastTheLimitsGetsABoxAndChangesNothing_data();
    void searchPastTheLimitsGetsABoxAndChangesNothing();
    void longSearchStopsOnEscOrTheStopButton_data();
    void longSearchStopsOnEscOrTheStopButton();
    void textChangedDuringASearchIsSearchedAgain();
};

// The keys are kept as int and cast back to Qt::Key in the test, which adds Ctrl. The two rows
// open the same dialog type in its two modes, told apart by the title and by whether the replace
// widgets show.
void TestFindDialog::editMenuKeysOpenTheDialogFromTheEditor_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("replacing");
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << QStringLiteral("検索") << false;
    QTest::newRow("Ctrl+H") << int(Qt::Key_H) << QStringLiteral("置換") << true;
}

void TestFindDialog::editMenuKeysOpenTheDialogFromTheEditor()
{
    QFETCH(int, key);
    QFETCH(QString, title);
    QFETCH(bool, replacing);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    const QString before = editor->text();
    QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
    FindDialog *dialog = f.window->dialogs().findDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The editor has to stay usable beside the open dialog; the long search test types into it
    // while the dialog is up.
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(part<QLineEdit>(dialog, "replaceText")->isVisible(), replacing);
    QCOMPARE(part<QPushButton>(dialog, "replaceAllButton")->isVisible(), replacing);
    // The box did not take the key for itself.
    QCOMPARE(editor->text(), before);
}

void TestFindDialog::dialogStartsWithASelectionOfOneLine_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("pattern");
    // "<html>\r\n<head>..."
    QTest::newRow("within a line") << 1 << 4 << QStringLiteral("html");
    // The six characters end just before the line break, so the selection still lies within one
    // line.
    QTest::newRow("a whole line") << 0 << 6 << QStringLiteral("<html>");
    // From 1, eight characters are "html>", the two of the line break and the "<" of the next
    // line. A selection over a break is not taken, and the earlier pattern stays.
    QTest::newRow("over a line break") << 1 << 8 << QStringLiteral("earlier");
    // An empty selection leaves the earlier pattern in place instead of clearing it.
    QTest::newRow("nothing selected") << 3 << 0 << QStringLiteral("earlier");
}

void TestFindDialog::dialogStartsWithASelectionOfOneLine()
{
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, pattern);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    action(*f.window, "mnuEditFind")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    // This marker tells a pattern taken from the selection from one merely kept. The dialog is
    // then hidden and opened again, because the selection is picked up on opening.
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("earlier"));
    dialog->hide();
    editor->setSelStart(selStart);
    editor->setSelLength(selLength);
    action(*f.window, "mnuEditFind")->trigger();
    QCOMPARE(part<QLineEdit>(dialog, "findText")->text(), pattern);
}

void TestFindDialog::findSelectsTheMatchAndScrollsToIt()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(longText());
    // Starting from the top is what gives the later check for a value above 0 its meaning.
    QCOMPARE(editor->verticalScrollBar()->value(), 0);
    action(*f.window, "mnuEditFind")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    // Upper case on purpose: with matchCase left unchecked it has to find the lower-case word, and
    // selText below shows the document's spelling, not the pattern's.
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("NEEDLE"));
    click(dialog, "findNextButton");
    const qsizetype at = editor->text().indexOf(QStringLiteral("needle"));
    QCOMPARE(editor->selStart(), at);
    QCOMPARE(editor->selLength(), 6);
    QCOMPARE(editor->selText(), QStringLiteral("needle"));
    QVERIFY(editor->verticalScrollBar()->value() > 0);
    // The view went down to the match's line and shows it whole.
    const qsizetype top = editor->document().lineOf(editor->positionAt(QPointF(5, 5)));
    QVERIFY2(top > 0 && top <= editor->document().lineOf(at), qPrintable(QString::number(top)));
    QVERIFY(editor->viewport()->rect().contains(editor->caretRect()));
    QVERIFY(f.messageBoxes.shown.isEmpty());
}

void TestFindDialog::f3AndShiftF3FindAgainFromTheEditor()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("ab ab ab"));
    editor->setFocus();
    // Nothing looked for yet: F3 opens the dialog.
    QTest::keyClick(editor, Qt::Key_F3);
    FindDialog *dialog = f.window->dialogs().findDialog();
    QVERIFY(dialog && dialog->isVisible());
    // Setting the field is enough for F3 to have something to look for: no search has run when the
    // dialog is hidden.
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("ab"));
    dialog->hide();
    f.window->activateWindow();
    editor->setFocus();
    // The matches stand at 0, 3 and 6. The second F3 goes on past the selected match to 3, and
    // Shift+F3 goes back from there to 0.
    QVERIFY(searched(dialog, [&] { QTest::keyClick(editor, Qt::Key_F3); }));
    QCOMPARE(editor->selStart(), 0);
    QVERIFY(searched(dialog, [&] { QTest::keyClick(editor, Qt::Key_F3); }));
    QCOMPARE(editor->selStart(), 3);
    QVERIFY(searched(dialog, [&] { QTest::keyClick(editor, Qt::Key_F3, Qt::ShiftModifier); }));
    QCOMPARE(editor->selStart(), 0);
    QCOMPARE(editor->selLength(), 2);
    QCOMPARE(editor->text(), QStringLiteral("ab ab ab"));
    QVERIFY(!dialog->isVisible());
}

void TestFindDialog::wrapIsNoticedAndNotFoundNamesTheText()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("ab ab"));
    // Position 4 is inside the second "ab", which starts at 3. No match starts from here on, so
    // the next search has to wrap round to 0.
    editor->setSelStart(4);
    action(*f.window, "mnuEditFind")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("ab"));
    QPushButton *next = part<QPushButton>(dialog, "findNextButton");
    QPushButton *previous = part<QPushButton>(dialog, "findPreviousButton");
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(next, Qt::LeftButton); }));
    QCOMPARE(editor->selStart(), 0);
    QCOMPARE(dialog->status(), QStringLiteral("末尾まで検索したので、先頭から検索しました。"));
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(next, Qt::LeftButton); }));
    QCOMPARE(editor->selStart(), 3);
    // A search that did not wrap clears the notice left by the one before.
    QCOMPARE(dialog->status(), QString());
    // Nothing lies before position 0, so searching backwards wraps to the last match, at 3.
    editor->setSelStart(0);
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(previous, Qt::LeftButton); }));
    QCOMPARE(editor->selStart(), 3);
    QCOMPARE(dialog->status(), QStringLiteral("先頭まで検索したので、末尾から検索しました。"));
    // Wrapping is told in the dialog's status alone; a box is kept for a text that is not found.
    QVERIFY(f.messageBoxes.shown.isEmpty());

    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("abc"));
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(next, Qt::LeftButton); }));
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QCOMPARE(f.messageBoxes.shown[0].text, QStringLiteral("「abc」が見つかりません。"));
    QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("検索"));
    // The selection stays where it was.
    QCOMPARE(editor->selStart(), 3);
    QCOMPARE(editor->selLength(), 2);
}

// Closed and opened again, and through F3, the dialog keeps its options.
void TestFindDialog::optionsStayWhileTheProgramRuns()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    // The full-width letters start at 8. A search that had lost matchWidth would take the plain
    // "ABC" at 0 instead.
    editor->setText(QStringLiteral("ABC abc ＡＢＣ"));
    action(*f.window, "mnuEditFind")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("ＡＢＣ"));
    part<QCheckBox>(dialog, "matchCase")->setChecked(true);
    part<QCheckBox>(dialog, "matchWidth")->setChecked(true);
    QTest::mouseClick(part<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    editor->setSelStart(0);
    QVERIFY(searched(dialog, [&] { action(*f.window, "mnuEditFindNext")->trigger(); }));
    QCOMPARE(editor->selStart(), 8);
    action(*f.window, "mnuEditReplace")->trigger();
    // Find and Replace share one dialog object, which is how options set in one mode are still
    // there in the other.
    QCOMPARE(f.window->dialogs().findDialog(), dialog);
    QVERIFY(part<QCheckBox>(dialog, "matchCase")->isChecked());
    QVERIFY(part<QCheckBox>(dialog, "matchWidth")->isChecked());
    QVERIFY(!part<QCheckBox>(dialog, "regularExpression")->isChecked());
}

void TestFindDialog::invalidRegularExpressionGetsABox()
{
    Form1Fixture f;
    showActive(*f.window);
    action(*f.window, "mnuEditFind")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("(ab"));
    part<QCheckBox>(dialog, "regularExpression")->setChecked(true);
    // `click` waits for searchFinished, so a pattern that cannot be used at all still has to end
    // with that signal.
    click(dialog, "findNextButton");
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    // Only the opening sentence is compared, which leaves the rest of the message free to vary.
    QVERIFY(
        f.messageBoxes.shown[0].text.startsWith(QStringLiteral("正規表現が正しくありません。")));
    QCOMPARE(f.messageBoxes.shown[0].style, 48);
}

void TestFindDialog::replaceReplacesTheMatchAndFindsTheNext()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("<b>1</b> <b>2</b>"));
    action(*f.window, "mnuEditReplace")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("<b>"));
    part<QLineEdit>(dialog, "replaceText")->setText(QStringLiteral("<strong>"));
    QPushButton *replace = part<QPushButton>(dialog, "replaceButton");
    // The first press only finds: nothing was selected.
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(replace, Qt::LeftButton); }));
    QCOMPARE(editor->text(), QStringLiteral("<b>1</b> <b>2</b>"));
    QCOMPARE(editor->selStart(), 0);
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(replace, Qt::LeftButton); }));
    QCOMPARE(editor->text(), QStringLiteral("<strong>1</b> <b>2</b>"));
    // "<strong>1</b> " is 8 + 1 + 4 + 1 = 14 characters long, so the next "<b>" begins at 14,
    // counted in the text after the replacement.
    QCOMPARE(editor->selStart(), 14);
    QCOMPARE(editor->selLength(), 3);
    // This press replaces the last match and then looks for another. The replacement text holds no
    // "<b>", so nothing is found and the box appears, although the replacement itself was made.
    QVERIFY(searched(dialog, [&] { QTest::mouseClick(replace, Qt::LeftButton); }));
    QCOMPARE(editor->text(), QStringLiteral("<strong>1</b> <strong>2</b>"));
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QCOMPARE(f.messageBoxes.shown[0].text, QStringLiteral("「<b>」が見つかりません。"));
    QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("置換"));
    // Each press of Replace is an undo step of its own: only the second replacement is taken back.
    editor->undo();
    QCOMPARE(editor->text(), QStringLiteral("<strong>1</b> <b>2</b>"));
}

void TestFindDialog::replaceAllSaysHowManyAndUndoesInOneStep()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    const QString text = longText();
    editor->setText(text);
    // The caret stands inside the first line, yet that line is replaced too: Replace All covers
    // the whole text, not just what follows the caret. The undo below has to bring the caret back
    // to 5.
    editor->setSelStart(5);
    action(*f.window, "mnuEditReplace")->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    // The anchors have to match at every line, with "$" before the "\r\n", or the breaks would be
    // lost or only one line replaced.
    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("^line (\\d+)$"));
    part<QLineEdit>(dialog, "replaceText")->setText(QStringLiteral("<p>\\1</p>"));
    part<QCheckBox>(dialog, "regularExpression")->setChecked(true);
    click(dialog, "replaceAllButton");
    QCOMPARE(dialog->status(), QStringLiteral("1999 か所を置換しました。"));
    QVERIFY(editor->text().startsWith(QStringLiteral("<p>0</p>\r\n<p>1</p>\r\n")));
    QVERIFY(
        editor->text().contains(QStringLiteral("<p>1499</p>\r\nthe needle here\r\n<p>1501</p>")));
    QVERIFY(editor->text().endsWith(QStringLiteral("<p>1999</p>")));
    editor->undo();
    QCOMPARE(editor->text(), text);
    QCOMPARE(editor->selStart(), 5);
    // One undo emptied the history, so all 1999 replacements were a single step and setText left
    // none of its own.
    QVERIFY(!editor->document().canUndo());
    QVERIFY(f.messageBoxes.shown.isEmpty());

    part<QLineEdit>(dialog, "findText")->setText(QStringLiteral("nowhere"));
    click(dialog, "replaceAllButton");
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QCOMPARE(f.messageBoxes.shown[0].text, QStringLiteral("「nowhere」が見つかりません。"));
    QCOMPARE(editor->text(), text);
    // A Replace All without a match adds no undo step.
    QVERIFY(!editor->document().canUndo());
}

void TestFindDialog::searchPastTheLimitsGetsABoxAndChangesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("find") << "findNextButton";
    QTest::newRow("replace") << "replaceButton";
    QTest::newRow("replace all") << "replaceAllButton";
}

void TestFindDialog::searchPastTheLimitsGetsABoxAndChangesNothing()
{
    QFETCH(QString, button);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    editor->setText(text);
    editor->setSelStart(4);
    // The text has only 44 characters; it is the repeat within a repeat that gives the matcher too
    // many ways to try. The limit is therefore reached by the pattern, not by the length of the
    // text.
    FindDialog *dialog = replaceDialog(*f.window, QStringLiteral("(.*)*x"), QStringLiteral("y"));
    click(dialog, qPrintable(button));
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QCOMPARE(f.messageBoxes.shown[0].text,
             QStringLiteral("この正規表現は、この文章には複雑すぎます。\n検索を中止しました。"));
    QCOMPARE(f.messageBoxes.shown[0].style, 48);
    // The title follows the mode the dialog was opened in, so it is the same in the row that
    // presses Find Next.
    QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("置換"));
    QCOMPARE(dialog->status(), QString());
    QCOMPARE(editor->text(), text);
    // The caret stays where it was set and nothing is selected: a search given up on leaves no
    // partial result.
    QCOMPARE(editor->selStart(), 4);
    QCOMPARE(editor->selLength(), 0);
    QVERIFY(!editor->document().canUndo());
}

void TestFindDialog::longSearchStopsOnEscOrTheStopButton_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("stop button") << false;
    QTest::newRow("Esc") << true;
}

// While a long search runs the window goes on: keys typed in the editor land
// in it, and the search stops when asked, the dialog still open.
void TestFindDialog::longSearchStopsOnEscOrTheStopButton()
{
    QFETCH(bool, escape);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    const QString text = runsOfA();
    editor->setText(text);
    FindDialog *dialog = replaceDialog(*f.window, QStringLiteral("(a|aa)*b"), QStringLiteral("x"));
    QPushButton *stop = part<QPushButton>(dialog, "stopButton");
    QVERIFY(stop);
    QCOMPARE(stop->text(), QStringLiteral("中止"));
    QVERIFY(!stop->isEnabled());
    // A bare click and not `click`, which would wait for the search to end before anything could
    // be checked.
    QTest::mouseClick(part<QPushButton>(dialog, "replaceAllButton"), Qt::LeftButton);
    QVERIFY(dialog->isSearching());
    QCOMPARE(dialog->status(), QStringLiteral("検索中..."));
    QVERIFY(stop->isEnabled());
    QVERIFY(!part<QPushButton>(dialog, "findNextButton")->isEnabled());

    editor->setFocus();
    editor->setSelStart(0);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    // Lets a result already queued for the window be delivered, so that the check below shows a
    // search still going on after the text was changed.
    QCoreApplication::processEvents();
    QVERIFY(dialog->isSearching());
    QCOMPARE(editor->text(), QStringLiteral("xyz") + text);

    // Made only now, so the signal it catches is the one that follows the stop request.
    QSignalSpy finished(dialog, &FindDialog::searchFinished);
    if (escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(stop, Qt::LeftButton);
    // Five seconds are far less than the search would need by itself, so ending in time means that
    // it was stopped. The signal has to come through the event loop: one sent during the key press
    // or click would not satisfy wait().
    QVERIFY(finished.wait(5000));
    QVERIFY(!dialog->isSearching());
    QCOMPARE(dialog->status(), QStringLiteral("検索を中止しました。"));
    // During a search Esc stops the search and does not close the dialog.
    QVERIFY(dialog->isVisible());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(editor->text(), QStringLiteral("xyz") + text);
    QVERIFY(f.messageBoxes.shown.isEmpty());
    // Only the typing is undone: the stopped Replace All made no step.
    editor->undo();
    // One undo removes all of "xyz", as letters typed in a row form a single step.
    QCOMPARE(editor->text(), text);
    QVERIFY(!editor->document().canUndo());
}

// What a search found in a text since changed is not used: the search runs
// again on the text as it is.
void TestFindDialog::textChangedDuringASearchIsSearchedAgain()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("a a a"));
    FindDialog *dialog = replaceDialog(*f.window, QStringLiteral("a"), QStringLiteral("<b>"));
    QSignalSpy finished(dialog, &FindDialog::searchFinished);
    QTest::mouseClick(part<QPushButton>(dialog, "replaceAllButton"), Qt::LeftButton);
    // Typed before the window's thread hears of the result.
    editor->setSelStart(5);
    QTest::keyClicks(editor, QStringLiteral(" a"));
    // No events are processed between the click and the typing, so a result queued for the
    // window's thread cannot be used before the text has changed.
    QVERIFY(finished.wait(5000));
    // Four replacements, not three: the "a" typed after the click is found as well, which only a
    // search of the changed text can do.
    QCOMPARE(editor->text(), QStringLiteral("<b> <b> <b> <b>"));
    QCOMPARE(dialog->status(), QStringLiteral("4 か所を置換しました。"));
    // The search that was thrown away is not announced; its repeat ends with the one signal.
    QCOMPARE(finished.size(), 1);
    editor->undo();
    // The undo takes back the replacements but keeps the typed " a", so the two are separate
    // steps.
    QCOMPARE(editor->text(), QStringLiteral("a a a a"));
}

QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
