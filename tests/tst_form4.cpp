/*
 * Checks the table dialog, which turns a row count and a column count into text inserted in the
 * editor, or reports why it can't. The dialog is modeless: open returns while it is up, and a test
 * then fills the fields, presses buttons and moves the editor's caret directly. Results are read
 * from the editor, from the recorded message boxes and from GYOU and RETSU in m_fields. Both OK
 * and Cancel unload the dialog, so field and button need a new open before they are used again.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/form4.h"
#include "dialogs/tabletext.h"
#include "fakes.h"
#include "editor/editorbox.h"
#include "platform/form1fields.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace
{
// OK reports this one if either field is empty, before it looks at any number; the other is for
// text or values it can't use.
const QString emptyField = QStringLiteral("欄が空白です。");
const QString invalidNumber = QStringLiteral("残念ながら入力された数値は、有効ではありません。");
} // namespace

class TstForm4 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void okInsertsTableOrReports_data();
    void okInsertsTableOrReports();
    void tableReplacesSelectionAsOneUndoStep();
    void tableGoesWhereTheCaretIsAtOk();
    void enterAtOnceReportsEmptyFields();
    void escapeKeepsTheDialog();
    void tabOrderRunsThroughFieldsAndButtons();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void reopeningShowsEmptyFields();
    void secondShowRaisesTheSameDialog();
    void isModelessWithoutCloseBox();
    void closeAllUnloadsIt();

private:
    Form4 *open();
    QLineEdit *field(int index) const;
    QPushButton *button(const char *name) const;

    Form1Fields m_fields;
    std::unique_ptr<EditorBox> m_editor;
    ScriptedMessageBoxes m_messages;
    FakeClipboard m_clipboard;
    std::unique_ptr<DialogHost> m_host;
};

void TstForm4::init()
{
    m_fields = Form1Fields();
    m_messages = ScriptedMessageBoxes();
    // A new editor for each row gives a known text and an undo history without edits from earlier
    // rows.
    m_editor = std::make_unique<EditorBox>();
    m_editor->setText(QStringLiteral("ab\r\ncd"));
    m_host = std::make_unique<DialogHost>(m_fields, *m_editor, m_messages, m_clipboard);
}

void TstForm4::cleanup()
{
    // The host was given the editor, so it has to go before the editor does.
    m_host.reset();
    m_editor.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Form4 *TstForm4::open()
{
    m_host->showTable();
    Form4 *dialog = m_host->tableDialog();
    // Waits until the window is on screen, since the tests send keys to it and check its
    // visibility. A null result means that no dialog was created or that it never appeared.
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

QLineEdit *TstForm4::field(int index) const
{
    return m_host->tableDialog()->findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(index));
}

QPushButton *TstForm4::button(const char *name) const
{
    return m_host->tableDialog()->findChild<QPushButton *>(QString::fromLatin1(name));
}

void TstForm4::okInsertsTableOrReports_data()
{
    QTest::addColumn<QString>("rowsText");
    QTest::addColumn<QString>("columnsText");
    QTest::addColumn<int>("rows"); // -1: nothing inserted
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("gyou");
    QTest::addColumn<int>("retsu");

    // The last two columns are what GYOU and RETSU hold afterwards: GYOU keeps the rows as typed
    // text, RETSU the columns as a number. They start as "old" and 5.
    QTest::newRow("2 x 3") << "2"
                           << "3" << 2 << 3 << ""
                           << "2" << 3;
    QTest::newRow("0 rows") << "0"
                            << "7" << 0 << 7 << ""
                            << "0" << 7;
    QTest::newRow("3 rows, 0 columns") << "3"
                                       << "0" << 3 << 0 << ""
                                       << "3" << 0;
    QTest::newRow("30 rows") << "30"
                             << "2" << 30 << 2 << ""
                             << "30" << 2;
    // The row count is rounded for the table, 29.5 to 30, but GYOU keeps "29.5".
    QTest::newRow("29.5 rows") << "29.5"
                               << "2" << 30 << 2 << ""
                               << "29.5" << 2;
    // Columns are rounded before the range check, so -0.4 and -0.5 both become 0 and are accepted.
    QTest::newRow("columns -0.4") << "2"
                                  << "-0.4" << 2 << 0 << ""
                                  << "2" << 0;
    QTest::newRow("columns -0.5") << "2"
                                  << "-0.5" << 2 << 0 << ""
                                  << "2" << 0;
    // 32767 is the largest signed 16-bit value and still gives a table.
    QTest::newRow("32767 columns") << "1"
                                   << "32767" << 1 << 32767 << ""
                                   << "1" << 32767;
    QTest::newRow("31 rows") << "31"
                             << "2" << -1 << 0 << invalidNumber << "31" << 2;
    // Rows are checked before rounding: 30.4 would round to 30, yet it is over the limit and
    // refused. In the same way -0.1 is refused although it would round to 0.
    QTest::newRow("30.4 rows") << "30.4"
                               << "2" << -1 << 0 << invalidNumber << "30.4" << 2;
    QTest::newRow("-0.1 rows") << "-0.1"
                               << "2" << -1 << 0 << invalidNumber << "-0.1" << 2;
    // RETSU is stored before the range check, so it ends at -1 even though the table is refused.
    QTest::newRow("columns -1") << "2"
                                << "-1" << -1 << 0 << invalidNumber << "2" << -1;
    // The number does not fit in RETSU, so RETSU keeps 5. GYOU was stored first and already holds
    // "1". Letters in the columns field end the same way.
    QTest::newRow("32768 columns") << "1"
                                   << "32768" << -1 << 0 << invalidNumber << "1" << 5;
    QTest::newRow("columns of letters") << "1"
                                        << "abc" << -1 << 0 << invalidNumber << "1" << 5;
    // The rows text is judged last: by then GYOU holds "abc" and RETSU holds 2.
    QTest::newRow("rows of letters") << "abc"
                                     << "2" << -1 << 0 << invalidNumber << "abc" << 2;
    QTest::newRow("rows of blanks") << "  "
                                    << "2" << -1 << 0 << invalidNumber << "  " << 2;
    // An empty field is reported before anything is stored, so GYOU and RETSU keep "old" and 5. It
    // also takes precedence over the unusable "abc" in the other field.
    QTest::newRow("rows empty") << ""
                                << "abc" << -1 << 0 << emptyField << "old" << 5;
    QTest::newRow("columns empty") << "2"
                                   << "" << -1 << 0 << emptyField << "old" << 5;
    QTest::newRow("both empty") << ""
                                << "" << -1 << 0 << emptyField << "old" << 5;
}

void TstForm4::okInsertsTableOrReports()
{
    QFETCH(QString, rowsText);
    QFETCH(QString, columnsText);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QString, message);
    QFETCH(QString, gyou);
    QFETCH(int, retsu);

    m_fields.GYOU = QStringLiteral("old");
    m_fields.RETSU = 5;
    m_editor->setSelStart(2); // after "ab"

    QPointer<Form4> dialog = open();
    QVERIFY(dialog);
    field(0)->setText(rowsText);
    field(1)->setText(columnsText);
    button("Command1_0")->click();

    const QString original = QStringLiteral("ab\r\ncd");
    if (rows < 0) {
        QCOMPARE(m_editor->text(), original);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, message);
        QCOMPARE(m_messages.shown[0].style, int(msgbox::OkOnly));
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("エラー"));
    } else {
        // The expected table comes from tableText, so this checks where the table goes and where
        // the caret ends, not what the table looks like.
        const QString table = tableText(rows, columns);
        QCOMPARE(m_editor->text(), original.left(2) + table + original.mid(2));
        QCOMPARE(m_editor->selStart(), 2 + table.size());
        QCOMPARE(m_editor->selLength(), 0);
        QVERIFY(m_messages.shown.isEmpty());
    }
    QCOMPARE(m_fields.GYOU, gyou);
    QCOMPARE(int(m_fields.RETSU), retsu);

    // The dialog is unloaded after a report as well as after an insertion. It is hidden at once,
    // and the object goes when deferred deletions are flushed.
    QCOMPARE(m_host->tableDialog(), nullptr);
    QVERIFY(!dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

void TstForm4::tableReplacesSelectionAsOneUndoStep()
{
    m_editor->setSelStart(1);
    // Positions count CR and LF separately, so 1 to 5 covers four characters and leaves "a" before
    // the table and "d" after it.
    m_editor->setSelLength(4); // "b", CR LF, "c"
    open();
    field(0)->setText("2");
    field(1)->setText("3");
    button("Command1_0")->click();

    const QString table = tableText(2, 3);
    // A fixed length guards against tableText itself changing; the caret then belongs at 1 + 124 =
    // 125.
    QCOMPARE(table.size(), 124);
    QCOMPARE(m_editor->text(), "a" + table + "d");
    QCOMPARE(m_editor->selStart(), 1 + 124);

    // One undo has to bring back the replaced text and remove the table together.
    m_editor->undo();
    QCOMPARE(m_editor->text(), QStringLiteral("ab\r\ncd"));
}

void TstForm4::tableGoesWhereTheCaretIsAtOk()
{
    m_editor->setSelStart(0);
    open();
    field(0)->setText("1");
    field(1)->setText("1");
    // OK uses the selection as it is when pressed, not as it was at opening: the selected "d" is
    // replaced and nothing is inserted at 0.
    m_editor->setSelStart(5); // the user moves the caret meanwhile: after "ab", CR LF, "c"
    m_editor->setSelLength(1);
    button("Command1_0")->click();

    QCOMPARE(m_editor->text(), "ab\r\nc" + tableText(1, 1));
}

void TstForm4::enterAtOnceReportsEmptyFields()
{
    Form4 *dialog = open();
    QWidget *focused = dialog->focusWidget();
    QCOMPARE(focused, button("Command1_0"));
    QTest::keyClick(focused, Qt::Key_Return);

    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown[0].text, emptyField);
    QCOMPARE(m_host->tableDialog(), nullptr);
}

void TstForm4::escapeKeepsTheDialog()
{
    Form4 *dialog = open();
    field(0)->setText("2");
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    field(0)->setFocus();
    QTest::keyClick(field(0), Qt::Key_Escape);
    // If Return reached OK from here, the empty columns field would bring up a message and the
    // dialog would be unloaded.
    QTest::keyClick(field(0), Qt::Key_Return); // a field is no button: nothing

    QCOMPARE(m_host->tableDialog(), dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(field(0)->text(), QStringLiteral("2"));
}

void TstForm4::tabOrderRunsThroughFieldsAndButtons()
{
    Form4 *dialog = open();
    // QApplication::focusWidget reports a widget only in the active window, so the dialog has to
    // be active before the walk.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The first button is listed again at the end to check that Tab wraps round from Command2.
    const QList<QWidget *> order = {button("Command1_0"), field(0), field(1), button("Command2"),
                                    button("Command1_0")};
    QCOMPARE(QApplication::focusWidget(), order[0]);
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }

    // Enter on the focused Cancel presses Cancel.
    QTest::keyClick(button("Command1_0"), Qt::Key_Tab);
    QTest::keyClick(field(0), Qt::Key_Tab);
    QTest::keyClick(field(1), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("Command2"));
    QTest::keyClick(button("Command2"), Qt::Key_Return);
    QCOMPARE(m_host->tableDialog(), nullptr);
    QVERIFY(m_messages.shown.isEmpty());
}

void TstForm4::cancelChangesNothing_data()
{
    QTest::addColumn<bool>("byWindowSystem");
    QTest::newRow("キャンセル") << false;
    // There is no close box, but a window manager may still offer to close it.
    QTest::newRow("window system close") << true;
}

void TstForm4::cancelChangesNothing()
{
    QFETCH(bool, byWindowSystem);
    m_fields.GYOU = QStringLiteral("4");
    m_fields.RETSU = 6;
    Form4 *dialog = open();
    field(0)->setText("2");
    field(1)->setText("3");
    if (byWindowSystem)
        dialog->close();
    else
        button("Command2")->click();

    QCOMPARE(m_host->tableDialog(), nullptr);
    QCOMPARE(m_editor->text(), QStringLiteral("ab\r\ncd"));
    // The typed 2 and 3 are dropped: GYOU and RETSU change through OK, not while the user types.
    QCOMPARE(m_fields.GYOU, QStringLiteral("4"));
    QCOMPARE(int(m_fields.RETSU), 6);
    QVERIFY(m_messages.shown.isEmpty());
}

void TstForm4::reopeningShowsEmptyFields()
{
    // Command2 cancels, while Command1_0 fails on "x" and "y" and reports it. Either way the
    // dialog is unloaded, so the next opening has to start with empty fields and the focus on OK.
    for (const char *closer : {"Command2", "Command1_0"}) {
        open();
        field(0)->setText("x");
        field(1)->setText("y");
        button(closer)->click();
        QCOMPARE(m_host->tableDialog(), nullptr);

        Form4 *reopened = open();
        QVERIFY(reopened);
        QCOMPARE(field(0)->text(), QString());
        QCOMPARE(field(1)->text(), QString());
        QCOMPARE(reopened->focusWidget(), button("Command1_0"));
        button("Command2")->click();
    }
}

void TstForm4::secondShowRaisesTheSameDialog()
{
    Form4 *first = open();
    field(0)->setText("5");
    m_host->showTable();

    QCOMPARE(m_host->tableDialog(), first);
    QCOMPARE(field(0)->text(), QStringLiteral("5"));
    // Comparing pointers alone would miss a second window that the host does not hand out, so the
    // visible ones are counted among the top-level widgets.
    int tableDialogs = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        tableDialogs += qobject_cast<Form4 *>(window) && window->isVisible();
    QCOMPARE(tableDialogs, 1);
}

void TstForm4::isModelessWithoutCloseBox()
{
    Form4 *dialog = open();
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("表の挿入"));
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // QLineEdit stops at 32767 characters by default; here the limit is lifted to the largest int.
    QCOMPARE(field(0)->maxLength(), std::numeric_limits<int>::max());
}

void TstForm4::closeAllUnloadsIt()
{
    QPointer<Form4> dialog = open();
    // The dialog is closed while still visible, with no button pressed, and has to be both hidden
    // and deleted.
    m_host->closeAll();
    QCOMPARE(m_host->tableDialog(), nullptr);
    QVERIFY(!dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

QTEST_MAIN(TstForm4)
#include "tst_form4.moc"
