/*
 * Checks that a TextTree taken from a TextDocument keeps the text and line count it had when
 * taken, while another thread reads it and the document is edited on. One test shares a single
 * version with a reader for the whole run; the other hands over a stream of versions through a
 * slot guarded by a mutex. The worker threads only count mismatches, and the results are compared
 * after join().
 */
#include "text/textdocument.h"

#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Versions of the text read on a thread of their own while the UI thread
// edits on, as the recovery copy's writer reads them. scripts/test-tsan.sh
// runs this under the thread sanitizer too.
namespace
{

QString startText()
{
    QString text;
    for (int line = 0; line < 3000; ++line)
        text += QStringLiteral("<p>行 %1\r\n").arg(line);
    return text;
}

// Random edits of every kind, undo and redo among them.
void editAtRandom(TextDocument &document, QRandomGenerator &random)
{
    const int what = random.bounded(10);
    if (what == 0) {
        document.undo();
    } else if (what == 1) {
        document.redo();
    } else {
        const qsizetype position = random.bounded(document.length() + 1);
        // At most 40 units go, and none past the end: at position == length() the bound is 1, so
        // nothing is removed.
        const qsizetype removed =
            random.bounded(qMin<qsizetype>(document.length() - position, 40) + 1);
        // Takes 0 to 6 units, so an edit may insert nothing or end between \r and \n.
        const QString inserted = QStringLiteral("\r\nx\ry\n").left(random.bounded(7));
        document.replace(position, removed, inserted, TextDocument::EditKind::Action);
    }
}

} // namespace

class TestTextVersions : public QObject
{
    Q_OBJECT

private slots:
    void aVersionReadsItsTextWhileTheDocumentIsEdited();
    void versionsHandedToAWriterReadAsTheyWereTaken();
};

void TestTextVersions::aVersionReadsItsTextWhileTheDocumentIsEdited()
{
    TextDocument document(64);
    const QString text = startText();
    document.setText(text);
    // Units 10 to 14 are ">行 1\r" of the second line, so this leaves a lone \n after "edited".
    document.replace(10, 5, QStringLiteral("edited"), TextDocument::EditKind::Action);
    const QString expected = document.text();
    const qsizetype lines = document.lineCount();
    const TextTree version = document.version();

    std::atomic<bool> editing = true;
    std::atomic<int> reads = 0;
    std::atomic<int> wrong = 0;
    std::thread reader([&] {
        // At least once after the edits have ended.
        for (bool last = false; !last;) {
            // Read before the pass, not after it: the pass that sees false here runs wholly after
            // the last edit.
            last = !editing;
            qsizetype units = 0;
            bool same = true;
            version.chunks(0, version.length(), [&](QStringView chunk) {
                same = same && chunk == QStringView(expected).sliced(units, chunk.size());
                units += chunk.size();
            });
            if (!same || units != expected.size() || version.lineCount() != lines ||
                version.lineStart(lines - 1) != expected.lastIndexOf(u'\n') + 1)
                ++wrong;
            ++reads;
        }
    });
    QRandomGenerator random(17);
    for (int edit = 0; edit < 5000; ++edit)
        editAtRandom(document, random);
    // Empties the document while the version is still being read.
    document.setText(QString());
    editing = false;
    reader.join();

    QCOMPARE(wrong.load(), 0);
    QVERIFY(reads.load() > 0);
    QCOMPARE(version.text(), expected);
}

void TestTextVersions::versionsHandedToAWriterReadAsTheyWereTaken()
{
    TextDocument document(64);
    document.setText(startText());
    // One slot for the newest version, as the recovery copy keeps it.
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::pair<TextTree, QString>> pending;
    bool done = false;
    int checked = 0;
    int wrong = 0;
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return pending || done; });
            // Tests the slot before done, so a version left there at the end is still checked.
            if (!pending)
                return;
            const auto [version, expected] = std::move(*pending);
            pending.reset();
            // Reads without the lock, so that edits go on during the comparison.
            lock.unlock();
            const bool same = version.equals(expected) && version.text() == expected;
            lock.lock();
            ++checked;
            wrong += same ? 0 : 1;
        }
    });
    QRandomGenerator random(29);
    for (int edit = 0; edit < 5000; ++edit) {
        editAtRandom(document, random);
        if (edit % 25 == 0) {
            std::pair<TextTree, QString> taken{document.version(), document.text()};
            const std::lock_guard lock(mutex);
            // Overwrites a version the writer has not fetched yet, so fewer than the 200 taken may
            // be checked.
            pending = std::move(taken);
            wake.notify_all();
        }
    }
    {
        // Set under the mutex, or the wake could fall between the writer's test and its sleep and
        // be lost.
        const std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    writer.join();

    QCOMPARE(wrong, 0);
    QVERIFY(checked > 0);
}

QTEST_GUILESS_MAIN(TestTextVersions)
#include "tst_textversions.moc"
