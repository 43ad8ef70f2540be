// A 100 MB code page 932 document opened through DocumentFiles and saved
// back, against a bare QPlainTextEdit and a plain QFile write; all of it
// selected and copied to the clipboard, against a plain QString copy of its
// text; and a paste of ten million characters against
// QPlainTextEdit::insertPlainText. Every step
// runs in a child process of its own, started by a parent that stays small:
// Linux carries the peak memory of the forked parent over exec into the
// child's ru_maxrss. An optional argument gives the document's size in MB.
#include "../tests/fakes.h"
#include "benchtools.h"
#include "dialogs/clipboardcommands.h"
#include "files/cp932.h"
#include "files/documentfiles.h"
#include "files/documentskeleton.h"
#include "platform/clipboard.h"
#include "editor/editorbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// Both ends are included. `last` must be below 0xFFFF, since the counter would wrap to zero there
// and the loop would not end.
QString charactersBetween(char16_t first, char16_t last)
{
    QString characters;
    for (char16_t c = first; c <= last; ++c)
        characters += QChar(c);
    return characters;
}

// HTML lines with CR LF ends, the last one too: ASCII tags and words, kanji,
// hiragana, katakana and half-width katakana in runs. Returns its code page
// 932 bytes, about `targetBytes` of them.
QByteArray japaneseDocument(qsizetype targetBytes)
{
    // `bytesEach` is what one character of the kind takes in code page 932, so the generator can
    // follow the size of the file without encoding the text as it grows.
    struct Kind {
        QString characters;
        int bytesEach;
    };
    // Kanji, hiragana and full-width katakana take two bytes each; half-width katakana and ASCII
    // take one. A kind must not mix the two, or the running total would drift.
    const Kind kinds[] = {
        {QStringLiteral("日本語文書作成編集保存開閉表示会社東京大阪時間年月本当学校先生電話番号"
                        "住所氏名情報技術開発環境設定確認変更新規画面入力出力漢字検索置換"),
         2},
        {charactersBetween(u'ぁ', u'ん'), 2},
        {charactersBetween(u'ァ', u'ヶ'), 2},
        {charactersBetween(u'｡', u'ﾟ'), 1},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789"), 1},
    };
    const QString tags[] = {QStringLiteral("<p>"),
                            QStringLiteral("</p>\r\n"),
                            QStringLiteral("<a href=\"page.html#top\">"),
                            QStringLiteral("</a>"),
                            QStringLiteral("<tr><td class=\"cell\">"),
                            QStringLiteral("</td></tr>\r\n"),
                            QStringLiteral("<b>"),
                            QStringLiteral("</b>"),
                            QStringLiteral("<br>\r\n"),
                            QStringLiteral("<h2>"),
                            QStringLiteral("</h2>\r\n")};
    unsigned state = 2024;
    // The seed is fixed, so every run gets the same document. The low eight bits are dropped
    // because they repeat after short periods in such a generator. From 2024 the first state is
    // 131874305, shifted 515134, and modulo the 11 tags that gives 4: the table cell tag.
    auto next = [&state](unsigned range) {
        state = state * 1103515245 + 12345;
        return (state >> 8) % range;
    };

    QString text;
    text.reserve(targetBytes * 2 / 3);
    text += QStringLiteral("<html>\r\n<head>\r\n<title>文書</title>\r\n</head>\r\n<body>\r\n");
    qsizetype bytes = text.size();
    // The total only decides when to stop. The size that counts is that of the encoded bytes
    // returned at the end.
    while (bytes < targetBytes) {
        const QString &tag = tags[next(std::size(tags))];
        text += tag;
        bytes += tag.size();
        const Kind &kind = kinds[next(std::size(kinds))];
        // Runs of 3 to 30 characters, so one round adds at most 60 bytes besides its tag.
        const unsigned run = 3 + next(28);
        for (unsigned i = 0; i < run; ++i)
            text += kind.characters[next(kind.characters.size())];
        bytes += run * kind.bytesEach;
    }
    text += QStringLiteral("</body></html>\r\n");
    const cp932::Encoded encoded = cp932::encode(text);
    // Printed by the child to its standard output. The line has more than two words, so runChild
    // passes it on as a message instead of reading it as a figure.
    if (encoded.unencodable != 0)
        std::printf("generator: %lld characters without a form\n", qlonglong(encoded.unencodable));
    return encoded.bytes;
}

// A file that cannot be opened gives empty content, which the exactness check in
// openAndSaveThroughDocumentFiles then turns down by its size.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The events are processed here so that the first layout and paint are over before a baseline is
// taken or a clock started.
void showSized(QWidget &widget)
{
    widget.resize(1200, 800);
    widget.show();
    QApplication::processEvents();
}

