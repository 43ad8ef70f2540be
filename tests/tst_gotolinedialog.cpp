/*
 * Tests the Go to Line dialog at two levels: readLineNumber is called directly with typed strings,
 * and the dialog itself is driven through a shown Form1 window and its menu action. For the
 * latter, goToLine queues a callback that works the modal dialog from inside and hands back a
 * Typed record, which the tests compare along with the editor's selection and the recorded message
 * boxes. Each window test builds its own Form1Fixture, so no caret or message carries over from
 * one row to the next.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/gotolinedialog.h"
#include "editor/editorbox.h"
#include "form1fixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using gotoline::Reading;

Q_DECLARE_METATYPE(Reading)

namespace
{
void showActive(Form1 &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// What goToLine saw. The defaults stand for a dialog that never came up, so a caller that needs
// one must check dialogShown.
struct Typed {
    bool dialogShown = false;
    QString label;
    QString proposed;    // what the field held when the dialog came up
    bool stayed = false; // still shown after OK
};

// Opens the dialog through its menu item, types `number` and presses OK;
// a dialog that stays is cancelled.
Typed goToLine(Form1 &window, const QString &number)
{
    Typed typed;
    // Queued before trigger() because the modal dialog runs its own event loop and holds trigger()
    // until it closes; the callback fires inside that loop. Capturing by reference works since
    // typed and number outlive it there.
    QTimer::singleShot(0, qApp, [&] {
        auto *dialog = qobject_cast<GotoLineDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        typed.dialogShown = dialog->objectName() == QStringLiteral("GotoLineDialog");
        typed.label = dialog->findChild<QLabel *>(QStringLiteral("lineNumberLabel"))->text();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("lineNumber"));
        typed.proposed = field->text();
        field->setText(number);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        typed.stayed = dialog->isVisible();
        // A refused number leaves the dialog open, and trigger() would not return until something
        // closes it.
        if (typed.stayed)
            dialog->reject();
    });
    window.findChild<QAction *>(QStringLiteral("mnuEditGotoLine"))->trigger();
    return typed;
}
} // namespace

class TestGotoLineDialog : public QObject
{
    Q_OBJECT

private slots:
    void readsLineNumbers_data();
    void readsLineNumbers();
    void movesTheCaretToTheLine_data();
    void movesTheCaretToTheLine();
    void scrollsTheLineIntoView();
};

void TestGotoLineDialog::readsLineNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<qsizetype>("line");

    QTest::newRow("first") << "1" << Reading::Line << qsizetype(1);
    QTest::newRow("last, blanks around") << " 120 " << Reading::Line << qsizetype(120);
    QTest::newRow("full-width digits") << u"１２"_qs << Reading::Line << qsizetype(12);
    // Rows without a line carry 0 as a filler; readsLineNumbers compares the line for
    // Reading::Line alone.
    QTest::newRow("zero") << "0" << Reading::OutOfRange << qsizetype(0);
    QTest::newRow("past the last") << "121" << Reading::OutOfRange << qsizetype(0);
    QTest::newRow("negative") << "-3" << Reading::OutOfRange << qsizetype(0);
    // Too many digits for a 64-bit integer, yet still a number: overflow has to read as
    // OutOfRange, not as NotANumber.
    QTest::newRow("beyond any count")
        << "99999999999999999999999" << Reading::OutOfRange << qsizetype(0);
    QTest::newRow("empty") << "" << Reading::NotANumber << qsizetype(0);
    QTest::newRow("a word") << "abc" << Reading::NotANumber << qsizetype(0);
    QTest::newRow("a fraction") << "2.5" << Reading::NotANumber << qsizetype(0);
    QTest::newRow("digits then a word") << "12行" << Reading::NotANumber << qsizetype(0);
}

void TestGotoLineDialog::readsLineNumbers()
{
    QFETCH(QString, typed);
    QFETCH(Reading, reading);
    QFETCH(qsizetype, line);

    const gotoline::LineNumber number = gotoline::readLineNumber(typed, 120);

    QCOMPARE(number.reading, reading);
    if (reading == Reading::Line)
        QCOMPARE(number.line, line);
}

// An opened page: its empty first line, then a line ended by CR LF, one by a
// lone CR and one by a lone LF, as the box shows them.
void TestGotoLineDialog::movesTheCaretToTheLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qsizetype>("caret"); // -1: not moved, and a box says why
    QTest::addColumn<QString>("message");

    QTest::newRow("the empty first line") << "1" << qsizetype(0) << "";
    QTest::newRow("after a CR LF") << "2" << qsizetype(2) << "";
    QTest::newRow("after a lone CR") << "4" << qsizetype(12) << "";
    QTest::newRow("the last, after a lone LF") << "5" << qsizetype(15) << "";
    QTest::newRow("past the last") << "6" << qsizetype(-1) << "1 から 5 まで";
    QTest::newRow("zero") << "0" << qsizetype(-1) << "1 から 5 まで";
    QTest::newRow("not a number") << "二" << qsizetype(-1) << "整数";
}

void TestGotoLineDialog::movesTheCaretToTheLine()
{
    QFETCH(QString, typed);
    QFETCH(qsizetype, caret);
    QFETCH(QString, message);
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    editor->setText(QStringLiteral("\r\n<p>\r\nline\rCR\nLF"));
    editor->setSelStart(7);
    editor->setSelLength(2);

    const Typed done = goToLine(*f.window, typed);

    QVERIFY(done.dialogShown);
    QCOMPARE(done.label, QStringLiteral("行番号 (1 - 5)(&L):"));
    QCOMPARE(done.proposed, QStringLiteral("3")); // the caret's line
    QCOMPARE(done.stayed, caret < 0);
    QCOMPARE(f.messageBoxes.shown.size(), caret < 0 ? 1 : 0);
    if (caret < 0) {
        QVERIFY2(f.messageBoxes.shown[0].text.contains(message),
                 qPrintable(f.messageBoxes.shown[0].text));
        QCOMPARE(f.messageBoxes.shown[0].title, QStringLiteral("エラー"));
        QCOMPARE(editor->selStart(), 7);
        QCOMPARE(editor->selLength(), 2);
    } else {
        QCOMPARE(editor->selStart(), caret);
        QCOMPARE(editor->selLength(), 0);
        // Focus comes back through events after the dialog closes, so this polls rather than
        // checks once.
        QTRY_VERIFY(editor->hasFocus());
    }
}

// The caret of a long document, far below the first screen and back.
void TestGotoLineDialog::scrollsTheLineIntoView()
{
    Form1Fixture f;
    showActive(*f.window);
    EditorBox *editor = f.window->Text1();
    const qsizetype lines = 200000;
    editor->setText(QStringLiteral("<p>行</p>\r\n").repeated(lines - 1) + QStringLiteral("end"));

    for (const qsizetype line : {lines, lines / 2, qsizetype(1)}) {
        QVERIFY(!goToLine(*f.window, QString::number(line)).stayed);
        QCOMPARE(editor->selStart(), (line - 1) * 10);
        QVERIFY2(editor->viewport()->rect().contains(editor->caretRect()),
                 qPrintable(QStringLiteral("line %1").arg(line)));
    }
    QCOMPARE(editor->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(TestGotoLineDialog)
#include "tst_gotolinedialog.moc"
