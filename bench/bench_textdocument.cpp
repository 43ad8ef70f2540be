// The document without a widget against Qt's: the largest table inserted
// into the skeleton, a 100 MB code page 932 document opened through
// DocumentFiles, and keys typed into it. Each figure comes from a child
// process of its own, so that its peak memory is its own.
#include "../tests/fakes.h"
#include "benchtools.h"
#include "dialogs/tabletext.h"
#include "files/cp932.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"
#include "editor/editorbox.h"
#include "text/textdocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace
{

constexpr int rows = 30;
constexpr int columns = 32767;
constexpr int typedKeys = 100;

// Markup lines of Japanese and ASCII with CR LF ends, as code page 932 bytes.
QByteArray japaneseDocument(qsizetype targetBytes)
{
    // The words differ in bytes per character: the six full-width characters of the first take
    // twelve bytes in code page 932, the four half-width kana take four, and ASCII takes one each.
    const QString words[] = {QStringLiteral("日本語の文書"),
                             QStringLiteral("ひらがなとカタカナ"),
                             QStringLiteral("ｶﾀｶﾅ"),
                             QStringLiteral("plain words"),
                             QStringLiteral("<a href=\"page.html\">"),
                             QStringLiteral("</a>"),
                             QStringLiteral("<td>"),
                             QStringLiteral("</td>")};
    // Byte lengths are worked out once here, so the loop can track the encoded size without
    // encoding the growing text again.
    qsizetype wordBytes[std::size(words)];
    for (std::size_t i = 0; i < std::size(words); ++i)
        wordBytes[i] = cp932::encode(words[i]).bytes.size();
    // The fixed seed makes the same document for a given size in every run, so figures from
    // different runs can be compared.
    unsigned state = 11;
    QString text;
    // None of these characters takes less than one byte, so targetBytes units hold the text except
    // for what the last line may add beyond the target.
    text.reserve(targetBytes);
    qsizetype bytes = 0;
    while (bytes < targetBytes) {
        // A line gets two to eight words. The count is taken before the state moves on: the first
        // line has 11 % 7 = 4, so six words.
        for (int n = 2 + int(state % 7); n > 0; --n) {
            state = state * 1103515245 + 12345;
            // The low bits of such a generator repeat after a few steps, so eight are dropped
            // before choosing. With a 32-bit unsigned the first state is 3548745448, which shifts
            // to 13862286 and picks word 6, "<td>".
            const std::size_t word = (state >> 8) % std::size(words);
            text += words[word];
            bytes += wordBytes[word];
        }
        text += QStringLiteral("\r\n");
        bytes += 2;
    }
    return cp932::encode(text).bytes;
}

int tablePosition()
{
    return int(DocumentSkeleton.indexOf(QStringLiteral("</body>")));
}

// The table into each holder of text; the table's text is made first, as
// the dialog makes it before inserting it.
int insertTable(const QString &into)
{
    const QString table = tableText(rows, columns);
    // The peak never falls, so reading it after the table's text is built keeps that memory out of
    // the difference that above() takes.
    report("baseline", peakMegabytes());
    double taken = 0;
    qsizetype lines = 0;
    if (into == "document") {
        TextDocument document;
        document.setText(DocumentSkeleton);
        document.setSelStart(tablePosition());
        // Only the insertion is timed; setting the skeleton and the caret has already been done.
        taken = seconds([&] { document.setSelText(table); });
        lines = document.lineCount();
    } else if (into == "qtextdocument") {
        QTextDocument document;
        document.setPlainText(DocumentSkeleton);
        QTextCursor cursor(&document);
        cursor.setPosition(tablePosition() - 5); // CR LF counts once there
        taken = seconds([&] { cursor.insertText(table); });
        lines = document.blockCount();
    } else {
        // Any other name ends up here; main passes "plaintextedit".
        QPlainTextEdit widget;
        widget.resize(1000, 700);
        widget.show();
        widget.setPlainText(DocumentSkeleton);
        QTextCursor cursor = widget.textCursor();
        cursor.setPosition(tablePosition() - 5);
        widget.setTextCursor(cursor);
        // The first show and layout of the skeleton are finished before the timer starts.
        QApplication::processEvents();
        // The widget puts off part of its work to the event loop, so events are drained inside the
        // timing to count it.
        taken = seconds([&] {
            widget.insertPlainText(table);
            QApplication::processEvents();
        });
        lines = widget.document()->blockCount();
    }
    report("insert", taken);
    report("peak", peakMegabytes());
    report("lines", double(lines));
    return 0;
}

// A key typed in the middle of the text, median of `typedKeys`, in ms.
double typedKeyMilliseconds(const std::function<void(int)> &typeKey)
{
    std::vector<double> each;
    for (int i = 0; i < typedKeys; ++i)
        each.push_back(seconds([&] { typeKey(i); }) * 1e3);
    // nth_element puts in place just the element asked for, which is enough for a median. With 100
    // keys, index 50 is the 51st smallest, the upper of the two middle times.
    std::nth_element(each.begin(), each.begin() + typedKeys / 2, each.end());
    return each[typedKeys / 2];
}

// The baseline is read before any document exists, and the peak right after opening. Memory used
// by the typing that follows therefore doesn't enter the peak.
int openDocument(const QString &into, const QString &path)
{
    report("baseline", peakMegabytes());
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    // The scripted dialog answers with this path, so files.open() runs its usual course with
    // nobody at the screen.
    dialogs.answers = {path};
    if (into == "document") {
        TextDocument document;
        DocumentFiles files(document, boxes, dialogs);
        report("open", seconds([&] { files.open(); }));
        report("peak", peakMegabytes());
        report("lines", double(document.lineCount()));
        document.setSelStart(document.length() / 2);
        report("key", typedKeyMilliseconds([&](int i) {
                   document.replaceSelection(QString(QChar(u'a' + i % 26)),
                                             TextDocument::EditKind::Typing);
               }));
    } else if (into == "editorbox") {
        // This branch reports no "key" figure; main compares typing between TextDocument and
        // QTextDocument alone.
        EditorBox editor;
        editor.resize(1000, 700);
        editor.show();
        QApplication::processEvents();
        DocumentFiles files(editor, boxes, dialogs);
        report("open", seconds([&] {
                   files.open();
                   QApplication::processEvents();
               }));
        report("peak", peakMegabytes());
        report("lines", double(editor.document().lineCount()));
    } else {
        QTextDocument document;
        report("open", seconds([&] {
                   QFile file(path);
                   // The bytes read and the decoded result are temporaries that live until
                   // setPlainText returns, so both count in the peak along with the document.
                   if (file.open(QIODevice::ReadOnly))
                       document.setPlainText(cp932::decode(file.readAll()).text);
               }));
        report("peak", peakMegabytes());
        report("lines", double(document.blockCount()));
        QTextCursor cursor(&document);
        cursor.setPosition(document.characterCount() / 2);
        report("key", typedKeyMilliseconds(
                          [&](int i) { cursor.insertText(QString(QChar(u'a' + i % 26))); }));
    }
    return 0;
}

// Memory added since the baseline, in the unit of peakMegabytes(). QMap::value gives 0 for a
// figure that wasn't reported.
double above(const QMap<QString, double> &figures)
{
    return figures.value("peak") - figures.value("baseline");
}

} // namespace