double bestOfTwo(const std::function<void()> &work)
{
    return std::min(seconds(work), seconds(work));
}

// Best of two runs; the peak memory is taken after the first, before a
// second document replaces the first one.
double twiceWithPeakAfterFirst(const char *peakKey, const std::function<void()> &work)
{
    // The work runs twice, so it has to set up its own starting state, such as the answer a dialog
    // is to give.
    const double first = seconds(work);
    report(peakKey, peakMegabytes());
    return std::min(first, seconds(work));
}

// The program's side: open through the dialogs, save back, check the bytes.
int openAndSaveThroughDocumentFiles(const QString &path, const QString &savedPath)
{
    EditorBox editor;
    showSized(editor);
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    DocumentFiles files(editor, boxes, dialogs);
    // Taken with the editor shown but empty. The parent subtracts it from the later peaks, which
    // leaves out what Qt and the window need by themselves.
    report("baseline", peakMegabytes());

    // The events are processed inside the clock, so work that opening leaves to the event loop is
    // part of the figure. The bare editor is timed the same way.
    report("open", twiceWithPeakAfterFirst("peak_open", [&] {
               dialogs.answers = {path};
               files.open();
               QApplication::processEvents();
           }));
    bool saved = true;
    // The peak of a process never falls, so peak_save also covers everything opening reached
    // before it.
    report("save", twiceWithPeakAfterFirst("peak_save", [&] {
               dialogs.answers = {savedPath};
               // The call stands before `&& saved`, so the second run saves again even when the
               // first one failed, and a failure in either run is kept.
               saved = files.SaveDocumentAs(DocumentFiles::htmFirstFilter) && saved;
           }));
    QString text;
    // Two steps of saving, timed once each on their own after the real saves. They show where the
    // time goes but need not add up to the save figure.
    report("save_text", seconds([&] { text = editor.text(); }));
    report("save_encode", seconds([&] { cp932::encode(text); }));
    report("lines", editor.document().lineCount());
    report("boxes", boxes.shown.size());

    QtClipboard clipboard;
    report("copy", bestOfTwo([&] {
               editor.setSelStart(0);
               editor.setSelLength(editor.textLength());
               copySelection(editor, clipboard);
           }));
    report("string_copy", bestOfTwo([&] {
               // Built from pointer and length to force a real copy. Copying the QString itself
               // would only share its data and take next to no time.
               const QString copied(text.constData(), text.size());
               if (copied.size() != text.size())
                   std::printf("string copy lost characters\n");
           }));
    report("copied_exact", clipboard.text() == text);

    const QByteArray original = contentOf(path);
    const QByteArray written = contentOf(savedPath);
    // The saved file is expected to hold a CR LF and then the original: 100 original bytes must
    // give 102, compared from offset 2. The size is tested first, which keeps memcmp inside
    // `written`.
    const bool exact =
        saved && written.size() == original.size() + 2 && written.startsWith("\r\n") &&
        std::memcmp(written.constData() + 2, original.constData(), original.size()) == 0;
    report("exact", exact);
    return 0;
}

// A QPlainTextEdit as it comes; with `editorBoxBars` it has EditorBox's
// scroll bars, so that no scroll bar appears while loading and no second
// layout of every line follows.
void setUpBare(QPlainTextEdit &bare, bool editorBoxBars)
{
    if (editorBoxBars) {
        bare.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // Shown after the policies are set, so the baseline and the first layout already have the
    // final scroll bars.
    showSized(bare);
}

// The reference: the same text straight into a bare editor, the same bytes
// straight into a file.
int bareEditorAndFile(const QString &path, const QString &writtenPath, bool editorBoxBars)
{
    QPlainTextEdit bare;
    setUpBare(bare, editorBoxBars);
    report("baseline", peakMegabytes());

    QString decoded;
    // Reported on its own because set_plain_text starts from decoded text, while the program's
    // open figure includes reading and decoding.
    report("read_decode", seconds([&] { decoded = cp932::decode(contentOf(path)).text; }));
    // `decoded` is still held here, so the peak of the bare editor includes this copy of the text
    // beside the editor's document.
    report("set_plain_text", twiceWithPeakAfterFirst("peak_open", [&] {
               bare.setPlainText(decoded);
               QApplication::processEvents();
           }));
    decoded.clear();

    // The same bytes the program's saved file holds, leading CR LF included, so both sides write
    // equally much.
    const QByteArray bytes = QByteArray("\r\n") + contentOf(path);
    auto writeBytes = [&](bool sync) {
        QFile file(writtenPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::printf("writing %s failed\n", qPrintable(writtenPath));
        // Flushing hands QFile's own buffer to the system. It has to come before fdatasync, which
        // waits only for what the system already has.
        file.flush();
        if (sync)
            fdatasync(file.handle());
    };
    // Without the sync the figure is mostly a copy into the page cache; with it, the wait for the
    // disk is included. The parent compares saving with both.
    report("write", bestOfTwo([&] { writeBytes(false); }));
    report("write_sync", bestOfTwo([&] { writeBytes(true); }));
    return 0;
}

// Starts this same program in one role and collects the "name value" lines it prints. What the
// child writes to standard error goes straight through.
QMap<QString, double> runChild(const QString &role, const QString &first = {},
                               const QString &second = {})
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both parameters are always passed, empty when not given, because main takes the child's path
    // only with exactly five arguments, the program name included.
    child.start(QCoreApplication::applicationFilePath(), {"--child", role, first, second});
    // -1 waits without a limit; the default gives up after 30 seconds, which a large document
    // could exceed.
    child.waitForFinished(-1);
    QMap<QString, double> figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
        else if (!line.isEmpty())
            std::printf("%s: %s\n", qPrintable(role), line.constData());
    }
    // The figures received so far are returned even after a failure. A missing one reads as 0, so
    // the parent's checks on "bytes" and "exact" then fail and end the run.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        std::printf("%s: ended with %d\n", qPrintable(role), child.exitCode());
    return figures;
}

