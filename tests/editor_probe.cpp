// Runs the real program with scripted boxes and dialogs, driven from stdin:
//   type <text>      types the text into the editor, key by key
//   insert <hex>     puts UTF-16 text (hex of its UTF-8 form) at the caret
//   save <path>      saves through the save button, the dialog choosing <path>
//   saveproposed     saves through the save button, the dialog choosing what
//                    it proposes; prints "proposed <hex of the name's bytes>"
//   open <path>      opens through the open button, the dialog choosing <path>
//   room <bytes>     limits the address space to what is in use now plus <bytes>
//   clip <n> [<hex>] puts n characters "x", or n times the UTF-8 text <hex>, on
//                    the clipboard
//   sysclip          puts the clipboard's text on the system clipboard too
//   paste            pastes through the paste button
//   boxpaste         pastes the system clipboard through the editor's own keys
//   copy, cut        copy and cut through the buttons
//   boxcopy, boxcut  copy and cut through the editor's own keys
//   viewer           opens the clipboard viewer, closed again at once
//   all              selects the whole text
//   undo             undoes through the editor
//   summary          prints "summary <length> <lines> <sha256 of the text>",
//                    taken without a copy of the whole text
//   drop             drops the clipboard's text on the editor, as a drag from elsewhere
//   dropfile <where> <path>
//                    drops the file as a file manager does, on the editor
//                    ("editor") or on the window beside the buttons ("window")
//   clipped          prints "clipped <units on the clipboard> <bytes of the
//                    system clipboard's exact text>"
//   text             prints "text <hex of the editor's text as UTF-8>"
//   search <button> <hex> <hex>
//                    opens the replace dialog with the regular expression and
//                    the replacement given (hex of their UTF-8 forms) and
//                    presses the button named, not waiting for the search
//   searching        prints "searching <1 while a search runs, else 0> <the
//                    dialog's status line>"
//   stop             presses the dialog's stop button
//   close            closes the main window
//   copynow          writes the recovery copy now and waits for it
//   browsercopy      writes the page the browser would be shown, printing
//                    "browsercopy <path>"
//   listen           waits for the screen readers' bus (run under
//                    run_with_atspi.sh), then listens in the program, copying
//                    out every text it is told of as the bridge to a reader
//                    does; prints "listening <active>"
// Every box shown is printed as "box|<title>|<text>|<style>", each line break
// of its text as a backslash and an n, and answered with the next of the
// answers given as arguments (yes, no, ok, cancel). The answer "hold" keeps
// the box up, a real modal dialog, until the line "answer <answer>" comes
// (then "done answer"); the lines before the window is ready wait for it.
// An argument "file=<path>" is the file named on the command line.
#include "app/form1.h"
#include "app/program.h"
#include "app/startup.h"
#include "dialogs/dialoghost.h"
#include "dialogs/finddialog.h"
#include "editor/editorbox.h"
#include "fakes.h"
#include "files/documentfiles.h"
#include "files/recoverycopy.h"
#include "files/recoverystore.h"
#include "platform/clock.h"
#include "platform/filenames.h"
#include "platform/handover.h"
#include "platform/singleinstance.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int held = -1;

// The save dialog may also answer what it proposes, as a user who only
// presses Enter does.
class ProbeFileDialogs : public ScriptedFileDialogs
{
public:
    bool takeProposal = false;

    std::optional<QString> showSave(const QString &filter, const QString &proposal) override
    {
        if (!std::exchange(takeProposal, false))
            return ScriptedFileDialogs::showSave(filter, proposal);
        std::printf("proposed %s\n", filenames::toNative(proposal).toHex().constData());
        return proposal;
    }
};

int answerFrom(const QString &word)
{
    if (word == QLatin1String("yes"))
        return msgbox::Yes;
    if (word == QLatin1String("no"))
        return msgbox::No;
    if (word == QLatin1String("ok"))
        return msgbox::Ok;
    if (word == QLatin1String("hold"))
        return held;
    return msgbox::Cancel;
}

class PrintingMessageBoxes : public MessageBoxes
{
public:
    QList<int> answers;

