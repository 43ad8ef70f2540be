// An editor box alone in a window, for a screen reader's client in another
// process (atspi_check.py). Its text comes from the first argument (with \r
// and \n escapes); commands come from stdin, each answered with "done":
//   select <anchor> <caret>   sets the selection
//   key <name> [shift|ctrl]   presses Backspace, Delete, Right or Left
//   type <text>               types the text key by key
#include "platform/editorbox.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("atspi_probe"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new EditorBox(&window);
    box->setAccessibleName(QStringLiteral("editor"));
    layout->addWidget(box);
    window.resize(400, 300);
    QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r"))
        .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    box->setText(text);
    window.show();
    box->setFocus();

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
            box->document().setSelection(words.value(1).toLongLong(), words.value(2).toLongLong());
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
            QTest::keyClick(box, keys.value(words.value(1)), modifiers);
        } else if (command == QLatin1String("type")) {
            QTest::keyClicks(box, words.mid(1).join(u' '));
        }
        std::printf("done\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