// Lines of markup and Japanese, CR LF between them.
QString clipboardText(qsizetype size)
{
    return repeatedUpTo(QStringLiteral("<tr><td>日本語の表</td><td>ｶﾀｶﾅ\tかな</td></tr>\r\n"),
                        size);
}

// Best of three, the two taking turns, each into the skeleton after <body>.
int pasteIntoEditorAndBare()
{
    const QString pasted = clipboardText(10'000'000);
    // An index in UTF-16 units with CR LF counted as two, as the editor box takes it.
    const int caret = DocumentSkeleton.indexOf(QStringLiteral("</body>"));
    EditorBox editor;
    QPlainTextEdit bare;
    showSized(editor);
    // Set up with the editor box's scroll bar policies, so that a scroll bar appearing during the
    // paste does not cost the reference a second layout.
    setUpBare(bare, true);
    FakeClipboard clipboard;
    clipboard.setText(pasted);

    double ours = 1e9;
    double reference = 1e9;
    for (int run = 0; run < 3; ++run) {
        // Going back to the skeleton and processing its events stay outside the clock. Each run
        // then pastes into the same small document, with no layout left over from the run before.
        editor.setText(DocumentSkeleton);
        editor.setSelStart(caret);
        QApplication::processEvents();
        ours = std::min(ours, seconds([&] {
                            pasteClipboard(editor, clipboard);
                            QApplication::processEvents();
                        }));
        bare.setPlainText(DocumentSkeleton);
        QTextCursor cursor = bare.textCursor();
        cursor.setPosition(caret - 5); // the skeleton's five CR LF count once each here
        bare.setTextCursor(cursor);
        QApplication::processEvents();
        reference = std::min(reference, seconds([&] {
                                 bare.insertPlainText(pasted);
                                 QApplication::processEvents();
                             }));
    }
    report("characters", pasted.size());
    report("paste", ours);
    report("insert_plain_text", reference);
    // Checks the text of the last run, which is enough to hold one paste because every run starts
    // again from the skeleton. Only the editor box is checked; the bare editor just gives the
    // time.
    report("exact",
           editor.text() == DocumentSkeleton.left(caret) + pasted + DocumentSkeleton.sliced(caret));
    return 0;
}

int generateDocument(const QString &path, qsizetype megabytes)
{
    QByteArray bytes;
    // The size is in decimal megabytes, while the parent reports MiB: 100 gives about 100,000,000
    // bytes, shown as 95.4 MiB.
    report("generate", seconds([&] { bytes = japaneseDocument(megabytes * 1000 * 1000); }));
    QFile file(path);
    // Ending before "bytes" is reported leaves that figure at 0 in the parent, which stops there.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    report("bytes", bytes.size());
    return 0;
}

