// The largest table, 30 rows of 32767 cells, through the table dialog's OK
// into an editor holding the skeleton, against a bare QPlainTextEdit given the
// same text in one insertPlainText; then 100 characters typed in the middle of
// the result, in each widget.
#include "../tests/fakes.h"
#include "dialogs/dialoghost.h"
#include "dialogs/form4.h"
#include "dialogs/tabletext.h"
#include "files/documentskeleton.h"
#include "editor/editorbox.h"
#include "platform/form1fields.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{

constexpr int rows = 30;
constexpr int columns = 32767;
constexpr int typedCharacters = 100;
// Each round measures both widgets, and main keeps the lower time of each figure, so one slow run
// doesn't decide the ratio.
constexpr int rounds = 2;
const QSize editorSize(1000, 700);

// Where the table goes: after "<body>" and its line break.
int tablePosition()
{
    // The offset points at the closing tag, so the table goes in ahead of it. It counts in the
    // skeleton's own string, where CR LF is two units.
    return int(DocumentSkeleton.indexOf(QStringLiteral("</body>")));
}

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    QCoreApplication::processEvents(); // layout and paint are part of the cost
    return double(timer.nsecsElapsed()) / 1e6;
}

// The caret is moved before the timer starts, so the result is the time for all typedCharacters
// keys without that call. Callers divide by typedCharacters to get the time of one key.
double typeInTheMiddle(QWidget &widget, const std::function<void()> &caretToMiddle)
{
    caretToMiddle();
    return milliseconds([&] {
        for (int i = 0; i < typedCharacters; ++i) {
            const QString text(QChar(u'a' + i % 26));
            // The key code and the text step through the alphabet together: i = 27 gives Key_B
            // with "b", and the last key, i = 99, is "v". sendEvent delivers before it returns, so
            // events on the stack are enough.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, text);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, text);
            QApplication::sendEvent(&widget, &press);
            QApplication::sendEvent(&widget, &release);
            // Events are drained after each key, so each key pays for its own layout and paint.
            // Without this, Qt could merge the updates of many keys into one.
            QCoreApplication::processEvents();
        }
    });
}

struct Figures {
    double insert = 0;
    double typing = 0;
};

// The host holds references to the fields, editor, messages and clipboard, so it is declared after
// them and destroyed before them.
Figures throughTheDialog()
{
    Form1Fields fields;
    ScriptedMessageBoxes messages;
    FakeClipboard clipboard;
    auto editor = std::make_unique<EditorBox>();
    editor->resize(editorSize);
    editor->show();
    editor->setText(DocumentSkeleton);
    editor->setSelStart(tablePosition());
    DialogHost host(fields, *editor, messages, clipboard);
    host.showTable();
    Form4 *dialog = host.tableDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("Text1_0"))->setText(QString::number(rows));
    dialog->findChild<QLineEdit *>(QStringLiteral("Text1_1"))->setText(QString::number(columns));
    // What showing the dialog and filling its fields left pending is handled here, so that it
    // doesn't count towards the insertion.
    QCoreApplication::processEvents();

    Figures figures;
    figures.insert = milliseconds(
        [&] { dialog->findChild<QPushButton *>(QStringLiteral("Command1_0"))->click(); });
    // The text must have grown by exactly the table's length and no message may have been shown.
    // Otherwise a note goes to stderr, and the figures are still returned.
    if (!messages.shown.isEmpty() ||
        editor->textLength() != DocumentSkeleton.size() + tableTextLength(rows, columns))
        std::fprintf(stderr, "the dialog did not insert the table\n");
    figures.typing =
        typeInTheMiddle(*editor, [&] { editor->setSelStart(editor->textLength() / 2); });
    return figures;
}

Figures bareWidget()
{
    // The table's text is built before the timer starts, so the insertion figure is the widget's
    // work alone.
    const QString table = tableText(rows, columns);
    auto widget = std::make_unique<QPlainTextEdit>();
    widget->resize(editorSize);
    widget->show();
    widget->setPlainText(DocumentSkeleton);
    QTextCursor cursor = widget->textCursor();
    cursor.setPosition(tablePosition() -
                       5); // the skeleton's five line breaks are one character each here
    widget->setTextCursor(cursor);
    QCoreApplication::processEvents();

    Figures figures;
    figures.insert = milliseconds([&] { widget->insertPlainText(table); });
    figures.typing = typeInTheMiddle(*widget, [&] {
        QTextCursor middle = widget->textCursor();
        // characterCount includes the final paragraph separator, so it is at least 1 and its half
        // is a valid position even in an empty document.
        middle.setPosition(widget->document()->characterCount() / 2);
        widget->setTextCursor(middle);
    });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform name while QApplication is constructed, so the variable must be set
    // before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The start values lie far above any real time, so the first round's figures replace them.
    Figures dialog{1e300, 1e300};
    Figures bare{1e300, 1e300};
    for (int round = 0; round < rounds; ++round) {
        const Figures d = throughTheDialog();
        const Figures b = bareWidget();
        // Each figure keeps its own minimum, so the insertion and typing times printed together
        // may come from different rounds.
        dialog.insert = std::min(dialog.insert, d.insert);
        dialog.typing = std::min(dialog.typing, d.typing);
        bare.insert = std::min(bare.insert, b.insert);
        bare.typing = std::min(bare.typing, b.typing);
    }

    std::printf("table %d x %d, %lld characters, best of %d rounds\n", rows, columns,
                static_cast<long long>(tableTextLength(rows, columns)), rounds);
    std::printf("insert through Form4 OK:      %8.0f ms\n", dialog.insert);
    std::printf("bare insertPlainText:         %8.0f ms\n", bare.insert);
    // The dialog's time is divided by the bare widget's, so 600 ms against 500 ms gives 1.20, just
    // on the target.
    std::printf("ratio: %.2f (target <= 1.2)\n", dialog.insert / bare.insert);
    std::printf("%d keys in the middle, editor: %8.2f ms  (%.3f ms a key)\n", typedCharacters,
                dialog.typing, dialog.typing / typedCharacters);
    std::printf("%d keys in the middle, bare:   %8.2f ms  (%.3f ms a key)\n", typedCharacters,
                bare.typing, bare.typing / typedCharacters);
    std::printf("ratio: %.2f (target <= 1.5)\n", dialog.typing / bare.typing);
    return 0;
}
