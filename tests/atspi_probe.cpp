// An editor box alone in a window, for a screen reader's client in another
// process (atspi_check.py); with --qt before the text, Qt's QPlainTextEdit
// instead, whose events are the reference. Its text comes from the argument
// (with \r and \n escapes); commands come from stdin, each answered with "done":
//   select <anchor> <caret>   sets the selection, in a reader's offsets
//   key <name> [shift|ctrl]   presses Backspace, Delete, Right or Left
//   type <text>               types the text key by key
#include "editor/editorbox.h"
#include "editor/editorboxaccessible.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installEditorBoxAccessibility();
    const bool qts = argc > 2 && QByteArray(argv[1]) == "--qt";
    // Named by its process, so that the client never takes an earlier probe for it.
    QApplication::setApplicationName(QStringLiteral("atspi_probe_%1").arg(getpid()));
    QString text = argc > 1 ? QString::fromUtf8(argv[argc - 1]) : QString();
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r"))
        .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    EditorBox *box = nullptr;
    QPlainTextEdit *reference = nullptr;
    QWidget *edit;
    if (qts) {
        edit = reference = new QPlainTextEdit(text, &window);
    } else {
        edit = box = new EditorBox(&window);
        box->setText(text);
    }
    edit->setAccessibleName(QStringLiteral("editor"));
    layout->addWidget(edit);
    window.resize(400, 300);
    window.show();
    edit->setFocus();
    const auto select = [&](qsizetype anchor, qsizetype caret) {
        if (box)
            return box->document().setSelection(box->document().positionOfFolded(anchor),
                                                box->document().positionOfFolded(caret));
        QTextCursor cursor = reference->textCursor();
        cursor.setPosition(int(anchor));
        cursor.setPosition(int(caret), QTextCursor::KeepAnchor);
        reference->setTextCursor(cursor);
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[4096];
        if (!std::fgets(line, sizeof line, stdin)) {
            QApplication::quit();
            return;
        }
        const QStringList words = QString::fromUtf8(line).trimmed().split(u' ');
        const QString &command = words.value(0);
        if (command == QLatin1String("select")) {
            select(words.value(1).toLongLong(), words.value(2).toLongLong());
        } else if (command == QLatin1String("key")) {
            static const QHash<QString, Qt::Key> keys = {
                {QStringLiteral("Backspace"), Qt::Key_Backspace},
                {QStringLiteral("Delete"), Qt::Key_Delete},
                {QStringLiteral("Right"), Qt::Key_Right},
                {QStringLiteral("Left"), Qt::Key_Left},
            };
            Qt::KeyboardModifiers modifiers;
            if (words.contains(QLatin1String("shift")))
                modifiers |= Qt::ShiftModifier;
            if (words.contains(QLatin1String("ctrl")))
                modifiers |= Qt::ControlModifier;
            QTest::keyClick(edit, keys.value(words.value(1)), modifiers);
        } else if (command == QLatin1String("type")) {
            QTest::keyClicks(edit, words.mid(1).join(u' '));
        }
        std::printf("done\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
