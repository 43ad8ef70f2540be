// What the HTML colours cost: typing a letter, Enter, Page Down, Ctrl+End, a
// window one pixel wider or narrower and opening, each with colours on and
// off in the same process, turn about, in documents of 10 MB, 100 MB and
// 1 GiB (code page 932 sizes, short lines of HTML); the work in the
// background after opening, rows and colours, in CPU seconds with colours
// on and off; and how long it takes to derive the states of every line
// after opening, which is how long a jump to the end right after opening
// shows colours from a guess. Each figure comes from a child process
// of its own. Optional arguments give the sizes in MB.
#include "benchwidgets.h"
#include "editor/editorbox.h"
#include "editor/statederivation.h"
#include "editor/textviewlayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

constexpr int rounds = 41;
const QSize editorSize(1000, 700);

QString shortLines(qsizetype megabytes)
{
    const QString line =
        QStringLiteral("<tr><td class=\"a\">日本語の表</td><td>ｶﾀｶﾅ&amp;かな</td></tr>\r\n");
    // The line is 58 bytes in code page 932.
    return repeatedUpTo(line, megabytes * 1000 * 1000 / 58 * line.size());
}

// One operation with colours off and on.
struct Pair {
    Figures off, on;
    void report(const char *name) const
    {
        off.report(std::string(name) + "_off");
        on.report(std::string(name) + "_on");
    }
};

void measure(EditorBox *view, Pair &pair, const std::function<void()> &prepare,
             const std::function<void()> &work)
{
    prepare();
    paintWhatChanged();
    (view->coloured() ? pair.on : pair.off).add(milliseconds([&] {
        work();
        paintWhatChanged();
    }));
}

std::unique_ptr<EditorBox> opened(const QString &text)
{
    auto view = std::make_unique<EditorBox>();
    view->resize(editorSize);
    view->show();
    QCoreApplication::processEvents();
    view->setText(text);
    paintWhatChanged();
    return view;
}