int main(int argc, char **argv)
{
    // The arguments are checked before any application object exists, because a child needs
    // QApplication for its widgets while the parent manages with QCoreApplication.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QStringList args = app.arguments();
        // args[2] names the job and the rest are its arguments: runChild({"open", "document",
        // path}) arrives with "open" in args[2], "document" in args[3] and the path in args[4].
        if (args[2] == "table")
            return insertTable(args[3]);
        if (args[2] == "generate") {
            QFile file(args[3]);
            const QByteArray bytes = japaneseDocument(args[4].toLongLong() * 1000 * 1000);
            // The exit code is 0 only if the file opened and write took every byte.
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
        }
        return openDocument(args[3], args[4]);
    }
    QCoreApplication app(argc, argv);
    // The document's size in millions of bytes can be given as the first argument; without one it
    // is 100.
    const qsizetype megabytes = app.arguments().size() > 1 ? app.arguments()[1].toLongLong() : 100;

    std::printf("table %d x %d, %lld characters, into the skeleton\n", rows, columns,
                qlonglong(tableTextLength(rows, columns)));
    const auto ours = runChild({"table", "document"});
    const auto qtDocument = runChild({"table", "qtextdocument"});
    const auto widget = runChild({"table", "plaintextedit"});
    std::printf("  TextDocument   %7.0f ms %6.0f MiB above its start (process peak %.0f MiB),"
                " %.0f lines\n",
                ours.value("insert") * 1e3, above(ours), ours.value("peak"), ours.value("lines"));
    // Ratios here divide TextDocument's figure by the other's, so below 1 means TextDocument needs
    // less: 200 ms against 800 ms prints 0.250.
    std::printf("  QTextDocument  %7.0f ms %6.0f MiB   ratio %.3f time, %.3f memory\n",
                qtDocument.value("insert") * 1e3, above(qtDocument),
                ours.value("insert") / qtDocument.value("insert"), above(ours) / above(qtDocument));
    std::printf("  QPlainTextEdit %7.0f ms %6.0f MiB   ratio %.3f time, %.3f memory\n",
                widget.value("insert") * 1e3, above(widget),
                ours.value("insert") / widget.value("insert"), above(ours) / above(widget));

    // Made in a child too: the parent's peak would carry over into every later child.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.html"));
    runChild({"generate", path, QString::number(megabytes)});
    if (!QFile::exists(path)) {
        std::printf("could not write %s\n", qPrintable(path));
        return 1;
    }
    // The size is turned into MiB to match the memory figures it divides; 100 million bytes are
    // about 95.4 MiB.
    const double fileMegabytes = QFile(path).size() / (1024.0 * 1024.0);
    std::printf("document of %.1f MiB, code page 932, opened through DocumentFiles\n",
                fileMegabytes);
    // All three children open the same generated file, so their times and memory can be compared
    // directly.
    const auto opened = runChild({"open", "document", path});
    const auto box = runChild({"open", "editorbox", path});
    const auto bare = runChild({"open", "qtextdocument", path});
    std::printf("  TextDocument   %7.0f ms %6.0f MiB above = %.2f x the file (process peak %.0f"
                " MiB), %.0f lines\n",
                opened.value("open") * 1e3, above(opened), above(opened) / fileMegabytes,
                opened.value("peak"), opened.value("lines"));
    std::printf("  EditorBox      %7.0f ms %6.0f MiB above = %.2f x   ratio %.3f time\n",
                box.value("open") * 1e3, above(box), above(box) / fileMegabytes,
                opened.value("open") / box.value("open"));
    std::printf("  QTextDocument  %7.0f ms %6.0f MiB above = %.2f x   ratio %.3f time"
                " (read and setPlainText only)\n",
                bare.value("open") * 1e3, above(bare), above(bare) / fileMegabytes,
                opened.value("open") / bare.value("open"));
    std::printf("  a typed key in the middle, median of %d: TextDocument %.4f ms,"
                " QTextDocument %.4f ms, ratio %.3f\n",
                typedKeys, opened.value("key"), bare.value("key"),
                opened.value("key") / bare.value("key"));
    // The targets are printed for the reader to compare; no figure is checked against them and the
    // exit code doesn't depend on them.
    std::printf("targets: table <= 300 ms and <= 120 MiB for the process; open <= 1 s and"
                " <= 2.5 x the file\n");
    return 0;
}
