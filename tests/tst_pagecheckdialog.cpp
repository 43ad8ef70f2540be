/*
 * Works the page check through the main window: a key press in the editor opens the dialog, the
 * check runs in its process, and the reports become rows that lead back into the text. Window
 * builds the form on scripted and fake services, so message boxes are recorded for the tests to
 * read. The tests compare the rows with places searched for in the text, also after edits made
 * while the check runs. Pages are made long where a test has to act before the check ends, and
 * such a test first confirms that the check is under way.
 */
#include "app/form1.h"
#include "dialogs/dialoghost.h"
#include "dialogs/pagecheckdialog.h"
#include "dialogs/pagechecklist.h"
#include "editor/editorbox.h"
#include "fakes.h"
#include "platform/clock.h"
#include "processhelpers.h"
#include "text/textdocument.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

// "HTMLのチェック" as the user meets it: F7, the list, going to a report's
// place, edits while and after it checks, and its end.
namespace
{
// The time stands at noon, so nothing the form does with it can differ between runs.
class StillClock : public Clock
{
public:
    QTime now() const override { return QTime(12, 0); }
};

// The form has to stay the last data member. Members are built in the order they are declared, and
// the form's constructor is handed the other four.
struct Window {
    explicit Window(const QString &checkProgram = QStringLiteral(QUILLNEST_CHECK))
        : form(Form1Services{.messageBoxes = messageBoxes,
                             .fileDialogs = fileDialogs,
                             .clipboard = clipboard,
                             .clock = clock,
                             .checkProgram = checkProgram})
    {
    }
    ScriptedMessageBoxes messageBoxes;
    ScriptedFileDialogs fileDialogs;
    FakeClipboard clipboard;
    StillClock clock;
    Form1 form;

