// What one key or one resize costs as the document grows: Enter, a
// Backspace that joins two lines, Ctrl+Right and a window one pixel wider in
// documents of 100 MB and 1 GiB (code page 932 sizes, short lines), each
// against a letter typed in the same document in the same process; Ctrl+Right
// in one run of 16 M and 128 M letters, against a letter typed there; and
// keys typed at a typist's pace near the top of a modified 100 MB document,
// from when each key was due until it was painted, against a bare
// QPlainTextEdit on the same text. Each figure comes from a child process of
// its own. Optional arguments give the sizes of the documents edited in MB.
#include "../tests/fakes.h"
#include "benchwidgets.h"
#include "dialogs/gotolinedialog.h"
#include "editor/editorbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

constexpr int keys = 41;
const QSize editorSize(1000, 700);

QString shortLines(qsizetype megabytes)
{
    const QString line = QStringLiteral("<tr><td>日本語の表</td><td>ｶﾀｶﾅ\tかな</td></tr>\r\n");
    // The line is 46 bytes in code page 932.
    return repeatedUpTo(line, megabytes * 1000 * 1000 / 46 * line.size());
}

// A key's cost as the widget handles it, and until what it changed is painted.
struct KeyFigures {
    Figures handled;
    Figures shown;
    void add(EditorBox *view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString &text = QString())
    {
        QElapsedTimer clock;
        clock.start();
        send(view, key, modifiers, text);
        handled.add(clock.nsecsElapsed() / 1e6);
        paintWhatChanged();
        shown.add(clock.nsecsElapsed() / 1e6);
    }
    void report(const char *name) const
    {
        handled.report(name);
        shown.report((std::string(name) + "_shown").c_str());
    }
};

std::unique_ptr<EditorBox> shownWith(const QString &text, qsizetype caret)
{
    auto view = std::make_unique<EditorBox>();
    view->resize(editorSize);
    view->show();
    QCoreApplication::processEvents();
    view->setText(text);
    view->setSelStart(int(qMin<qsizetype>(caret, INT_MAX)));
    view->ensureCaretVisible();
    paintWhatChanged();
    return view;
}

