// The text as a tree of shared leaves against the gap buffer it replaced,
// kept in bench/reference/, in the same run: the recovery copy's snapshot on
// the UI thread, a key typed at the start and the end of the text in turn,
// and the time from the last change until the copy is on disk. Documents of
// 100 MB and 1 GiB of code page 932 lines; each figure has a child process
// of its own, run one after the other. An optional argument gives the sizes
// in MB ("100,1024" by default).
#include "benchtools.h"
#include "files/cp932.h"
#include "files/documentformat.h"
#include "files/posixio.h"
#include "files/recoverycopy.h"
#include "reference/gaptext.h"
#include "text/textdocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr qint64 megabyte = 1000 * 1000;

// Short markup lines of kanji and ASCII, CR LF ends, whose code page 932
// bytes come to `fileBytes`.
QString documentOf(qint64 fileBytes)
{
    const QString line = QStringLiteral("<td>日本語の表</td>\r\n");
    const qint64 lineBytes = cp932::encode(line).bytes.size();
    return repeatedUpTo(line, fileBytes / lineBytes * line.size());
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * values.size()))];
}

// The copy as the program wrote it before the tree: the whole text taken on
// the UI thread, then a second copy in bytes, its SHA-256 and a sync.
bool writeFirstFormat(const QString &path, const QString &text)
{
    QByteArray payload(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), payload.data());
    QByteArray header = "Quillnest recovery copy\nversion 1\npath \nencoding cp932\ncharacters ";
    header += QByteArray::number(text.size()) + "\nsha256 " +
              QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() + "\n\n";
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written = fd >= 0 && posixio::writeAllAt(fd, header, 0) &&
                         posixio::writeAllAt(fd, payload, header.size()) && fsync(fd) == 0;
    return close(fd) == 0 && written;
}

int snapshot(qint64 bytes, const QString &kind)
{
    const QString text = documentOf(bytes);
    std::vector<double> each;
    if (kind == "tree") {
        TextDocument document;
        document.setText(text);
        document.setSelStart(document.length() / 2);
        document.replaceSelection(QStringLiteral("x"), TextDocument::EditKind::Typing);
        std::vector<TextTree> taken;
        for (int i = 0; i < 101; ++i)
            each.push_back(milliseconds([&] { taken.push_back(document.version()); }));
    } else {
        GapText gap;
        gap.setText(text);
        gap.replace(gap.length() / 2, 0, u"x"); // the gap in the middle, as typing leaves it
        for (int i = 0; i < 5; ++i) {
            QString taken;
            each.push_back(milliseconds([&] { taken = gap.text(); }));
        }
    }
    report("median", median(each));
    report("max", *std::max_element(each.begin(), each.end()));
    report("peak", peakMegabytes());
    return 0;
}

// Keys typed at the start and at the end in turn, each timed alone.
int keys(qint64 bytes, const QString &kind)
{
    const QString text = documentOf(bytes);
    std::vector<double> each;
    if (kind == "tree") {
        TextDocument document;
        document.setText(text);
        for (int i = 0; i < 1000; ++i) {
            each.push_back(milliseconds([&] {
                document.setSelStart(i % 2 ? document.length() : 0);
                document.replaceSelection(QString(QChar(u'a' + i % 26)),
                                          TextDocument::EditKind::Typing);
            }));
        }
    } else {
        GapText gap;
        gap.setText(text);
        const int count = bytes > 200 * megabyte ? 40 : 200;
        for (int i = 0; i < count; ++i) {
            const char16_t key = char16_t(u'a' + i % 26);
            each.push_back(milliseconds(
                [&] { gap.replace(i % 2 ? gap.length() : 0, 0, QStringView(&key, 1)); }));
        }
    }
    report("keys", double(each.size()));
    report("median", median(each));
    report("p99", percentile(each, 0.99));
    report("max", *std::max_element(each.begin(), each.end()));
    return 0;
}

// From a key typed to the copy on disk, as the window keeps it; and the
// writer alone, from the version taken to the copy synced.
int copy(qint64 bytes, const QString &kind, const QString &folder)
{
    const QString text = documentOf(bytes);
    const RecoveryStore store(folder);
    if (kind == "tree") {
        TextDocument document;
        document.setText(text);
        RecoveryCopy recovery(store, [&document] { return document.version(); });
        recovery.start(TextTree());
        for (int round = 0; round < 2; ++round) {
            store.remove();
            document.setSelStart(document.length() / 2);
            document.replaceSelection(QStringLiteral("x"), TextDocument::EditKind::Typing);
            QElapsedTimer sinceChange;
            sinceChange.start();
            recovery.textChanged();
            // The longest the event loop was held, the timer's snapshot among it.
            double longestTurn = 0;
            while (!QFile::exists(store.copyPath()) && sinceChange.elapsed() < 60000) {
                longestTurn =
                    std::max(longestTurn, milliseconds([] { QCoreApplication::processEvents(); }));
                QThread::msleep(1);
            }
            report(round == 0 ? "on_disk_first" : "on_disk", sinceChange.nsecsElapsed() / 1e6);
            report(round == 0 ? "ui_first" : "ui", longestTurn);
        }
        document.replaceSelection(QStringLiteral("y"), TextDocument::EditKind::Typing);
        recovery.textChanged();
        report("writer", milliseconds([&] { recovery.writeNow(); }));
        const RecoveryStore::Reading read = store.read();
        report("exact",
               read.found == RecoveryStore::Found::Copy && read.copy.text == document.text());
    } else {
        GapText gap;
        gap.setText(text);
        gap.replace(gap.length() / 2, 0, u"x");
        QString taken;
        report("ui", milliseconds([&] { taken = gap.text(); }));
        report("writer", milliseconds([&] { writeFirstFormat(store.copyPath(), taken); }));
        report("quiet", 2000); // the quiet spell the program waited for then
    }
    report("peak", peakMegabytes());
    return 0;
}