    EditorBox &editor() { return *form.Text1(); }
    // This is null until the dialog has been opened, so a test asks for it after F7.
    PageCheckDialog *dialog() { return form.dialogs().pageCheckDialog(); }
    QTableView *view() { return dialog()->findChild<QTableView *>(QStringLiteral("messageList")); }
    // F7 from the editor, and the check's end.
    bool check()
    {
        // F7 goes to the editor, as it does for a user who is typing. The result is true once the
        // check no longer runs, however it ended, and false when no dialog came or a minute
        // passed.
        editor().setFocus();
        QTest::keyClick(&editor(), Qt::Key_F7);
        if (!dialog())
            return false;
        return QTest::qWaitFor([this] { return !dialog()->pageCheck().isRunning(); }, 60'000);
    }
    // The row of the report of unknown element `tag`, or -1.
    int rowOf(const QString &tag)
    {
        const PageCheckList &list = dialog()->list();
        for (int row = 0; row < list.rowCount(); ++row) {
            // value(0) gives an empty string for a report without arguments, where an index would
            // be out of range.
            const CheckMessage &message = list.messageAt(row);
            if (message.key == "UNKNOWN_ELEMENT" && message.arguments.value(0) == tag)
                return row;
        }
        return -1;
    }
    // Reads the text through the model's display role, which is what the view draws in the cell.
    QString shown(int row, int column)
    {
        return dialog()->list().index(row, column).data().toString();
    }
};

// Lines "line 0" ... with unknown elements on some, CR LF between.
QString numberedPage(int lines, const QMap<int, QString> &tags)
{
    // The two head lines take the numbers 0 and 1, so the paragraphs begin at 2 and a tag's key is
    // its line counted from 0. A tagged line also begins with a tab, which moves its columns. No
    // line break follows the last line.
    QStringList text{QStringLiteral("<!DOCTYPE html>"), QStringLiteral("<title>t</title>")};
    for (int i = 2; i < lines; ++i)
        text << (tags.contains(i) ? QStringLiteral("\t<p>line %1 %2</p>").arg(i).arg(tags[i])
                                  : QStringLiteral("<p>line %1</p>").arg(i));
    return text.join(QStringLiteral("\r\n"));
}

} // namespace

class TestPageCheckDialog : public QObject
{
    Q_OBJECT

private slots:
    void rowsSelectTheirPlaceInTheEditor();
    void editsDuringAndAfterTheCheckMoveThePlaces();
    void stopAndFailureAreShown();
    void aProgramThatCannotStartIsNamed();
};

void TestPageCheckDialog::rowsSelectTheirPlaceInTheEditor()
{
    Window window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    // An unsaved text, as it stands, beginning with an opened page's empty
    // line: a place near the top and one far down.
    const QString text =
        QStringLiteral("\r\n") +
        numberedPage(3000, {{2, QStringLiteral("<x0>")}, {2500, QStringLiteral("😀\t<x1>")}});
    window.editor().setText(text);
    QVERIFY(window.check());
    PageCheckDialog *dialog = window.dialog();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QHeaderView *header = window.view()->horizontalHeader();
    QStringList headers;
    for (int column = 0; column < header->count(); ++column)
        headers << header->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{QStringLiteral("行"), QStringLiteral("桁"),
                                   QStringLiteral("種類"), QStringLiteral("内容")}));

    const int nearRow = window.rowOf(QStringLiteral("<x0>"));
    const int farRow = window.rowOf(QStringLiteral("<x1>"));
    QVERIFY(nearRow >= 0 && farRow > nearRow);
    // Line 1 is the empty first line; the tab takes "<p>" to column 9.
    QCOMPARE(window.shown(nearRow, PageCheckList::LineColumn), QStringLiteral("4"));
    QCOMPARE(window.shown(nearRow, PageCheckList::ColumnColumn), QStringLiteral("19"));
    QCOMPARE(window.shown(nearRow, PageCheckList::KindColumn), QStringLiteral("エラー"));
    QCOMPARE(window.shown(nearRow, PageCheckList::TextColumn),
             QStringLiteral("<x0> は知られていない要素です。"));
    QCOMPARE(window.shown(farRow, PageCheckList::LineColumn), QStringLiteral("2502"));
    // The emoji is one column, its tab goes on to the stop at 25.
    QCOMPARE(window.shown(farRow, PageCheckList::ColumnColumn), QStringLiteral("25"));

    // Enter on the farRow row, then a double click on the nearRow one.
    QTableView *view = window.view();
    // Return acts on the current row, so the row is made current first.
    view->setCurrentIndex(view->model()->index(farRow, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(window.editor().selStart(), text.indexOf(QStringLiteral("<x1>")));
    // The selection covers the "<" alone, not the whole tag.
    QCOMPARE(window.editor().selLength(), 1);
    // The place is some 2,500 lines down, so the editor must have scrolled to it.
    QVERIFY(window.editor().viewport()->rect().contains(window.editor().caretRect()));
    // The row must be scrolled into view first, or its rectangle would lie outside the part of the
    // viewport that a click can reach.
    view->scrollTo(view->model()->index(nearRow, 0));
    const QPoint cell = view->visualRect(view->model()->index(nearRow, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
    // A single click must leave the editor where the Return key put it; the double click is what
    // moves it.
    QCOMPARE(window.editor().selStart(), text.indexOf(QStringLiteral("<x1>")));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(window.editor().selStart(), text.indexOf(QStringLiteral("<x0>")));
    QVERIFY(window.editor().viewport()->rect().contains(window.editor().caretRect()));
    // The check never changes the text.
    QCOMPARE(window.editor().text(), text);
    QVERIFY(window.messageBoxes.shown.isEmpty());
}

// Typing while tidy reads a large page: the window answers, and every place
// still names its text, the one whose text went as gone.
void TestPageCheckDialog::editsDuringAndAfterTheCheckMoveThePlaces()
{
    Window window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    // The page is long enough for the edits below to be made while the check still runs, which the
    // test confirms twice more.
    const QString text = numberedPage(400'000, {{3, QStringLiteral("<x0>")},
                                                {200'000, QStringLiteral("<x1>")},
                                                {399'990, QStringLiteral("<x2>")}});
    window.editor().setText(text);
    window.editor().setFocus();
    QTest::keyClick(&window.editor(), Qt::Key_F7);
    PageCheckDialog *dialog = window.dialog();
    QVERIFY(dialog && dialog->pageCheck().isRunning());
    QSignalSpy arrived(&dialog->pageCheck(), &PageCheck::messagesArrived);

    // Before any report comes back: two new lines at the top.
    EditorBox &editor = window.editor();
    // The dialog may have taken the focus when it opened, so the editor gets it back before the
    // typing.
    editor.setFocus();
    editor.setSelStart(0);
    QTest::keyClicks(&editor, QStringLiteral("ab"));
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClick(&editor, Qt::Key_Return);
    QVERIFY(dialog->pageCheck().isRunning());
    QVERIFY(arrived.wait(30'000));
    // After some came: <x1>'s line goes whole, and a tab before <x2>.
    TextDocument &document = editor.document();
    const qsizetype x1 = document.text().indexOf(QStringLiteral("<x1>"));
    const qsizetype line = document.lineOf(x1);
    document.replace(document.lineStart(line), document.lineEnd(line) - document.lineStart(line),
                     {}, TextDocument::EditKind::Action);
    // The removal has moved the text behind it, so this position is looked up afterwards.
    const qsizetype x2 = document.text().indexOf(QStringLiteral("<x2>"));
    document.replace(x2, 0, QStringLiteral("\t"), TextDocument::EditKind::Action);
    // The check must still be going, so that reports made for the text as it was at the start
    // arrive after these edits.
    QVERIFY(dialog->pageCheck().isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !dialog->pageCheck().isRunning(); }, 60'000));

    const QString now = document.text();
    // rowOf goes by the arguments stored in the report, so it also finds the row whose text has
    // been removed.
    const int row0 = window.rowOf(QStringLiteral("<x0>"));
    const int row1 = window.rowOf(QStringLiteral("<x1>"));
    const int row2 = window.rowOf(QStringLiteral("<x2>"));
    QVERIFY(row0 >= 0 && row1 >= 0 && row2 >= 0);
    const PageCheckList &list = dialog->list();
    QCOMPARE(list.placeAt(row0), now.indexOf(QStringLiteral("<x0>")));
    QVERIFY(!list.isGone(row0));
    QVERIFY(list.isGone(row1));
    QCOMPARE(list.placeAt(row2), now.indexOf(QStringLiteral("<x2>")));
    QCOMPARE(window.shown(row0, PageCheckList::LineColumn), QStringLiteral("6"));
    QCOMPARE(window.shown(row2, PageCheckList::LineColumn), QStringLiteral("399993"));
    // <x2> stood at column 24; the tab put before it reaches the stop at 25.
    QCOMPARE(window.shown(row2, PageCheckList::ColumnColumn), QStringLiteral("25"));
    QVERIFY2(dialog->status().contains(QStringLiteral("変更")), qPrintable(dialog->status()));

    // After the check: a line more at the top, and going to <x2> still finds it.
    editor.setSelStart(0);
    editor.setSelText(QStringLiteral("<!-- -->\r\n"));
    QCOMPARE(window.shown(row2, PageCheckList::LineColumn), QStringLiteral("399994"));
    // Goes straight through the dialog's own call; the mouse and key ways to it are tried in the
    // test above.
    dialog->goTo(row2);
    QCOMPARE(editor.selStart(), document.text().indexOf(QStringLiteral("<x2>")));
    QVERIFY(window.messageBoxes.shown.isEmpty());
}

void TestPageCheckDialog::stopAndFailureAreShown()
{
    Window window;
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    // 1,500,000 lines give the test time to press the button and, later, to kill the process
    // before either check is through.
    const QString text = numberedPage(1'500'000, {});
    window.editor().setText(text);
    window.editor().setFocus();
    QTest::keyClick(&window.editor(), Qt::Key_F7);
    PageCheckDialog *dialog = window.dialog();
    QVERIFY(dialog);
    auto *stop = dialog->findChild<QPushButton *>(QStringLiteral("stopButton"));
    QCOMPARE(stop->text(), QStringLiteral("中止"));
    QSignalSpy progressed(&dialog->pageCheck(), &PageCheck::progressed);
    // The stop has to meet a process that already reads, so the first progress is awaited.
    QVERIFY(progressed.wait(30'000));
    QVERIFY(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dialog->pageCheck().isRunning(); }, 10'000));
    QCOMPARE(dialog->status(), QStringLiteral("チェックを中止しました。"));
    // An end the user asked for is told in the status line alone. The list must also be empty here
    // for the count of one box below to hold.
    QVERIFY(window.messageBoxes.shown.isEmpty());
    QVERIFY(!stop->isEnabled());

    // Again, and the process dies under it.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("checkButton")),
                      Qt::LeftButton);
    // The same spy serves the second check, because wait looks for a new signal and not for those
    // already recorded.
    QVERIFY(progressed.wait(30'000));
    killHard(dialog->pageCheck().processId());
    QVERIFY(QTest::qWaitFor([&] { return !dialog->pageCheck().isRunning(); }, 10'000));
    // The box is expected as soon as the check no longer runs, with no further wait.
    QCOMPARE(window.messageBoxes.shown.size(), 1);
    const QString failed =
        QStringLiteral("HTMLのチェックが途中で異常終了しました。文書はそのままです。");
    // Box and status line must carry the same text, so both are held against one string.
    QCOMPARE(window.messageBoxes.shown[0].text, failed);
    QCOMPARE(window.messageBoxes.shown[0].title, QStringLiteral("HTMLのチェック"));
    QCOMPARE(window.messageBoxes.shown[0].style, int(msgbox::OkExclamation));
    QCOMPARE(dialog->status(), failed);
    // Neither the stop nor the killed process may have changed the text in the editor.
    QCOMPARE(window.editor().text(), text);
}

void TestPageCheckDialog::aProgramThatCannotStartIsNamed()
{
    const QString missing = QStringLiteral(QUILLNEST_CHECK "-missing");
    Window window(missing);
    window.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.form));
    // With no process to run, this can come back before the failure has been shown, so the box is
    // awaited separately.
    QVERIFY(window.check());
    QVERIFY(QTest::qWaitFor([&] { return !window.messageBoxes.shown.isEmpty(); }, 10'000));
    const QString text =
        QStringLiteral("HTMLのチェックを始められませんでした。\n%1 を起動できません。")
            .arg(missing);
    QCOMPARE(window.messageBoxes.shown.size(), 1);
    QCOMPARE(window.messageBoxes.shown[0].text, text);
    QCOMPARE(window.dialog()->status(), text);
    // Nothing is left to stop, but the check can be asked for again.
    QVERIFY(!window.dialog()->findChild<QPushButton *>(QStringLiteral("stopButton"))->isEnabled());
    QVERIFY(window.dialog()->findChild<QPushButton *>(QStringLiteral("checkButton"))->isEnabled());
}

// The form, the dialog and the simulated input are widgets at work, so a full application object
// is needed.
QTEST_MAIN(TestPageCheckDialog)
#include "tst_pagecheckdialog.moc"