int operationsIn(qsizetype megabytes)
{
    std::unique_ptr<EditorBox> view = opened(shortLines(megabytes));
    report("lines", double(view->document().lineCount()));
    // The states of every line derived, as a while after opening; rows
    // may be counted on after that.
    runUntilQuiet(1000, 20000);
    const qsizetype middle =
        view->document().lineStart(view->document().lineCount() / 2) + 4; // inside "<tr>"
    const auto toMiddle = [&] {
        view->setSelStart(middle);
        view->ensureCaretVisible();
    };
    Pair letter, enter, page, end, resize;
    // Off, on, on, off: neither is always first.
    for (int i = 0; i < 2 * rounds; ++i) {
        const int quarter = 4 * i / (2 * rounds);
        view->setColoured(quarter == 1 || quarter == 2);
        measure(view.get(), letter, toMiddle,
                [&] { send(view.get(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); });
        measure(view.get(), enter, toMiddle,
                [&] { send(view.get(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); });
        measure(view.get(), page, toMiddle, [&] { send(view.get(), Qt::Key_PageDown); });
        measure(
            view.get(), end, [&] { send(view.get(), Qt::Key_Home, Qt::ControlModifier); },
            [&] { send(view.get(), Qt::Key_End, Qt::ControlModifier); });
        measure(
            view.get(), resize, [] {},
            [&] {
                view->resize(view->width() == editorSize.width() ? editorSize.width() + 1
                                                                 : editorSize.width(),
                             editorSize.height());
            });
    }
    letter.report("letter");
    enter.report("enter");
    page.report("page");
    end.report("end");
    resize.report("resize");
    return 0;
}

// Opening with colours off and on, turn about, each in a box of its own,
// the median of a few where a few take seconds; and for the sizes given,
// the background work after it until the loop is quiet.
int opening(qsizetype megabytes, bool background)
{
    const QString text = shortLines(megabytes);
    const auto open = [&](bool coloured) {
        auto view = std::make_unique<EditorBox>();
        view->resize(editorSize);
        view->setColoured(coloured);
        view->show();
        QCoreApplication::processEvents();
        const double taken = milliseconds([&] {
            view->setText(text);
            paintWhatChanged();
        });
        return std::pair{std::move(view), taken};
    };
    const int times = megabytes <= 100 ? 7 : 1;
    std::vector<double> off, on;
    for (int i = 0; i < times; ++i) {
        for (const bool coloured : {i % 2 == 1, i % 2 == 0})
            (coloured ? on : off).push_back(open(coloured).second);
    }
    report("open_off", median(off));
    report("open_on", median(on));
    if (background) {
        for (const bool coloured : {false, true}) {
            const auto opened = open(coloured);
            report(coloured ? "background_on" : "background_off", runUntilQuiet(1000, 600000));
        }
    }
    return 0;
}

// The states of every line derived after opening, on threads of their own
// while the window's looks for them every 5 ms as the box does, in seconds;
// and the longest the window's thread spent on them at a time.
int settling(qsizetype megabytes)
{
    TextDocument document;
    TextViewLayout layout(document);
    layout.setColoured(true);
    QObject::connect(&document, &TextDocument::textChanged,
                     [&layout](const TextChange &change) { layout.changed(change); });
    // From the end of opening, where the derivation begins.
    document.setText(shortLines(megabytes));
    const double cpu = cpuSeconds();
    qint64 longest = 0;
    const double wall = seconds([&] {
        while (layout.hasColoursToSettle()) {
            QElapsedTimer slice;
            slice.start();
            layout.settleColours(slice, 8);
            longest = qMax(longest, slice.nsecsElapsed());
            if (layout.derivingColours())
                QThread::msleep(5);
        }
    });
    report("settle", wall);
    report("settle_cpu", cpuSeconds() - cpu);
    report("settle_slice", double(longest) / 1e6);
    report("threads", StateDerivation::defaultThreads());
    report("lines", double(document.lineCount()));
    return 0;
}

void row(const char *what, const QMap<QString, double> &figures, const QString &name)
{
    const double off = figures.value(name + "_off");
    const double on = figures.value(name + "_on");
    const double offWorst = figures.value(name + "_off_worst");
    const double onWorst = figures.value(name + "_on_worst");
    std::printf("  %-22s off %8.3f ms  on %8.3f ms  ratio %5.2f (target <= 1.10);  worst off "
                "%8.3f  on %8.3f  added %7.3f ms (target <= 2)\n",
                what, off, on, on / off, offWorst, onWorst, onWorst - offWorst);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QStringList args = app.arguments();
        const qsizetype megabytes = args[3].toLongLong();
        if (args[2] == "operations")
            return operationsIn(megabytes);
        if (args[2] == "settle")
            return settling(megabytes);
        return opening(megabytes, args[2] == "background");
    }
    QCoreApplication app(argc, argv);
    QStringList sizes = app.arguments().mid(1);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("1074")};

    for (const QString &megabytes : sizes) {
        const auto settle = runChild({"settle", megabytes});
        const auto ops = runChild({"operations", megabytes});
        // The background is timed where its row counting ends in minutes at most.
        const bool background = megabytes.toLongLong() <= 100;
        const auto open = runChild({background ? "background" : "open", megabytes});
        std::printf(
            "%s MB of short lines (%.0f lines), median of %d, colours off and on in turn:\n",
            qPrintable(megabytes), ops.value("lines"), rounds);
        row("a letter", ops, "letter");
        row("Enter", ops, "enter");
        row("Page Down", ops, "page");
        row("Ctrl+End", ops, "end");
        row("one pixel wider", ops, "resize");
        std::printf("  %-22s off %8.3f ms  on %8.3f ms  ratio %5.2f (target <= 1.10)\n", "opening",
                    open.value("open_off"), open.value("open_on"),
                    open.value("open_on") / open.value("open_off"));
        if (background)
            std::printf("  %-22s off %8.3f s   on %8.3f s   added %.3f s of CPU (target: on "
                        "<= 2 s)\n",
                        "background after", open.value("background_off"),
                        open.value("background_on"),
                        open.value("background_on") - open.value("background_off"));
        std::printf("  every line's state derived after opening in %.3f s (%.3f s of CPU, %.0f "
                    "threads, at most %.3f ms at a time on the window's thread): a jump to the "
                    "end at once shows right colours by then (target <= 2 s)\n",
                    settle.value("settle"), settle.value("settle_cpu"), settle.value("threads"),
                    settle.value("settle_slice"));
    }
    return 0;
}