    int show(const QString &text, int style, const QString &title) override
    {
        QString line = text;
        line.replace(u'\n', QStringLiteral("\\n"));
        std::printf("box|%s|%s|%d\n", qPrintable(title), qPrintable(line), style);
        std::fflush(stdout);
        const int answer = answers.isEmpty() ? msgbox::Cancel : answers.takeFirst();
        if (answer != held)
            return answer;
        // Up as a real box is: modal, its own event loop running.
        QDialog box;
        box.setModal(true);
        m_held = &box;
        box.exec();
        m_held = nullptr;
        return m_heldAnswer;
    }

    // True when `line` answered the box that is held up.
    bool answerHeld(const QString &line)
    {
        if (!m_held || !line.startsWith(QLatin1String("answer ")))
            return false;
        m_heldAnswer = answerFrom(line.mid(7));
        m_held->done(0);
        std::printf("done answer\n");
        std::fflush(stdout);
        return true;
    }

private:
    QDialog *m_held = nullptr;
    int m_heldAnswer = msgbox::Cancel;
};

void runCommand(Form1 &window, ProbeFileDialogs &dialogs, FakeClipboard &clipboard,
                const QString &line)
{
    const QString command = line.section(u' ', 0, 0);
    const QString argument = line.section(u' ', 1);
    if (command == QLatin1String("type")) {
        QTest::keyClicks(window.Text1(), argument);
    } else if (command == QLatin1String("insert")) {
        window.Text1()->setSelText(QString::fromUtf8(QByteArray::fromHex(argument.toLatin1())));
    } else if (command == QLatin1String("save")) {
        dialogs.answers = {argument};
        window.run(Command::SaveHtmlFirst);
    } else if (command == QLatin1String("saveproposed")) {
        dialogs.takeProposal = true;
        window.run(Command::SaveHtmlFirst);
    } else if (command == QLatin1String("open")) {
        dialogs.answers = {argument};
        window.run(Command::Open);
    } else if (command == QLatin1String("room")) {
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        const rlim_t inUse = statm.readAll().split(' ').value(0).toULongLong() * getpagesize();
        const rlimit limit = {inUse + argument.toULongLong(), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
    } else if (command == QLatin1String("clip")) {
        const QString piece =
            argument.contains(u' ')
                ? QString::fromUtf8(QByteArray::fromHex(argument.section(u' ', 1).toLatin1()))
                : QStringLiteral("x");
        clipboard.setText(piece.repeated(argument.section(u' ', 0, 0).toLongLong()));
    } else if (command == QLatin1String("sysclip")) {
        QGuiApplication::clipboard()->setMimeData(mimetext::fromDocumentText(clipboard.text()));
    } else if (command == QLatin1String("paste")) {
        window.run(Command::Paste);
    } else if (command == QLatin1String("boxpaste")) {
        QTest::keyClick(window.Text1(), Qt::Key_V, Qt::ControlModifier);
    } else if (command == QLatin1String("copy")) {
        window.run(Command::Copy);
    } else if (command == QLatin1String("cut")) {
        window.run(Command::Cut);
    } else if (command == QLatin1String("boxcopy") || command == QLatin1String("boxcut")) {
        QTest::keyClick(window.Text1(), command == QLatin1String("boxcopy") ? Qt::Key_C : Qt::Key_X,
                        Qt::ControlModifier);
    } else if (command == QLatin1String("viewer")) {
        QTimer::singleShot(0, [] {
            if (QWidget *viewer = QApplication::activeModalWidget())
                viewer->close();
        });
        window.run(Command::ClipboardViewer);
    } else if (command == QLatin1String("all")) {
        window.run(Command::SelectAll);
    } else if (command == QLatin1String("undo")) {
        window.Text1()->undo();
    } else if (command == QLatin1String("clipped")) {
        const QMimeData *system = QGuiApplication::clipboard()->mimeData();
        std::printf(
            "clipped %lld %lld\n", qlonglong(clipboard.text().size()),
            qlonglong(system ? system->data(QString::fromLatin1(mimetext::exactType)).size() : 0));
    } else if (command == QLatin1String("summary")) {
        const TextDocument &document = window.Text1()->document();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qsizetype at = 0; at < document.length(); at += 65536) {
            const QString piece = document.mid(at, qMin<qsizetype>(65536, document.length() - at));
            hash.addData(
                QByteArrayView(reinterpret_cast<const char *>(piece.utf16()), piece.size() * 2));
        }
        std::printf("summary %lld %lld %s\n", qlonglong(document.length()),
                    qlonglong(document.lineCount()), hash.result().toHex().constData());
    } else if (command == QLatin1String("drop")) {
        QMimeData data;
        data.setText(clipboard.text());
        QWidget *target = window.Text1()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    } else if (command == QLatin1String("dropfile")) {
        const QString path = argument.section(u' ', 1);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        data.setText(path);
        QWidget *target = argument.section(u' ', 0, 0) == QLatin1String("editor")
                              ? window.Text1()->viewport()
                              : static_cast<QWidget *>(&window);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        std::printf("dropped %d\n", drop.isAccepted());
        // The file opens once the drop has returned.
        QCoreApplication::processEvents();
    } else if (command == QLatin1String("text")) {
        std::printf("text %s\n", window.Text1()->text().toUtf8().toHex().constData());
    } else if (command == QLatin1String("search")) {
        window.run(Command::Replace);
        FindDialog *dialog = window.dialogs().findDialog();
        const auto given = [&argument](int field) {
            return QString::fromUtf8(
                QByteArray::fromHex(argument.section(u' ', field, field).toLatin1()));
        };
        dialog->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(given(1));
        dialog->findChild<QLineEdit *>(QStringLiteral("replaceText"))->setText(given(2));
        dialog->findChild<QCheckBox *>(QStringLiteral("regularExpression"))->setChecked(true);
        dialog->findChild<QPushButton *>(argument.section(u' ', 0, 0))->click();
    } else if (command == QLatin1String("searching")) {
        const FindDialog *dialog = window.dialogs().findDialog();
        std::printf("searching %d %s\n", dialog && dialog->isSearching(),
                    dialog ? dialog->status().toUtf8().constData() : "");
    } else if (command == QLatin1String("stop")) {
        window.dialogs()
            .findDialog()
            ->findChild<QPushButton *>(QStringLiteral("stopButton"))
            ->click();
    } else if (command == QLatin1String("close")) {
        window.close();
    } else if (command == QLatin1String("copynow")) {
        window.recoveryCopy()->writeNow();
    } else if (command == QLatin1String("browsercopy")) {
        std::printf("browsercopy %s\n",
                    qPrintable(window.files().writeBrowserCopy().value_or(QString())));
    } else if (command == QLatin1String("listen")) {
        QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            static QByteArray heard;
            if (event->type() == QAccessible::TextInserted)
                heard = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().toUtf8();
            else if (event->type() == QAccessible::TextUpdated)
                heard = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted().toUtf8();
            else if (event->type() == QAccessible::TextRemoved)
                heard = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().toUtf8();
        });
        QElapsedTimer waited;
        waited.start();
        while (!QAccessible::isActive() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("listening %d\n", int(QAccessible::isActive()));
    }
    std::printf("done %s\n", qPrintable(command));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    // Qt 6.4 paints large areas on a pool of threads, as many as there are
    // processors, started when first needed; one that cannot start under a
    // memory limit leaves the paint waiting for ever. On one processor the
    // one painting thread starts with the first paint, before any limit.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QApplication application(argc, argv);
    PrintingMessageBoxes boxes;
    QStringList given{QCoreApplication::applicationFilePath()};
    for (const QString &argument : commandLine(argc, argv).mid(1)) {
        if (argument.startsWith(QLatin1String("file=")))
            given.append(argument.mid(5));
        else
            boxes.answers.append(answerFrom(argument));
    }
    const SingleInstance instance;
    const QString file = fileArgument(given);
    if (meetRunningCopy(instance, file, boxes) != SecondCopy::None)
        return 3;
    HandOverServer handOver(instance);

    ProbeFileDialogs dialogs;
    FakeClipboard clipboard;
    const Clock clock;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    Form1 *ready = nullptr;
    QStringList early;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        static QByteArray pending;
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (boxes.answerHeld(line))
                continue;
            if (ready)
                runCommand(*ready, dialogs, clipboard, line);
            else
                early.append(line);
        }
    });
    return runProgram(application,
                      {boxes, dialogs, clipboard, clock, RecoveryStore::defaultFolder(),
                       instance.key(),
                       [&instance](const QString &key) { return instance.ownerRuns(key); }},
                      file, handOver, [&](Form1 &window) {
                          ready = &window;
                          std::printf("ready\n");
                          std::fflush(stdout);
                          for (const QString &line : std::as_const(early))
                              runCommand(window, dialogs, clipboard, line);
                      });
}
