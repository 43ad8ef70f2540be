// "HTMLのチェック" on a 10 MB page, end to end (the text to quillnest-check,
// its reports back into the dialog's list), against `tidy -q -e` on the same
// bytes with its reports read through a pipe, in the same run.
#include "benchtools.h"
#include "check/pagecheck.h"
#include "dialogs/pagechecklist.h"
#include "text/textdocument.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace
{
constexpr qsizetype targetBytes = 10'000'000;

// Markup as people write it, Japanese text, tabs and emoji; with `faults`, a
// few a block: an image without alt, a bare "&" in a link, an element HTML5
// removed. The faultless page shows the cost of the check itself, the other
// the cost of many reports too.
QByteArray page(bool faults)
{
    const QByteArray top = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
                           "<title>t</title></head><body>\r\n";
    QString block =
        QStringLiteral("<h2>見出し</h2>\r\n<p>日本語の段落です。<a href=\"page.html?a=1&b=2\">"
                       "リンク</a>と<b>太字</b>。</p>\r\n<table border=\"1\"><tr><td>セル</td>"
                       "<td>cell</td></tr></table>\r\n<img src=\"a.png\">\r\n<p>\tタブ付きの段落 "
                       "<font color=\"red\">赤</font> 😀 絵文字</p>\r\n<ul><li>one<li>two</ul>\r\n");
    if (!faults) {
        block.replace(QStringLiteral("&b="), QStringLiteral("&amp;b="));
        block.replace(QStringLiteral("\">\r\n<p>"), QStringLiteral("\" alt=\"\">\r\n<p>"));
        block.replace(QStringLiteral("<font color=\"red\">赤</font>"),
                      QStringLiteral("<span>赤</span>"));
    }
    const QByteArray blockBytes = block.toUtf8();
    QByteArray bytes = top;
    bytes.reserve(targetBytes + blockBytes.size());
    while (bytes.size() < targetBytes)
        bytes += blockBytes;
    return bytes + "</body></html>\r\n";
}

double medianOf(int runs, const std::function<double()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    return median(times);
}

void measure(const char *name, const QByteArray &bytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return;
    file.close();

    qsizetype tidyLines = 0;
    const double tidy = medianOf(3, [&] {
        return seconds([&] {
            QProcess process;
            process.start(QStringLiteral("tidy"),
                          {QStringLiteral("-q"), QStringLiteral("-e"), path});
            process.waitForFinished(-1);
            tidyLines = process.readAllStandardError().count('\n');
        });
    });

    TextDocument document;
    document.setText(QString::fromUtf8(bytes));
    PageCheckList list(document);
    PageCheck check(QStringLiteral(QUILLNEST_CHECK));
    QObject::connect(&check, &PageCheck::messagesArrived, &list, &PageCheckList::add);
    // The longest the event loop went without turning, as a timer every
    // millisecond sees it: how long the window could not answer.
    double longestPause = 0;
    const double ours = medianOf(3, [&] {
        return seconds([&] {
            QEventLoop loop;
            QElapsedTimer sinceTick;
            QTimer ticks;
            QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
                longestPause = std::max(longestPause, sinceTick.nsecsElapsed() / 1e6);
                sinceTick.restart();
            });
            sinceTick.start();
            ticks.start(1);
            QObject::connect(&check, &PageCheck::finished, &loop, [&](PageCheck::Outcome outcome) {
                if (outcome != PageCheck::Outcome::Checked)
                    std::printf("check ended with %d\n", int(outcome));
                list.finish();
                loop.quit();
            });
            list.begin();
            check.start(document.version());
            loop.exec();
        });
    });

    std::printf("%s page: %.1f MB, %lld lines; tidy -q -e wrote %lld lines, the list holds %d\n",
                name, bytes.size() / 1e6, qlonglong(document.lineCount()), qlonglong(tidyLines),
                list.rowCount());
    report((QByteArray(name) + "_tidy_seconds").constData(), tidy);
    report((QByteArray(name) + "_check_seconds").constData(), ours);
    report((QByteArray(name) + "_check_to_tidy_ratio").constData(), ours / tidy);
    report((QByteArray(name) + "_longest_pause_ms").constData(), longestPause);
    report((QByteArray(name) + "_longest_pause_to_check_ratio").constData(),
           longestPause / 1e3 / ours);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    measure("faultless", page(false));
    measure("faulty", page(true));
    return 0;
}
