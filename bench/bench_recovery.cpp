// The recovery copy's cost to the UI thread: the snapshot of a 12 MB text
// against a plain copy of the same string, and typing into a 12 MB document
// with the copy kept against without it; then how far the copy on disk is
// behind typing at 20 keys a second into 10 M and 100 M characters, against
// the two seconds the README promises (the quiet-second timer it replaced
// was a median 5 s and up to 10.4 s behind there).
#include "../tests/fakes.h"
#include "../tests/form1fixture.h"
#include "benchtools.h"
#include "editor/editorbox.h"
#include "files/recoverycopy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr qsizetype targetCharacters = 12 * 1000 * 1000;

// HTML lines of about eighty characters, CR LF line ends, one line in a
// thousand with a lone LF.
QString bigHtml(qsizetype characters = targetCharacters)
{
    const QString line =
        QStringLiteral("<p>Quillnest 日本語の文書 <b>bold</b> <a href=\"page.html\">"
                       "link</a> text text text</p>\r\n");
    QString html;
    html.reserve(characters + line.size());
    for (int n = 0; html.size() < characters; ++n)
        html += n % 1000 == 999 ? QStringLiteral("<p>a lone\nline feed</p>\r\n") : line;
    return html;
}

double milliseconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

struct Typing {
    double meanMs;
    double p99Ms;
    double maxMs;
    int keys;
};

// Types into the middle of the document for `seconds`, key by key.
Typing type(Form1 &window, double seconds)
{
    EditorBox &editor = *window.Text1();
    editor.setSelStart(editor.textLength() / 2);
    std::vector<double> keys;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(&editor, Qt::Key_A);
        QCoreApplication::processEvents();
        keys.push_back(milliseconds(key));
    }
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (const double k : keys)
        sum += k;
    return {sum / keys.size(), sorted[sorted.size() * 99 / 100], sorted.back(), int(keys.size())};
}

Typing typeWith(const QString &recoveryFolder, const QString &html)
{
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    Form1 window({boxes, dialogs, clipboard, clock, recoveryFolder});
    window.show();
    window.offerRecovery();
    window.Text1()->setText(html);
    QCoreApplication::processEvents();
    const Typing typing = type(window, 12);
    if (window.recoveryCopy())
        window.recoveryCopy()->waitForWriter();
    return typing;
}
struct Behind {
    double medianMs;
    double maxMs;
    int keys;
};

// The characters of the copy on disk, read from its header alone.
qsizetype charactersOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.read(512).split('\n')) {
        if (line.startsWith("characters "))
            return line.mid(11).toLongLong();
    }
    return -1;
}

// Types at 20 keys a second for `seconds`, and every 10 ms notes how long
// ago the first key that the copy on disk lacks was typed.
Behind behindWhileTyping(qsizetype characters, double seconds)
{
    QTemporaryDir state;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    Form1 window({boxes, dialogs, clipboard, clock, state.path()});
    window.show();
    window.offerRecovery();
    EditorBox &editor = *window.Text1();
    editor.setText(bigHtml(characters));
    window.recoveryCopy()->writeNow();
    const qsizetype base = editor.textLength();
    const QString copy = window.recoveryCopy()->store().copyPath();
    editor.setSelStart(base / 2);

    std::vector<qint64> keys;
    std::vector<double> behind;
    QElapsedTimer typing;
    typing.start();
    qint64 nextKey = 0, nextLook = 0;
    while (typing.elapsed() < seconds * 1000) {
        if (typing.elapsed() >= nextKey) {
            keys.push_back(typing.elapsed());
            QTest::keyClick(&editor, Qt::Key_A);
            nextKey += 50;
        }
        if (typing.elapsed() >= nextLook) {
            const qsizetype held = charactersOnDisk(copy) - base;
            behind.push_back(held >= 0 && held < qsizetype(keys.size())
                                 ? double(typing.elapsed() - keys[std::size_t(held)])
                                 : 0.0);
            nextLook += 10;
        }
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    window.recoveryCopy()->waitForWriter();
    std::vector<double> sorted = behind;
    std::sort(sorted.begin(), sorted.end());
    return {median(behind), sorted.back(), int(keys.size())};
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString html = bigHtml();

    EditorBox editor;
    editor.setText(html);
    // The editor's text is the document's: the snapshot is one copy of it.
    // Typing first moves the gap into the middle, so that it is not one block.
    editor.setSelStart(int(html.size() / 2));
    editor.setSelText(QStringLiteral("x"));
    std::vector<double> snapshots, copies;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString taken = editor.text();
        snapshots.push_back(milliseconds(timer));
        timer.restart();
        QString copy(html.size(), Qt::Uninitialized);
        std::copy(html.cbegin(), html.cend(), copy.begin());
        copies.push_back(milliseconds(timer));
        if (taken.size() != html.size() + 1)
            std::printf("the snapshot differs from the text\n");
    }
    const double snapshot = median(snapshots);
    const double plainCopy = median(copies);
    std::printf("snapshot of a %lld-character text on the UI thread: %.1f ms (target < 30 ms); "
                "plain copy of the string: %.1f ms; ratio %.2f\n",
                static_cast<long long>(html.size()), snapshot, plainCopy, snapshot / plainCopy);

    // Off, on, on, off: warming up favours neither.
    QTemporaryDir state;
    const Typing runs[] = {typeWith(QString(), html), typeWith(state.path(), html),
                           typeWith(state.path(), html), typeWith(QString(), html)};
    const Typing &off = runs[0], &on = runs[1], &on2 = runs[2], &off2 = runs[3];
    for (const auto &[name, run] : {std::pair{"off", off}, std::pair{"on ", on},
                                    std::pair{"on ", on2}, std::pair{"off", off2}})
        std::printf("typing, copy %s: %d keys, mean %.3f ms, p99 %.3f ms, max %.1f ms\n", name,
                    run.keys, run.meanMs, run.p99Ms, run.maxMs);
    std::printf("typing latency, on against off: mean %.3fx (target within 1.05x), p99 %.3fx\n",
                (on.meanMs + on2.meanMs) / (off.meanMs + off2.meanMs),
                (on.p99Ms + on2.p99Ms) / (off.p99Ms + off2.p99Ms));
    std::printf("copy written: %s\n",
                QFile::exists(RecoveryStore(state.path()).copyPath()) ? "yes" : "no");

    for (const qsizetype characters : {qsizetype(10'000'000), qsizetype(100'000'000)}) {
        const Behind behind = behindWhileTyping(characters, 30);
        std::printf("copy behind typing at 20 keys/s, %lld M characters: %d keys, median %.0f ms, "
                    "max %.0f ms (promise 2000 ms: max/promise %.2f)\n",
                    static_cast<long long>(characters / 1'000'000), behind.keys, behind.medianMs,
                    behind.maxMs, behind.maxMs / 2000);
    }
    return 0;
}