int editsIn(qsizetype megabytes)
{
    std::unique_ptr<EditorBox> view;
    {
        const QString text = shortLines(megabytes);
        // Half way down, so that an edit has half the lines after it.
        const qsizetype middle = text.indexOf(u'\n', text.size() / 2) + 1;
        view = shownWith(text, middle);
    }
    report("lines", double(view->document().lineCount()));
    KeyFigures letter, enter, join, word;
    for (int i = 0; i < keys; ++i) {
        letter.add(view.get(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        send(view.get(), Qt::Key_Left);
        paintWhatChanged();
        enter.add(view.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        join.add(view.get(), Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        word.add(view.get(), Qt::Key_Right, Qt::ControlModifier);
    }
    // 行へ移動 as its OK does it, to the last line, the first and the middle in turn.
    ScriptedMessageBoxes boxes;
    Figures gotoLine, gotoLineShown;
    const qsizetype lines = view->document().lineCount();
    for (int i = 0; i < keys; ++i) {
        const qsizetype line = i % 3 == 0 ? lines : i % 3 == 1 ? 1 : lines / 2;
        QElapsedTimer clock;
        clock.start();
        GotoLineDialog dialog(*view, boxes);
        dialog.findChild<QLineEdit *>(QStringLiteral("lineNumber"))->setText(QString::number(line));
        dialog.accept();
        gotoLine.add(clock.nsecsElapsed() / 1e6);
        paintWhatChanged();
        gotoLineShown.add(clock.nsecsElapsed() / 1e6);
        if (view->selStart() != view->document().lineStart(line - 1) || !boxes.shown.isEmpty())
            return 1;
    }
    Figures resize;
    for (int i = 0; i < keys; ++i) {
        const int width = editorSize.width() + (i % 2 == 0 ? 1 : 0);
        resize.add(milliseconds([&] {
            view->resize(width, editorSize.height());
            paintWhatChanged();
        }));
    }
    letter.report("letter");
    enter.report("enter");
    join.report("join");
    word.report("word");
    gotoLine.report("goto");
    gotoLineShown.report("goto_shown");
    resize.report("resize");
    return 0;
}

int wordMoveInRun(qsizetype letters)
{
    auto view = shownWith(QString(letters, u'a') + QStringLiteral(" end"), 0);
    KeyFigures letter, word;
    for (int i = 0; i < keys; ++i) {
        send(view.get(), Qt::Key_Home, Qt::ControlModifier);
        paintWhatChanged();
        word.add(view.get(), Qt::Key_Right, Qt::ControlModifier);
        send(view.get(), Qt::Key_Home, Qt::ControlModifier);
        paintWhatChanged();
        letter.add(view.get(), Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
        send(view.get(), Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        paintWhatChanged();
    }
    letter.report("letter");
    word.report("word");
    return 0;
}

// Letters typed after Ctrl+End in one line of 4 MB.
int typeAtTheEndOfALongLine()
{
    const QString text =
        repeatedUpTo(QStringLiteral("<a href=\"x.html\">日本語</a><b>minified</b>"), 4'000'000);
    auto view = shownWith(text, 0);
    send(view.get(), Qt::Key_End, Qt::ControlModifier);
    paintWhatChanged();
    KeyFigures letter;
    for (int i = 0; i < keys; ++i)
        letter.add(view.get(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    letter.report("letter");
    report("shown",
           view->characterRect(view->document().caret()).bottom() < view->viewport()->height());
    return 0;
}

// Paints of a watched widget, timed as they end.
class PaintClock : public QObject
{
public:
    QElapsedTimer clock;
    qint64 paintedAt = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->event(event);
        paintedAt = clock.nsecsElapsed();
        return true;
    }
};

// A key due every 40 ms, the event loop running between them as it would
// for a typist; each from when it was due until its paint ended.
void typeAtPace(QWidget *target, QWidget *viewport, Figures &figures)
{
    PaintClock paints;
    paints.clock.start();
    viewport->installEventFilter(&paints);
    constexpr qint64 gap = 40'000'000;
    for (int i = 0; i < 200; ++i) {
        const qint64 due = paints.clock.nsecsElapsed() + gap;
        while (paints.clock.nsecsElapsed() < due)
            QCoreApplication::processEvents();
        paints.paintedAt = -1;
        const QString text(QChar(u'a' + i % 26));
        send(target, Qt::Key_A + i % 26, Qt::NoModifier, text);
        while (paints.paintedAt < 0)
            QCoreApplication::processEvents();
        figures.add((paints.paintedAt - due) / 1e6);
    }
    viewport->removeEventFilter(&paints);
}

// The processor time a document costs from when it is set until nothing is
// left to do: ours counts the rows of every line, a bare QPlainTextEdit lays
// out its text.
int opened(const QString &into, qsizetype megabytes)
{
    const QString text = shortLines(megabytes);
    std::unique_ptr<QWidget> widget;
    if (into == "view")
        widget = std::make_unique<EditorBox>();
    else
        widget = std::make_unique<QPlainTextEdit>();
    widget->resize(editorSize);
    widget->show();
    QCoreApplication::processEvents();
    const double start = cpuSeconds();
    if (auto *view = qobject_cast<EditorBox *>(widget.get()))
        view->setText(text);
    else
        static_cast<QPlainTextEdit *>(widget.get())->setPlainText(text);
    runUntilQuiet(1000, 3'600'000);
    report("background", cpuSeconds() - start);
    return 0;
}

// The document opened and a line changed near the top; then typing on the
// next line while the rows of the lines not yet shown are counted, and again
// once they all are.
int typeNearTop(const QString &into, qsizetype megabytes)
{
    const QString text = shortLines(megabytes);
    const qsizetype third = text.indexOf(u'\n', 200) + 1;
    Figures typed;
    if (into == "view") {
        auto view = shownWith(text, third);
        send(view.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        send(view.get(), Qt::Key_Down);
        // First while the rows of the lines not yet shown are counted.
        Figures counting;
        typeAtPace(view.get(), view->viewport(), counting);
        counting.report("counting");
        // Until the event loop has nothing left to do for a second, longer
        // than counting waits after a key.
        QElapsedTimer clock;
        clock.start();
        runUntilQuiet(1000, 3'600'000);
        report("counted", clock.elapsed() / 1e3);
        typeAtPace(view.get(), view->viewport(), typed);
    } else {
        QPlainTextEdit widget;
        widget.resize(editorSize);
        widget.show();
        widget.setPlainText(text);
        QTextCursor cursor = widget.textCursor();
        cursor.setPosition(int(third) - 5); // CR LF counts once there
        widget.setTextCursor(cursor);
        QCoreApplication::processEvents();
        send(&widget, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        send(&widget, Qt::Key_Down);
        typeAtPace(&widget, widget.viewport(), typed);
    }
    typed.report("typed");
    return 0;
}

// A figure as the widget handled it and until it was painted, each against
// the letter's.
void compare(const char *what, const QMap<QString, double> &figures, const QString &name,
             const char *target)
{
    const QString shown = name + "_shown";
    std::printf("%-32s handled %8.3f ms (worst %8.3f), ratio %6.2f;  painted %8.3f ms (worst "
                "%8.3f), ratio %6.2f  (target %s)\n",
                what, figures.value(name), figures.value(name + "_worst"),
                figures.value(name) / figures.value("letter"), figures.value(shown),
                figures.value(shown + "_worst"),
                figures.value(shown) / figures.value("letter_shown"), target);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (args[2] == "edits")
            return editsIn(args[3].toLongLong());
        if (args[2] == "word")
            return wordMoveInRun(args[3].toLongLong());
        if (args[2] == "tail")
            return typeAtTheEndOfALongLine();
        if (args[2] == "opened")
            return opened(args[3], args[4].toLongLong());
        return typeNearTop(args[3], args[4].toLongLong());
    }
    QCoreApplication app(argc, argv);
    QStringList sizes = app.arguments().mid(1);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("100"), QStringLiteral("1074")};

    for (const QString &megabytes : sizes) {
        const auto edits = runChild({"edits", megabytes});
        std::printf("%s MB of short lines (%.0f lines), median of %d:\n", qPrintable(megabytes),
                    edits.value("lines"), keys);
        compare("  a letter, the reference", edits, "letter", "");
        compare("  Enter", edits, "enter", "handled <= 2 x the letter");
        compare("  Backspace joining two lines", edits, "join", "handled <= 2 x the letter");
        compare("  Ctrl+Right", edits, "word", "<= 2 ms");
        compare("  行へ移動 (last, first, middle line)", edits, "goto", "painted <= 16 ms");
        std::printf("  one pixel wider or narrower, painted %8.3f ms (worst %8.3f), %.2f x the "
                    "letter painted  (target <= 16 ms)\n",
                    edits.value("resize"), edits.value("resize_worst"),
                    edits.value("resize") / edits.value("letter_shown"));
    }
    for (const char *letters : {"16000000", "128000000"}) {
        const auto run = runChild({"word", letters});
        std::printf("one run of %s letters:\n", letters);
        compare("  a letter at its start, the reference", run, "letter", "");
        compare("  Ctrl+Right from its start", run, "word", "<= 2 ms");
    }
    const auto tail = runChild({"tail", "4"});
    std::printf("after Ctrl+End in one line of 4 MB (caret row inside the box: %s):\n",
                tail.value("shown") == 1 ? "yes" : "no");
    compare("  a letter", tail, "letter", "");
    const QString typedSize = QStringLiteral("100");
    const auto ours = runChild({"type", "view", typedSize});
    const auto bare = runChild({"type", "bare", typedSize});
    std::printf("keys every 40 ms near the top of a modified %s MB document, due to painted:\n",
                qPrintable(typedSize));
    std::printf("  median %8.3f ms  QPlainTextEdit %8.3f ms  ratio %.2f  (target <= 1)\n",
                ours.value("typed"), bare.value("typed"),
                ours.value("typed") / bare.value("typed"));
    std::printf("  worst  %8.3f ms  QPlainTextEdit %8.3f ms  ratio %.2f  (target <= 1)\n",
                ours.value("typed_worst"), bare.value("typed_worst"),
                ours.value("typed_worst") / bare.value("typed_worst"));
    std::printf("  while the rows were still counted (done %.1f s after): median %.3f ms, ratio "
                "%.2f; worst %.3f ms, ratio %.2f\n",
                ours.value("counted"), ours.value("counting"),
                ours.value("counting") / bare.value("typed"), ours.value("counting_worst"),
                ours.value("counting_worst") / bare.value("typed_worst"));
    const auto openedOurs = runChild({"opened", "view", typedSize});
    const auto openedBare = runChild({"opened", "bare", typedSize});
    std::printf("processor time from setting %s MB until idle: %.2f s, QPlainTextEdit %.2f s, "
                "ratio %.2f  (target <= 2 s)\n",
                qPrintable(typedSize), openedOurs.value("background"),
                openedBare.value("background"),
                openedOurs.value("background") / openedBare.value("background"));
    return 0;
}