// What Save does before writing: the text to code page 932 bytes, from a
// version leaf by leaf against the gap buffer's whole text, best of three.
int encode(qint64 bytes)
{
    const QString text = documentOf(bytes);
    TextDocument document;
    document.setText(text);
    document.setSelStart(document.length() / 2);
    document.replaceSelection(QStringLiteral("x"), TextDocument::EditKind::Typing);
    GapText gap;
    gap.setText(text);
    gap.replace(gap.length() / 2, 0, u"x");
    double tree = 1e9;
    double whole = 1e9;
    qsizetype treeBytes = 0;
    qsizetype wholeBytes = 0;
    for (int i = 0; i < 3; ++i) {
        tree = std::min(tree, milliseconds([&] {
                            treeBytes = documentformat::write(document.version(),
                                                              fileencoding::Encoding::Cp932)
                                            .bytes.size();
                        }));
        whole = std::min(whole, milliseconds([&] {
                             wholeBytes = documentformat::write(gap.text()).bytes.size();
                         }));
    }
    report("tree", tree);
    report("whole", whole);
    report("same", treeBytes == wholeBytes);
    return 0;
}

QString sizeName(qint64 megabytes)
{
    return megabytes >= 1024 ? QStringLiteral("%1 GiB").arg(megabytes / 1024.0)
                             : QStringLiteral("%1 MB").arg(megabytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == "--child") {
        const qint64 megabytes = args[3].toLongLong();
        const qint64 bytes = megabytes >= 1024 ? megabytes * 1024 * 1024 : megabytes * megabyte;
        if (args[2] == "snapshot")
            return snapshot(bytes, args[4]);
        if (args[2] == "keys")
            return keys(bytes, args[4]);
        if (args[2] == "encode")
            return encode(bytes);
        return copy(bytes, args[4], args[5]);
    }
    const QStringList sizes = (args.size() > 1 ? args[1] : QStringLiteral("100,1024")).split(u',');
    // On the disk the copy goes to, not in memory.
    QTemporaryDir state(QDir::homePath() + QStringLiteral("/.cache/quillnest-bench-XXXXXX"));
    for (const QString &size : sizes) {
        const QString name = sizeName(size.toLongLong());
        std::printf("document of %s of code page 932 lines, %lld characters\n", qPrintable(name),
                    qlonglong(documentOf(size.toLongLong() >= 1024 ? size.toLongLong() * 1024 * 1024
                                                                   : size.toLongLong() * megabyte)
                                  .size()));
        std::fflush(stdout);
        const auto tree = runChild({"snapshot", size, "tree"});
        const auto gap = runChild({"snapshot", size, "gap"});
        std::printf("  snapshot on the UI thread: tree %.2f us median, %.2f us max of 101;"
                    " gap buffer %.1f ms median of 5; ratio %.1e  (target <= 0.1 ms)\n",
                    tree.value("median") * 1e3, tree.value("max") * 1e3, gap.value("median"),
                    tree.value("median") / gap.value("median"));
        const auto treeKeys = runChild({"keys", size, "tree"});
        const auto gapKeys = runChild({"keys", size, "gap"});
        std::printf("  a key at the start and the end in turn: tree p99 %.4f ms (median %.4f, max"
                    " %.3f, %.0f keys); gap buffer p99 %.1f ms (median %.1f, %.0f keys);"
                    " ratio %.1e  (target p99 <= 2 ms)\n",
                    treeKeys.value("p99"), treeKeys.value("median"), treeKeys.value("max"),
                    treeKeys.value("keys"), gapKeys.value("p99"), gapKeys.value("median"),
                    gapKeys.value("keys"), treeKeys.value("p99") / gapKeys.value("p99"));
        const auto treeCopy = runChild({"copy", size, "tree", state.path()});
        const auto gapCopy = runChild({"copy", size, "gap", state.path()});
        const double gapOnDisk =
            gapCopy.value("quiet") + gapCopy.value("ui") + gapCopy.value("writer");
        std::printf("  last change to the copy on disk: tree %.0f ms (first %.0f ms), of which"
                    " writing %.0f ms, read back exact: %s; gap buffer %.0f ms (quiet %.0f +"
                    " snapshot %.0f + writing %.0f); ratio %.3f  (target <= %s)\n",
                    treeCopy.value("on_disk"), treeCopy.value("on_disk_first"),
                    treeCopy.value("writer"), treeCopy.value("exact") == 1 ? "yes" : "no",
                    gapOnDisk, gapCopy.value("quiet"), gapCopy.value("ui"), gapCopy.value("writer"),
                    treeCopy.value("on_disk") / gapOnDisk,
                    size.toLongLong() >= 1024 ? "10 s" : "2 s");
        std::printf("  the UI thread's longest turn while the copy was taken and written: tree"
                    " %.3f ms (first %.3f ms); gap buffer's snapshot %.0f ms\n",
                    treeCopy.value("ui"), treeCopy.value("ui_first"), gapCopy.value("ui"));
        std::printf("  peak memory of the copy's process: tree %.0f MiB, gap buffer %.0f MiB\n",
                    treeCopy.value("peak"), gapCopy.value("peak"));
        const auto encoded = runChild({"encode", size, "both"});
        std::printf("  Save's encoding to code page 932: tree leaf by leaf %.0f ms; gap buffer's"
                    " whole text %.0f ms; ratio %.3f; same bytes: %s\n",
                    encoded.value("tree"), encoded.value("whole"),
                    encoded.value("tree") / encoded.value("whole"),
                    encoded.value("same") == 1 ? "yes" : "no");
        std::fflush(stdout);
    }
    return 0;
}