// args[1] is "--child" and args[2] the role, so a role's own parameters start at args[3]. A role
// not named here runs the paste.
int runRole(const QStringList &args)
{
    const QString &role = args[2];
    if (role == "generate")
        return generateDocument(args[3], args[4].toLongLong());
    if (role == "ours")
        return openAndSaveThroughDocumentFiles(args[3], args[4]);
    if (role == "bare" || role == "bare-default")
        return bareEditorAndFile(args[3], args[4], role == "bare");
    return pasteIntoEditorAndBare();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        // Without a platform chosen from outside, the child draws off screen and needs no display.
        // Setting the variable works only before the QApplication is created.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runRole(app.arguments());
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString megabytes = args.size() > 1 ? args[1] : QStringLiteral("100");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.html"));
    const QMap<QString, double> generated = runChild("generate", path, megabytes);
    // In MiB so that the memory figures can be divided by it to give multiples of the file's size.
    const double fileMegabytes = generated.value("bytes") / (1024.0 * 1024.0);
    if (fileMegabytes == 0) {
        std::printf("could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("document: %.0f bytes (%.1f MiB) of code page 932, generated in %.1f s\n",
                generated.value("bytes"), fileMegabytes, generated.value("generate"));
    // The three roles read the same generated file, one after the other, each in a new process, so
    // none inherits another's memory peak or warmed-up editor.
    const QMap<QString, double> ours = runChild("ours", path, dir.filePath("saved.html"));
    const QMap<QString, double> bare = runChild("bare", path, dir.filePath("written.html"));
    const QMap<QString, double> plain =
        runChild("bare-default", path, dir.filePath("written.html"));
    // Checked before any comparison is printed: timings of a save that lost bytes or of an open
    // that raised a message box would mean nothing.
    if (ours.value("exact") != 1 || ours.value("boxes") != 0) {
        std::printf("open and save did not come back byte-exact (%.0f boxes shown)\n",
                    ours.value("boxes"));
        return 1;
    }
    std::printf("saved file is the original with one leading CR LF, byte-exact; %.0f lines\n",
                ours.value("lines"));

    std::printf("open     DocumentFiles::open %6.0f ms   bare setPlainText %6.0f ms   ratio %.2f"
                "   (reading and decoding, not in the bare figure: %.0f ms)\n",
                ours.value("open") * 1e3, bare.value("set_plain_text") * 1e3,
                ours.value("open") / bare.value("set_plain_text"), bare.value("read_decode") * 1e3);
    std::printf("save     SaveDocumentAs    %6.0f ms   QFile write       %6.0f ms   ratio %.2f"
                "   (QFile write + fdatasync %.0f ms, ratio %.2f)\n",
                ours.value("save") * 1e3, bare.value("write") * 1e3,
                ours.value("save") / bare.value("write"), bare.value("write_sync") * 1e3,
                ours.value("save") / bare.value("write_sync"));
    std::printf("         of which the editor's text %.0f ms, encoding %.0f ms\n",
                ours.value("save_text") * 1e3, ours.value("save_encode") * 1e3);
    std::printf("copy     select all + Copy %6.0f ms   QString copy      %6.0f ms   ratio %.2f"
                "   (clipboard gives the text back exactly: %s)\n",
                ours.value("copy") * 1e3, ours.value("string_copy") * 1e3,
                ours.value("copy") / ours.value("string_copy"),
                ours.value("copied_exact") == 1 ? "yes" : "no");

    // Above each process's own empty, shown editor.
    auto above = [](const QMap<QString, double> &figures, const char *peak) {
        return figures.value(peak) - figures.value("baseline");
    };
    // The program's side is taken after saving, so it covers opening and saving, while the bare
    // editor's peak covers loading the text only. The figure after opening alone is printed below
    // it.
    const double oursPeak = above(ours, "peak_save");
    const double barePeak = above(bare, "peak_open");
    std::printf("memory   peak ru_maxrss %.0f MiB, %.0f MiB above the empty editor = %.1f x the "
                "file   bare editor %.0f MiB above = %.1f x   ratio %.2f\n",
                ours.value("peak_save"), oursPeak, oursPeak / fileMegabytes, barePeak,
                barePeak / fileMegabytes, oursPeak / barePeak);
    std::printf("         after opening, before saving: %.0f MiB above, ratio %.2f\n",
                above(ours, "peak_open"), above(ours, "peak_open") / barePeak);
    std::printf("bare QPlainTextEdit with its default scroll bars: setPlainText %.0f ms, %.0f MiB "
                "above\n",
                plain.value("set_plain_text") * 1e3, above(plain, "peak_open"));

    const QMap<QString, double> paste = runChild("paste");
    if (paste.value("exact") != 1) {
        std::printf("the pasted text did not arrive as it was\n");
        return 1;
    }
    std::printf("paste    %.0f characters: pasteClipboard %5.0f ms   bare insertPlainText %5.0f ms"
                "   ratio %.2f\n",
                paste.value("characters"), paste.value("paste") * 1e3,
                paste.value("insert_plain_text") * 1e3,
                paste.value("paste") / paste.value("insert_plain_text"));
    return 0;
}
