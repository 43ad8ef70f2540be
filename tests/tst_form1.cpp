/*
 * Drives the main window through its buttons, menus, shortcuts and typed keys and checks what
 * reaches the editor, the dialogs, the files and the undo history. Test functions get their window
 * from a Form1Fixture, whose message boxes, file dialogs, clipboard and clock are scripted or
 * recorded, so answers must be queued before the command that asks for them. Tests that depend on
 * focus or on shortcuts first show and activate the window. Functions ending in _data supply the
 * rows that the function of the same name fetches.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/form4.h"
#include "editor/editorbox.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"
#include "form1fixture.h"
#include "platform/twips.h"
#include "untouchedtext.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
// Finds the child by its object name, at any depth. The result is null for an unknown name, and
// the callers use it unchecked, so a renamed button has to be renamed here too.
QPushButton *button(Form1 &window, const char *name)
{
    return window.findChild<QPushButton *>(QString::fromLatin1(name));
}

QAction *action(Form1 &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// Focus and shortcuts work only in an active window. QVERIFY returns from this helper alone: a
// failure is recorded, but the calling test still runs on.
void showActive(Form1 &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Sends each UTF-16 unit as a key event that carries only text. With Key_unknown no shortcut can
// match, and characters outside Latin-1 work, which the char overload of keyClick cannot offer.
void typeCharacters(QWidget *editor, const QString &characters)
{
    for (QChar c : characters)
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
} // namespace

// Tests share no window: each one constructs its own fixture, so they can run alone or in another
// order. A _data function must keep the name of its test, since QTest pairs them by name.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void startUpState();
    void windowHasNoMaximiseButton();
    void buttons_data();
    void buttons();
    void tabOrderFollowsTheNumbers();
    void menus_data();
    void menus();
    void snippetAtCaret_data();
    void snippetAtCaret();
    void snippetReplacesSelection();
    void snippetsAreNotFilteredWithBracketModeOn();
    void clickLeavesFocusOnTheButton();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void basicTagsOnEmptyEditor();
    void basicTagsMidDocument();
    void selectAllThenSnippetReplacesAll();
    void selectAllOnEmptyEditor();
    void selectAllPastTwoToThe31Units();
    void ctrlZInEditorInsertsTheTime();
    void typing_data();
    void typing();
    void typingWithSelection();
    void layoutFollowsTheWidthOnly_data();
    void layoutFollowsTheWidthOnly();
    void restoredInnerAreaStandsAsDesigned();
    void versionBox();
    void menuShortcutsRunTheEditCommandsInTheEditor();
    void saveCommandsPassTheirFilters();
    void encodingItemsShowAndChooseTheDocumentsEncoding();
    void saveInPlaceAndGotoLineKeysReachTheirCommands();
    void exitAnsweredCancelKeepsTheWindow();
    void exitAnsweredNoEndsTheProgramWithTheTableDialog();
    void tableButtonShowsOneDialog();
    void undoFollowsTheUserActions_data();
    void undoFollowsTheUserActions();
    void ownLineSeparatorIsSavedAsAReference();
    void ctrlTabLeavesTheEditor();
    void givenFileOpensOnceNoDialogIsUp();
};

void TestForm1::startUpState()
{
    Form1Fixture f;
    Form1 &w = *f.window;
    QCOMPARE(w.objectName(), QStringLiteral("Form1"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillnest"));
    // The window opens with the skeleton page already in the editor. Its 64 units are a figure
    // that later tests count with, for example for the caret after inserting it twice.
    QCOMPARE(w.Text1()->text(), DocumentSkeleton);
    QCOMPARE(w.Text1()->text().size(), 64);
    QCOMPARE(w.Text1()->selStart(), 0);
    QCOMPARE(w.Text1()->selLength(), 0);
    QCOMPARE(w.ENTOP, qint16(0));
    // With OP at True the bracket swapping is on from the start, so a test that types commas, full
    // stops or angle brackets and wants them kept has to switch it off.
    QCOMPARE(w.OP, True);
    QVERIFY(w.GYOU.isEmpty());
    QCOMPARE(w.RETSU, qint16(0));
    QCOMPARE(w.Text1()->objectName(), QStringLiteral("Text1"));
    QCOMPARE(w.Text1()->font().pointSizeF(), 11.25);
    QCOMPARE(w.Text1()->font().families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
    QVERIFY(f.messageBoxes.shown.isEmpty());
}

void TestForm1::windowHasNoMaximiseButton()
{
    Form1Fixture f;
    const Qt::WindowFlags flags = f.window->windowFlags();
    // The system menu, minimise and close hints are checked along with the missing maximise hint,
    // because setting window flags by hand can easily drop the others.
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
}

void TestForm1::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twipsRect");
    // The row name doubles as the object name that buttons() looks up. The numbers are left, top,
    // width and height in twips, and QRect merely carries them until the test converts them.
    const auto row = [](const char *name, const char *caption, int l, int t, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                            << QRect(l, t, w, h);
    };
    row("Command1", "改行", 4800, 120, 735, 855);
    row("Command2", "基本タグ", 120, 120, 855, 375);
    row("Command3", "右揃え", 3360, 120, 735, 375);
    row("Command4", "左揃え", 1800, 120, 735, 375);
    row("Command5", "中央揃え", 2520, 120, 855, 375);
    row("Command6", "段落", 960, 120, 735, 375);
    // Neighbours in this row overlap slightly: this button ends at 5520 + 495 = 6015 twips, while
    // the next one starts at 6000.
    row("Command7", "太字", 5520, 600, 495, 375);
    row("Command8", "斜体", 6000, 600, 495, 375);
    row("Command9", "下線", 6480, 600, 495, 375);
    row("Command10", "リンク", 8280, 600, 615, 375);
    row("Command11", "コメント", 7920, 120, 735, 375);
    row("Command12", "でか文字", 5520, 120, 855, 375);
    row("Command13", "ミニ文字", 6360, 120, 855, 375);
    row("Command14", "罫線", 4200, 120, 495, 375);
    row("Command15", "新規作成", 0, 600, 855, 375);
    row("Command16", "開く", 840, 600, 615, 375);
    row("Command17", "保存", 1440, 600, 615, 375);
    row("Command18", "切り取り", 2160, 600, 855, 375);
    row("Command19", "コピー", 3000, 600, 615, 375);
    row("Command20", "貼り付け", 3600, 600, 855, 375);
    row("Command21", "打ち消し線", 9000, 600, 975, 375);
    row("Command22", "上付け", 8760, 120, 735, 375);
    row("Command23", "下付け", 9480, 120, 735, 375);
    row("Command24", "画像", 7320, 120, 495, 375);
    row("Command25", "表の挿入", 7080, 600, 1095, 375);
}

void TestForm1::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twipsRect);
    Form1Fixture f;
    auto *b = f.window->findChild<QPushButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    // The expected rectangle goes through twips::rect, so the comparison holds the same rounding
    // as any other use of that conversion. The window is not shown, so the geometry must be in
    // place once it is built.
    QCOMPARE(b->geometry(),
             twips::rect(twipsRect.x(), twipsRect.y(), twipsRect.width(), twipsRect.height()));
    // A default or auto-default button could take Return while another widget has the focus; here
    // Return may press the focused button only.
    QVERIFY(!b->isDefault());
    QVERIFY(!b->autoDefault());
    QVERIFY(b->isEnabled());
}

void TestForm1::tabOrderFollowsTheNumbers()
{
    Form1Fixture f;
    QWidget *widget = f.window->Text1();
    for (int i = 1; i <= 25; ++i) {
        widget = widget->nextInFocusChain();
        // The focus chain is a ring that also holds widgets where Tab does not stop. Those are
        // skipped, so only the order a user meets is compared: from the editor to Command1, then
        // up to Command25.
        while (!(widget->focusPolicy() & Qt::TabFocus))
            widget = widget->nextInFocusChain();
        QCOMPARE(widget->objectName(), QStringLiteral("Command%1").arg(i));
    }
}

void TestForm1::menus_data()
{
    QTest::addColumn<QString>("menu");
    // A separator has an empty caption, so "mnuFileSprite==" splits into a name and two empty
    // parts. An item without a shortcut still needs its second equals sign, and captions must not
    // contain one.
    QTest::addColumn<QStringList>("items"); // objectName=caption=shortcut[=checked]
    QTest::newRow("file") << QStringLiteral("ﾌｧｲﾙ(&F)")
                          << QStringList{"mnuFileNew=新規作成(&N)=Ctrl+N",
                                         "mnuFileOpen=開く(&O)=Ctrl+O",
                                         "mnuFileSave=名前を付けて保存(&U)=Ctrl+U",
                                         "mnuFileOverwrite=上書き保存(&S)=Ctrl+S",
                                         "mnuFileEncodingAction=文字コード(&C)=",
                                         "mnuEditSprite_1==",
                                         "mnuFileExit=終了(&E)=Ctrl+E",
                                         "mnuFileSprite3==",
                                         "mnuFileBrowser=ブラウザで確認(&B)=Ctrl+B"};
    QTest::newRow("edit") << QStringLiteral("編集(&K)")
                          << QStringList{"mnuEditCut=切り取り(&T)=Ctrl+T",
                                         "mnuEditHaritsuke=貼り付け(&P)=Ctrl+P",
                                         "mnuEditCopy=ｺﾋﾟｰ(&C)=Ctrl+C",
                                         "mnuEditAll=全て選択(&A)=Ctrl+A",
                                         "mnuFileSprite==",
                                         "clipclear=ｸﾘｯﾌﾟﾎﾞｰﾄﾞｸﾘｱ(&I)=Ctrl+I",
                                         "mnuFileSprite2==",
                                         "editnow=現在時刻の挿入(&Z)=Ctrl+Z",
                                         "mnuEditFindSprite==",
                                         "mnuEditFind=検索(&F)...=Ctrl+F",
                                         "mnuEditFindNext=次を検索=F3",
                                         "mnuEditFindPrevious=前を検索=Shift+F3",
                                         "mnuEditReplace=置換(&R)...=Ctrl+H",
                                         "mnuEditGotoLine=行へ移動(&G)...=Ctrl+G",
                                         "mnuEditCheckSprite==",
                                         "mnuEditCheck=HTMLのチェック(&H)...=F7"};
    // The item "mnuHelpColour" shows the fourth part: its shortcut is empty, and the trailing
    // "checked" makes four parts in place of three.
    QTest::newRow("help") << QStringLiteral("ﾍﾙﾌﾟ(&H)")
                          << QStringList{"mnuHelpSetti=設定(&D)=Ctrl+D",
                                         "mnuHelpColour=色分け表示(&L)==checked",
                                         "mnuHelpVer=ﾊﾞｰｼﾞｮﾝ情報="};
}

void TestForm1::menus()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    Form1Fixture f;
    const QList<QAction *> bar = f.window->menuBar()->actions();
    QCOMPARE(bar.size(), 3);
    // Stays null when no menu has the wanted title, which the check after the loop reports before
    // the pointer is used.
    QMenu *found = nullptr;
    for (QAction *a : bar) {
        if (a->text() == menu)
            found = a->menu();
    }
    QVERIFY(found);
    const QList<QAction *> actions = found->actions();
    // The sizes are compared first, so the loop below can index both lists and an extra item at
    // the end of a menu is noticed.
    QCOMPARE(actions.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringList parts = items[i].split(u'=');
        QCOMPARE(actions[i]->objectName(), parts[0]);
        QCOMPARE(actions[i]->isSeparator(), parts[1].isEmpty());
        if (!actions[i]->isSeparator()) {
            QCOMPARE(actions[i]->text(), parts[1]);
            // An empty part gives an empty key sequence, which equals the shortcut of an action
            // that has none.
            QCOMPARE(actions[i]->shortcut(), QKeySequence(parts[2]));
            QVERIFY(actions[i]->isEnabled());
            // A fourth part stands for checkable and checked together; an item with three parts
            // must be neither.
            QCOMPARE(actions[i]->isCheckable(), parts.size() > 3);
            QCOMPARE(actions[i]->isChecked(), parts.size() > 3);
        }
    }
}

void TestForm1::snippetAtCaret_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<int>("length");
    QTest::newRow("Command1") << "Command1"
                              << "<br>" << 4;
    // The spaces around the equals sign are part of the expected text. They make this snippet 27
    // units long, while the centred one, written without them, has 26.
    QTest::newRow("Command3") << "Command3"
                              << "<div align = \"right\"></div>" << 27;
    QTest::newRow("Command4") << "Command4"
                              << "<div align = \"left\"></div>" << 26;
    QTest::newRow("Command5") << "Command5"
                              << "<div align=\"center\"></div>" << 26;
    QTest::newRow("Command6") << "Command6"
                              << "<p>" << 3;
    QTest::newRow("Command7") << "Command7"
                              << "<b></b>" << 7;
    QTest::newRow("Command8") << "Command8"
                              << "<i></i>" << 7;
    QTest::newRow("Command9") << "Command9"
                              << "<u></u>" << 7;
    QTest::newRow("Command10") << "Command10"
                               << "<a href=\"\"></a>" << 15;
    QTest::newRow("Command11") << "Command11"
                               << "<!-- -->" << 8;
    QTest::newRow("Command12") << "Command12"
                               << "<big></big>" << 11;
    QTest::newRow("Command13") << "Command13"
                               << "<small></small>" << 15;
    QTest::newRow("Command14") << "Command14"
                               << "<hr>" << 4;
    QTest::newRow("Command21") << "Command21"
                               << "<s></s>" << 7;
    QTest::newRow("Command22") << "Command22"
                               << "<sup></sup>" << 11;
    QTest::newRow("Command23") << "Command23"
                               << "<sub></sub>" << 11;
    QTest::newRow("Command24") << "Command24"
                               << "<img src=\"\">" << 12;
}

void TestForm1::snippetAtCaret()
{
    QFETCH(QString, name);
    QFETCH(QString, snippet);
    QFETCH(int, length);
    // Checks the row itself: the length is written out by hand, and a slip in the snippet's text
    // would otherwise move the expected caret along with it.
    QCOMPARE(snippet.size(), length);
    Form1Fixture f;
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("ab\r\ncd"));
    // Position 5 counts CR and LF as two units: a, b, CR, LF, c. The snippet therefore lands
    // between c and d.
    editor->setSelStart(5);
    QTest::mouseClick(f.window->findChild<QPushButton *>(name), Qt::LeftButton);
    QCOMPARE(editor->text(), QStringLiteral("ab\r\nc") + snippet + QStringLiteral("d"));
    // The caret goes behind the whole snippet, not between its tags. For "<b></b>" that is 5 + 7 =
    // 12.
    QCOMPARE(editor->selStart(), 5 + length);
    QCOMPARE(editor->selLength(), 0);
}

void TestForm1::snippetReplacesSelection()
{
    Form1Fixture f;
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("say hello now"));
    editor->setSelStart(4);
    // Selects "hello", units 4 to 8. The snippet takes its place, and the caret ends at 4 + 7 = 11
    // with nothing selected.
    editor->setSelLength(5);
    QTest::mouseClick(button(*f.window, "Command7"), Qt::LeftButton);
    QCOMPARE(editor->text(), QStringLiteral("say <b></b> now"));
    QCOMPARE(editor->selStart(), 11);
    QCOMPARE(editor->selLength(), 0);
}

void TestForm1::snippetsAreNotFilteredWithBracketModeOn()
{
    Form1Fixture f;
    f.window->OP = True;
    // Both typing modes are on. If the snippet went through the filter for typed characters, its
    // angle brackets would turn into commas and full stops, as the typing rows show.
    f.window->ENTOP = -1;
    f.window->Text1()->setText(QString());
    QTest::mouseClick(button(*f.window, "Command5"), Qt::LeftButton);
    QCOMPARE(f.window->Text1()->text(), QStringLiteral("<div align=\"center\"></div>"));
}

void TestForm1::clickLeavesFocusOnTheButton()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    editor->setText(QStringLiteral("abcdef"));
    editor->setSelStart(1);
    // Selects "bc", so the click also has to replace a selection in an editor that no longer has
    // the focus.
    editor->setSelLength(2);
    QPushButton *italic = button(*f.window, "Command8");
    italic->setFocus();
    QCOMPARE(QApplication::focusWidget(), italic);
    QTest::mouseClick(italic, Qt::LeftButton);
    QCOMPARE(editor->text(), QStringLiteral("a<i></i>def"));
    // Snippet commands must not pull the focus into the editor, so the button can be pressed again
    // from the keyboard.
    QCOMPARE(QApplication::focusWidget(), italic);
}

void TestForm1::enterPressesTheFocusedButton_data()
{
    // Key and modifiers travel as plain ints and are cast back in the test, which spares the enum
    // types a place in the table.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    // Return presses a button only without Ctrl, and Esc does nothing here: in those rows the text
    // must stay "ab".
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
}

void TestForm1::enterPressesTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("ab"));
    editor->setSelStart(1);
    QPushButton *bold = button(*f.window, "Command7");
    bold->setFocus();
    QTest::keyClick(bold, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The caret stands between a and b, so a press puts the tags there. An unchanged text proves
    // that the key did not press the button and did not reach the editor.
    QCOMPARE(editor->text(), presses ? QStringLiteral("a<b></b>b") : QStringLiteral("ab"));
    QCOMPARE(QApplication::focusWidget(), bold);
}

void TestForm1::basicTagsOnEmptyEditor()
{
    Form1Fixture f;
    EditorBox *editor = f.window->Text1();
    editor->setText(QString());
    QTest::mouseClick(button(*f.window, "Command2"), Qt::LeftButton);
    QCOMPARE(editor->text(), DocumentSkeleton);
    QCOMPARE(editor->selStart(), 64);
}

void TestForm1::basicTagsMidDocument()
{
    Form1Fixture f;
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("before\r\nafter"));
    editor->setSelStart(8);
    QTest::mouseClick(button(*f.window, "Command2"), Qt::LeftButton);
    // The second click inserts at the caret the first one left. The two skeletons follow each
    // other only if the caret moved behind the first.
    QTest::mouseClick(button(*f.window, "Command2"), Qt::LeftButton);
    QCOMPARE(editor->text(),
             QStringLiteral("before\r\n") + DocumentSkeleton + DocumentSkeleton + "after");
    // 8 units for "before" with its line break, then two skeletons of 64 units each.
    QCOMPARE(editor->selStart(), 8 + 128);
}

void TestForm1::selectAllThenSnippetReplacesAll()
{
    Form1Fixture f;
    showActive(*f.window);
    // The focus starts on a button, so the next check shows that the Select All command itself
    // moves it into the editor.
    button(*f.window, "Command3")->setFocus();
    action(*f.window, "mnuEditAll")->trigger();
    QCOMPARE(QApplication::focusWidget(), f.window->Text1());
    // The whole start text is selected, 64 units, and the snippet that follows replaces all of it.
    QCOMPARE(f.window->Text1()->selLength(), 64);
    QTest::mouseClick(button(*f.window, "Command14"), Qt::LeftButton);
    QCOMPARE(f.window->Text1()->text(), QStringLiteral("<hr>"));
}

void TestForm1::selectAllOnEmptyEditor()
{
    Form1Fixture f;
    showActive(*f.window);
    f.window->Text1()->setText(QString());
    action(*f.window, "mnuEditAll")->trigger();
    // The focus moves even when there is nothing to select.
    QCOMPARE(QApplication::focusWidget(), f.window->Text1());
    QCOMPARE(f.window->Text1()->selLength(), 0);
}

void TestForm1::selectAllPastTwoToThe31Units()
{
    // 2147483653 units, six more than the largest 32-bit int. A length squeezed into an int
    // anywhere on the way would come out as -2147483643.
    const qsizetype units = (qsizetype(1) << 31) + 5;
    // Declared before the fixture, so it is destroyed after the window that was given its text.
    const UntouchedText huge(units);
    QVERIFY(huge.isValid());
    Form1Fixture f;
    showActive(*f.window);
    f.window->Text1()->setText(huge.text());
    action(*f.window, "mnuEditAll")->trigger();
    QCOMPARE(f.window->Text1()->document().selStart(), 0);
    // Asks the document rather than the editor, to compare the full length as a qsizetype.
    QCOMPARE(f.window->Text1()->document().selLength(), units);
}

void TestForm1::ctrlZInEditorInsertsTheTime()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    editor->setText(QStringLiteral("at "));
    editor->setSelStart(3);
    // Ctrl+Z is the shortcut of the menu item that inserts the time. The editor must not take it
    // as undo.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    const QString time = formatLongTime(f.clock.time);
    QCOMPARE(editor->text(), QStringLiteral("at ") + time);
    // These digits come from the fixture's fixed clock, so the result does not depend on when the
    // test runs.
    QVERIFY(time.contains(QStringLiteral("50")));
    QVERIFY(time.contains(QStringLiteral("14")));
    // The inserted text must hold the time alone; a format that adds the date would contain the
    // current year.
    const QString year = QString::number(QDate::currentDate().year());
    QVERIFY2(!time.contains(year), qPrintable(time));
    QCOMPARE(editor->selStart(), 3 + time.size());
}

void TestForm1::typing_data()
{
    QTest::addColumn<int>("ENTOP");
    QTest::addColumn<int>("OP");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // With OP on, comma and full stop swap places with the angle brackets in both directions: ","
    // gives "<", "." gives ">", "<" gives "," and ">" gives ".".
    QTest::newRow("brackets on") << 0 << int(True) << "a,b.c<d>"
                                 << "a<b>c,d.";
    QTest::newRow("brackets off") << 0 << int(False) << "a,b.c<d>"
                                  << "a,b.c<d>";
    // Only the ASCII characters are swapped; their full-width forms stay as typed.
    QTest::newRow("full-width kept") << 0 << int(True) << "，．＜＞"
                                     << "，．＜＞";
    // Of the values tried here, only -1 makes Enter write "<br>" before the line break. 0 and 1
    // give the bare break, so the setting is not a plain test for non-zero.
    QTest::newRow("enter, ENTOP -1") << -1 << int(False) << "x\ry"
                                     << "x<br>\r\ny";
    QTest::newRow("enter, ENTOP 0") << 0 << int(True) << "x\ry"
                                    << "x\r\ny";
    QTest::newRow("enter, ENTOP 1") << 1 << int(True) << "x\ry"
                                    << "x\r\ny";
    // The brackets of the "<br>" that Enter adds are not swapped: "," gives "<", Enter gives the
    // tag and the break, "." gives ">".
    QTest::newRow("both on") << -1 << int(True) << ",\r."
                             << "<<br>\r\n>";
}

void TestForm1::typing()
{
    QFETCH(int, ENTOP);
    QFETCH(int, OP);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    Form1Fixture f;
    f.window->ENTOP = qint16(ENTOP);
    f.window->OP = qint16(OP);
    EditorBox *editor = f.window->Text1();
    editor->setText(QString());
    for (QChar c : keys) {
        // Return is sent as a real key, since the Enter handling is under test. Other characters
        // go as text without a key code, so the full-width ones can be typed too.
        if (c == u'\r')
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(editor->text(), expected);
    QCOMPARE(editor->selStart(), expected.size());
}

void TestForm1::typingWithSelection()
{
    Form1Fixture f;
    f.window->ENTOP = -1;
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("keep this gone"));
    editor->setSelStart(5);
    // Selects "this". Enter replaces it with "<br>" and a line break, 6 units, so the caret ends
    // at 5 + 6 = 11.
    editor->setSelLength(4);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), QStringLiteral("keep <br>\r\n gone"));
    QCOMPARE(editor->selStart(), 11);
}

void TestForm1::layoutFollowsTheWidthOnly_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::newRow("narrow, short") << QList<QSize>{{300, 200}};
    QTest::newRow("wide, tall") << QList<QSize>{{1400, 1000}};
    // Grows and shrinks in turn, so a layout that builds on the size before it would drift from
    // the expected rectangle.
    QTest::newRow("several") << QList<QSize>{{900, 700}, {500, 300}, {1200, 900}, {640, 480}};
}

void TestForm1::layoutFollowsTheWidthOnly()
{
    QFETCH(QList<QSize>, sizes);
    Form1Fixture f;
    showActive(*f.window);
    for (const QSize &size : sizes) {
        f.window->resize(size);
        // A window manager may carry out a resize later, so the width is polled. The geometry is
        // compared only once it has arrived.
        QTRY_COMPARE(f.window->width(), size.width());
        const QWidget *area = f.window->centralWidget();
        // The editor is as wide as the whole area though it starts at 10 twips, so it reaches past
        // the right edge by that offset. Its height stays at 7400 twips whatever the window's
        // height.
        const QRect expected(twips::toPixels(10), twips::toPixels(1000), area->width(),
                             twips::toPixels(7400));
        QCOMPARE(f.window->Text1()->geometry(), expected);
        // The buttons keep their places, even in a window too narrow to show this one.
        QCOMPARE(button(*f.window, "Command23")->geometry(), twips::rect(9480, 120, 735, 375));
    }
}

void TestForm1::restoredInnerAreaStandsAsDesigned()
{
    Form1Fixture f;
    Form1 &w = *f.window;
    const QRect designed = twips::rect(600, 1530, 10770, 6795);
    // Measures in screen coordinates and without frame or menu bar. It is a lambda so that
    // QTRY_COMPARE can measure again on each attempt.
    const auto innerArea = [&w] {
        const QWidget *area = w.centralWidget();
        return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
    };
    w.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Maximising and restoring can take effect later, so each state is awaited before the next
    // step. Asking for the normal size too early would test nothing.
    QTRY_VERIFY(w.isMaximized());
    w.showNormal();
    QTRY_VERIFY(!w.isMaximized());
    QTRY_COMPARE(innerArea(), designed);
    // The menu bar lies above the inner area, inside the window.
    QCOMPARE(w.menuBar()->mapToGlobal(QPoint(0, w.menuBar()->height())).y(), designed.top());
}

void TestForm1::versionBox()
{
    Form1Fixture f;
    action(*f.window, "mnuHelpVer")->trigger();
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QVERIFY(f.messageBoxes.shown[0].text.startsWith(QStringLiteral("Version 3.05")));
    // The box holds a single line; anything added on a second line would fail here.
    QVERIFY(!f.messageBoxes.shown[0].text.contains(u'\n'));
    QCOMPARE(f.messageBoxes.shown[0].style, 0);
    QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
}

void TestForm1::menuShortcutsRunTheEditCommandsInTheEditor()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    editor->setText(QStringLiteral("one two"));
    editor->setSelStart(4);
    editor->setSelLength(3);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    // The shortcut reaches the fixture's clipboard, which was cleared once before the text was put
    // there.
    QCOMPARE(f.clipboard.content, QStringLiteral("two"));
    QCOMPARE(f.clipboard.clears, 1);
    QTest::keyClick(editor, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(editor->text(), QStringLiteral("one "));
    editor->setSelStart(0);
    QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier);
    // Ctrl+P pastes here, so the cut word "two" comes back at the start, in front of "one " with
    // its trailing space.
    QCOMPARE(editor->text(), QStringLiteral("twoone "));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Counts 7 units, "twoone " with its space.
    QCOMPARE(editor->selLength(), 7);
}

void TestForm1::saveCommandsPassTheirFilters()
{
    Form1Fixture f;
    QTest::mouseClick(button(*f.window, "Command17"), Qt::LeftButton);
    action(*f.window, "mnuFileSave")->trigger();
    QCOMPARE(f.fileDialogs.shown.size(), 2);
    // The button and the menu item open the same kind of dialog with their first two filters
    // swapped: the button offers *.html first, the menu item *.htm. The order of the two commands
    // above decides which entry is which.
    QCOMPARE(f.fileDialogs.shown[0].filter,
             QStringLiteral(
                 "htmlファイル(*.html)|*.html|htmファイル(*.htm)|*.htm|すべてのファイル(*.*)|*.*"));
    QCOMPARE(f.fileDialogs.shown[1].filter,
             QStringLiteral(
                 "htmファイル(*.htm)|*.htm|htmlファイル(*.html)|*.html|すべてのファイル(*.*)|*.*"));
    QVERIFY(f.fileDialogs.shown[0].save && f.fileDialogs.shown[1].save);
}

void TestForm1::encodingItemsShowAndChooseTheDocumentsEncoding()
{
    Form1Fixture f;
    auto *menu = f.window->findChild<QMenu *>(QStringLiteral("mnuFileEncoding"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("文字コード(&C)"));
    const QStringList items = {"mnuFileEncodingCp932=Shift_JIS (コードページ 932)(&S)",
                               "mnuFileEncodingUtf8=UTF-8(&U)",
                               "mnuFileEncodingUtf8Bom=UTF-8 BOM 付き(&B)",
                               "mnuFileEncodingUtf16Le=UTF-16 LE BOM 付き(&L)",
                               "mnuFileEncodingUtf16Be=UTF-16 BE BOM 付き(&E)"};
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), items.size());
    // Emits aboutToShow before reading the marks, as opening the menu would, because they need to
    // be current only then. The names are joined, so two marked items would show up as a mismatch.
    const auto checked = [&] {
        emit menu->aboutToShow();
        QStringList names;
        for (QAction *a : actions) {
            if (a->isChecked())
                names << a->objectName();
        }
        return names.join(u',');
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(actions[i]->objectName() + u'=' + actions[i]->text(), items[i]);
        QVERIFY(actions[i]->isCheckable());
        QVERIFY(actions[i]->actionGroup() && actions[i]->actionGroup()->isExclusive());
        QVERIFY(actions[i]->shortcut().isEmpty());
    }
    // A new window starts with code page 932.
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingCp932"));

    QTemporaryDir folder;
    const QString page = folder.filePath(QStringLiteral("page.html"));
    // The page declares utf-8, and its last three bytes are the UTF-8 form of one character, so a
    // wrong decoding would show in the text compared below.
    writeFile(page, "<head><meta charset=utf-8></head>\xe6\x97\xa5");
    f.fileDialogs.answers = {page};
    action(*f.window, "mnuFileOpen")->trigger();
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingUtf8"));

    action(*f.window, "mnuFileEncodingUtf16Be")->trigger();
    QCOMPARE(f.window->files().encoding(), fileencoding::Encoding::Utf16BigEndian);
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingUtf16Be"));
    EditorBox *editor = f.window->Text1();
    // Choosing an encoding also rewrites the charset in the page's own declaration, as an edit of
    // the text. The line break at the front was not in the file; opening puts it there.
    QCOMPARE(editor->text(), QStringLiteral("\r\n<head><meta charset=UTF-16></head>日"));
    // Undoing the declaration's edit takes the choice back.
    editor->undo();
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingUtf8"));
    editor->redo();
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingUtf16Be"));

    // Answers the question that the New command asks about the current text. The new page then
    // goes back to code page 932.
    f.messageBoxes.answers = {msgbox::No};
    action(*f.window, "mnuFileNew")->trigger();
    QCOMPARE(checked(), QStringLiteral("mnuFileEncodingCp932"));
}

// Ctrl+S and Ctrl+G typed in the editor reach the menu, not the box.
void TestForm1::saveInPlaceAndGotoLineKeysReachTheirCommands()
{
    Form1Fixture f;
    showActive(*f.window);
    QTemporaryDir folder;
    const QString page = folder.filePath(QStringLiteral("page.html"));
    writeFile(page, "A\r\nB");
    f.window->openGivenFile(page);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    // With the caret at the end, a key that fell through to the editor would add to the text and
    // fail the last comparison.
    editor->setSelStart(editor->textLength());

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // The text gets a line break in front when it is opened and one at the end when it is saved,
    // so "A\r\nB" comes back with both.
    QCOMPARE(contentOf(page), QByteArray("\r\nA\r\nB\r\n"));
    QVERIFY(f.fileDialogs.shown.isEmpty());

    QString shown;
    // Ctrl+G does not return while its dialog waits, so the timer has to be set beforehand. It
    // fires inside the dialog's own event loop, notes the name and closes it; without it the test
    // would hang.
    QTimer::singleShot(0, qApp, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            shown = dialog->objectName();
            static_cast<QDialog *>(dialog)->reject();
        }
    });
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(shown, QStringLiteral("GotoLineDialog"));
    QCOMPARE(editor->text(), QStringLiteral("\r\nA\r\nB"));
}

void TestForm1::exitAnsweredCancelKeepsTheWindow()
{
    Form1Fixture f;
    showActive(*f.window);
    f.window->Text1()->setText(QStringLiteral("work"));
    QSignalSpy ends(f.window.get(), &Form1::programEnds);
    // Queued first, since the question is asked and answered while trigger() is still running.
    f.messageBoxes.answers = {msgbox::Cancel};
    action(*f.window, "mnuFileExit")->trigger();
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QCOMPARE(f.messageBoxes.shown[0].text, QStringLiteral("編集中のファイルを保存しますか？"));
    QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("保存確認"));
    QCOMPARE(f.messageBoxes.shown[0].style, 35);
    // Cancel stops the exit completely: the window stays, the text is kept and programEnds is not
    // emitted.
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.window->Text1()->text(), QStringLiteral("work"));
    QCOMPARE(ends.count(), 0);
}

void TestForm1::exitAnsweredNoEndsTheProgramWithTheTableDialog()
{
    Form1Fixture f;
    showActive(*f.window);
    QTest::mouseClick(button(*f.window, "Command25"), Qt::LeftButton);
    // A guarded pointer, because closing may delete the dialog; it then becomes null instead of
    // dangling.
    QPointer<QWidget> table = f.window->dialogs().tableDialog();
    QVERIFY(table && table->isVisible());
    QSignalSpy ends(f.window.get(), &Form1::programEnds);
    f.messageBoxes.answers = {msgbox::No};
    // The key goes to the editor while the table dialog is open, so that dialog must not block the
    // main window.
    QTest::keyClick(f.window->Text1(), Qt::Key_E, Qt::ControlModifier);
    // One question, although the text is still the one from start-up. The answer No leads to no
    // file dialog.
    QCOMPARE(f.messageBoxes.shown.size(), 1);
    QVERIFY(f.fileDialogs.shown.isEmpty());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(ends.count(), 1);
    // Whether the dialog is deleted or merely hidden does not matter, and it may happen a little
    // later, hence the polling.
    QTRY_VERIFY(!table || !table->isVisible());
}

void TestForm1::tableButtonShowsOneDialog()
{
    Form1Fixture f;
    showActive(*f.window);
    QTest::mouseClick(button(*f.window, "Command25"), Qt::LeftButton);
    QWidget *first = f.window->dialogs().tableDialog();
    QVERIFY(first && first->isVisible());
    QTest::mouseClick(button(*f.window, "Command25"), Qt::LeftButton);
    // The second click has to reuse the dialog. The count of top-level windows below also catches
    // a second one that tableDialog() would not return.
    QCOMPARE(f.window->dialogs().tableDialog(), first);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) { return w->objectName() == QStringLiteral("Form4"); }),
             1);
}

void TestForm1::undoFollowsTheUserActions_data()
{
    // Actions: "t:" types the rest, "enter", "click:" a button, "all" selects
    // everything. The clipboard holds "P".
    QTest::addColumn<int>("ENTOP");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("afterEachUndo");
    // A run of typed characters is one undo step and Enter is another, with its "<br>" and line
    // break undone together.
    QTest::newRow("enter with <br>") << -1 << QStringList{"t:ab", "enter"} << QStringList{"ab", ""};
    QTest::newRow("<br> then typing")
        << -1 << QStringList{"enter", "t:xy"} << QStringList{"<br>\r\n", ""};
    // Enter ends the run of typing: "ab", the break and "c" are three steps, so the undos pass
    // through "ab\r\n" and "ab" to the empty text.
    QTest::newRow("enter alone") << 0 << QStringList{"t:ab", "enter", "t:c"}
                                 << QStringList{"ab\r\n", "ab", ""};
    // A snippet does not merge with the typing on either side of it.
    QTest::newRow("snippet then typing")
        << 0 << QStringList{"t:a", "click:Command7", "t:bc"} << QStringList{"a<b></b>", "a", ""};
    QTest::newRow("paste then typing")
        << 0 << QStringList{"click:Command20", "t:x"} << QStringList{"P", ""};
    QTest::newRow("typing then paste")
        << 0 << QStringList{"t:ab", "click:Command20"} << QStringList{"ab", ""};
    // The cut is a step of its own: undoing "x" gives the empty text, and undoing the cut brings
    // back "abc".
    QTest::newRow("cut then typing")
        << 0 << QStringList{"t:abc", "all", "click:Command18", "t:x"} << QStringList{"", "abc", ""};
}

void TestForm1::undoFollowsTheUserActions()
{
    QFETCH(int, ENTOP);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, afterEachUndo);
    Form1Fixture f;
    f.window->ENTOP = qint16(ENTOP);
    // Bracket swapping is off, so typed text arrives as the rows give it.
    f.window->OP = False;
    f.clipboard.setText(QStringLiteral("P"));
    EditorBox *editor = f.window->Text1();
    // Empties the start text. The check at the end shows that this leaves no step of its own in
    // the history.
    editor->setText(QString());
    for (const QString &action : actions) {
        if (action == QStringLiteral("enter"))
            QTest::keyClick(editor, Qt::Key_Return);
        else if (action == QStringLiteral("all"))
            editor->selectAll();
        else if (action.startsWith(QStringLiteral("click:")))
            QTest::mouseClick(f.window->findChild<QPushButton *>(action.sliced(6)), Qt::LeftButton);
        else
            typeCharacters(editor, action.sliced(2));
    }
    for (const QString &expected : afterEachUndo) {
        QVERIFY(editor->document().canUndo());
        editor->undo();
        QCOMPARE(editor->text(), expected);
    }
    // Together with the check before each undo this fixes the exact number of steps, so a row must
    // list them down to the empty text.
    QVERIFY(!editor->document().canUndo());
}

void TestForm1::ownLineSeparatorIsSavedAsAReference()
{
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("lf.html"));
    const QString saved = dir.filePath(QStringLiteral("saved.html"));
    writeFile(opened, QByteArray("<pre>a\nb</pre>\r\n"));
    Form1Fixture f;
    // The answers are used in order: the first for opening, the second for saving.
    f.fileDialogs.answers = {opened, saved};
    action(*f.window, "mnuFileOpen")->trigger();
    EditorBox *editor = f.window->Text1();
    // The file's final line break is not part of the text, while the lone LF inside the pre
    // element is kept as it is.
    QCOMPARE(editor->text(), QStringLiteral("\r\n<pre>a\nb</pre>"));

    editor->setSelStart(9); // after the lone LF
    // U+2028 is 8232 in decimal, which gives the reference expected in the saved file.
    typeCharacters(editor, QString(QChar(0x2028)));
    // Calling paste() on the editor reads the system clipboard, not the fixture's, so the text is
    // put there. Typing and pasting are thus both tried.
    QGuiApplication::clipboard()->setText(QStringLiteral("\u2028c"));
    editor->paste();
    action(*f.window, "mnuFileSave")->trigger();
    // The lone LF is saved as LF and both separators as references, so the two stay distinct in
    // the file. The typed one comes first, then the pasted one with its c.
    QCOMPARE(contentOf(saved), QByteArray("\r\n<pre>a\n&#8232;&#8232;cb</pre>\r\n"));
}

void TestForm1::ctrlTabLeavesTheEditor()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setFocus();
    editor->setText(QStringLiteral("ab"));
    // A plain Tab belongs to the text and leaves the focus alone; only with Ctrl does it move on.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(editor->text(), QStringLiteral("\tab"));
    QCOMPARE(QApplication::focusWidget(), editor);

    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), button(*f.window, "Command1"));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Going backwards from the editor wraps round to the last button in the tab order.
    QCOMPARE(QApplication::focusWidget(), button(*f.window, "Command25"));
    editor->setFocus();
    // Shift+Tab can arrive as Backtab or as Tab with Shift held, so both forms are sent and must
    // lead to the same button.
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button(*f.window, "Command25"));
    // The three moves must not have typed another tab.
    QCOMPARE(editor->text(), QStringLiteral("\tab"));
}

// A file handed over or dropped while a box or dialog waits for an answer
// that may be about the text.
void TestForm1::givenFileOpensOnceNoDialogIsUp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("given.html"));
    writeFile(path, QByteArray("<p>given</p>"));
    Form1Fixture f;
    showActive(*f.window);
    // Declared after the fixture, so it is destroyed first and leaves its parent before the window
    // deletes its children.
    QDialog dialog(f.window.get());
    dialog.setModal(true);
    // Shown rather than executed: show() returns, so the test can go on while the dialog is modal.
    dialog.show();
    QCOMPARE(QApplication::activeModalWidget(), &dialog);

    f.window->openGivenFile(path);
    // Gives a premature opening time to happen; the text must still be the skeleton afterwards.
    QTest::qWait(500);
    QCOMPARE(f.window->Text1()->text(), DocumentSkeleton);
    dialog.close();
    // The request was kept and is carried out once the dialog has closed, without a second call.
    QTRY_COMPARE_WITH_TIMEOUT(f.window->Text1()->text(), QStringLiteral("\r\n<p>given</p>"), 2000);
    // With the untouched start page in the editor, opening the given file asks nothing.
    QVERIFY(f.messageBoxes.shown.isEmpty());
}

// Creates the QApplication that the widgets need and runs the slots of the class. The generated
// file included after it is required because the class with Q_OBJECT is defined in a source file,
// not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
