// How long the tree's leaves should be: for each length, a 100 MB text of
// short code page 932 lines set, keys typed at its start and end in turn,
// lines looked up at random places (without the document's cache of recent
// leaves), and its memory above the text itself. Each length in a child
// process of its own; the default length is marked.
#include "benchtools.h"
#include "files/cp932.h"
#include "text/textdocument.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>

#include <cstdio>
#include <vector>

namespace
{

QString documentOf(qint64 fileBytes)
{
    const QString line = QStringLiteral("<td>日本語の表</td>\r\n");
    const qint64 lineBytes = cp932::encode(line).bytes.size();
    return repeatedUpTo(line, fileBytes / lineBytes * line.size());
}

int measure(qsizetype leafUnits)
{
    QString text = documentOf(100 * 1000 * 1000);
    const double withText = peakMegabytes();
    TextDocument document(leafUnits);
    report("set", milliseconds([&] { document.setText(text); }));
    text.clear(); // the document shares it
    std::vector<double> keys;
    for (int i = 0; i < 2000; ++i) {
        keys.push_back(milliseconds([&] {
            document.setSelStart(i % 2 ? document.length() : 0);
            document.replaceSelection(QStringLiteral("a"), TextDocument::EditKind::Typing);
        }));
    }
    std::sort(keys.begin(), keys.end());
    report("key_median", keys[keys.size() / 2]);
    report("key_p99", keys[keys.size() * 99 / 100]);
    const TextTree version = document.version();
    QRandomGenerator random(1);
    qsizetype sum = 0;
    const int lookups = 200000;
    report("lookup", milliseconds([&] {
                         for (int i = 0; i < lookups; ++i) {
                             const qsizetype line = random.bounded(version.lineCount());
                             sum += version.lineOf(version.lineStart(line));
                         }
                     }) * 1e3 /
                         lookups);
    report("height", version.height());
    report("above_text", peakMegabytes() - withText);
    return sum == 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--child")
        return measure(args[2].toLongLong());
    std::printf("leaf units  set 100 MB   key median    key p99   line lookup  height  memory "
                "above the text\n");
    for (const qsizetype units : {256, 512, 1024, 2048, 4096, 8192, 16384}) {
        const auto figures = runChild({QString::number(units)});
        std::printf("%6lld%s  %8.1f ms  %8.4f ms  %8.4f ms  %8.3f us  %6.0f  %6.1f MiB\n",
                    qlonglong(units), units == TextTree::defaultLeafUnits ? " *" : "  ",
                    figures.value("set"), figures.value("key_median"), figures.value("key_p99"),
                    figures.value("lookup"), figures.value("height"), figures.value("above_text"));
        std::fflush(stdout);
    }
    return 0;
}
