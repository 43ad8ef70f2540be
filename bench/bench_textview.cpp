// The editor box against QPlainTextEdit, both shown, each figure in a child
// process of its own: the largest table made and inserted as the table
// dialog's OK does it, until the view has painted; a 100 MB code page 932
// document opened through DocumentFiles; a key typed in a 4 MB line and in
// a 12 MB document of short lines; Page Down in the 100 MB document.
#include "../tests/fakes.h"
#include "benchtools.h"
#include "dialogs/tabletext.h"
#include "files/cp932.h"
#include "files/documentfiles.h"
#include "files/documentformat.h"
#include "files/documentio.h"
#include "files/documentskeleton.h"
#include "editor/editorbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace
{

constexpr int rows = 30;
constexpr int columns = 32767;
// Presses per median, unless a caller passes its own count. Each letter stays in the text, so the
// document is this many characters longer by the last sample.
constexpr int keys = 100;
// Shared by both widgets so that a repaint covers the same window area on either side.
const QSize editorSize(1000, 700);

// Until everything the change asked for is painted.
void settle()
{
    // Events that handling the first ones posts, repaints among them, get a second pass. Neither
    // call waits, so a timer due later is not covered.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// sendEvent hands the event straight to the widget and returns once it is handled, so keyboard
// focus does not matter. With settle() at the end, timing one press covers the edit, the key
// release and the painting.
void press(QWidget *widget, int key, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
    settle();
}

// The letters run from a to z and start over, so i = 27 types "b" with Qt::Key_B; key code and
// text have to agree. The median keeps one slow press from deciding the figure.
double medianKey(QWidget *widget, int count = keys)
{
    std::vector<double> each;
    for (int i = 0; i < count; ++i) {
        const QString text(QChar(u'a' + i % 26));
        each.push_back(milliseconds([&] { press(widget, Qt::Key_A + i % 26, text); }));
    }
    return median(each);
}

// Pages on from wherever the caret stands, without going back between samples. The document has to
// be longer than all the presses together, or the last ones would time a view already at its end.
double medianPageDown(QWidget *widget)
{
    std::vector<double> each;
    for (int i = 0; i < keys; ++i)
        each.push_back(milliseconds([&] { press(widget, Qt::Key_PageDown); }));
    return median(each);
}

// One line is 41 characters but 48 bytes in code page 932: kanji and hiragana take two bytes
// there, half-width katakana one.
QString shortLines(qsizetype characters)
{
    return repeatedUpTo(QStringLiteral("<tr><td>日本語の表</td><td>ｶﾀｶﾅ\tかな</td></tr>\r\n"),
                        characters);
}

// The pattern holds no line end, so however often it repeats the result stays a single line.
QString oneLongLine(qsizetype characters)
{
    return repeatedUpTo(QStringLiteral("<a href=\"x.html\">日本語</a><b>minified</b>"), characters);
}

// shortLines() counts characters, so the byte target is first turned into whole lines. For
// 100,000,000 bytes that is 2,083,333 lines of 48 bytes, asked for as 85,416,653 characters.
QByteArray japaneseDocument(qsizetype targetBytes)
{
    // Asking for one character has to yield one whole line, since its encoded size is the divisor
    // below.
    const QString line = shortLines(1);
    const qsizetype lineBytes = cp932::encode(line).bytes.size();
    return cp932::encode(shortLines(targetBytes / lineBytes * line.size())).bytes;
}

// Creating, showing and first painting the widget happen here, before a caller starts its clock,
// so they stay out of the timings. The caller owns the widget.
template <typename Widget> std::unique_ptr<Widget> shown()
{
    auto widget = std::make_unique<Widget>();
    widget->resize(editorSize);
    widget->show();
    settle();
    return widget;
}

// The baseline is read before a widget exists, the peak after the typing, so the peak covers
// insertion and keys together.
int tableInto(const QString &into)
{
    report("baseline", peakMegabytes());
    const int caret = int(DocumentSkeleton.indexOf(QStringLiteral("</body>")));
    if (into == "view") {
        auto view = shown<EditorBox>();
        view->setText(DocumentSkeleton);
        view->setSelStart(caret);
        // Building the table text is inside the timed part, here and in the other branch, so the
        // ratio includes that shared cost.
        report("insert", milliseconds([&] {
                   view->setSelText(tableText(rows, columns));
                   settle();
               }));
        report("key", medianKey(view.get()));
    } else {
        auto widget = shown<QPlainTextEdit>();
        widget->setPlainText(DocumentSkeleton);
        QTextCursor cursor = widget->textCursor();
        // The 5 stands for the line ends ahead of the body's end tag and has to follow changes to
        // the lines of DocumentSkeleton.
        cursor.setPosition(caret - 5); // CR LF counts once there
        widget->setTextCursor(cursor);
        report("insert", milliseconds([&] {
                   widget->insertPlainText(tableText(rows, columns));
                   settle();
               }));
        report("key", medianKey(widget.get()));
    }
    report("peak", peakMegabytes());
    return 0;
}

int openInto(const QString &into, const QString &path)
{
    report("baseline", peakMegabytes());
    // Both fakes are declared before files, which is given them and the view, so they are
    // destroyed after it.
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    // The scripted answer takes the place of a person choosing the file, so open() can run
    // unattended.
    dialogs.answers = {path};
    if (into == "view") {
        auto view = shown<EditorBox>();
        DocumentFiles files(*view, boxes, dialogs);
        report("open", milliseconds([&] {
                   files.open();
                   settle();
               }));
        // Read before the paging, so the memory figure is that of opening alone.
        report("peak", peakMegabytes());
        report("page", medianPageDown(view.get()));
    } else {
        auto widget = shown<QPlainTextEdit>();
        report("open", milliseconds([&] {
                   QFile file(path);
                   if (file.open(QIODevice::ReadOnly))
                       widget->setPlainText(cp932::decode(file.readAll()).text);
                   settle();
               }));
        report("peak", peakMegabytes());
        report("page", medianPageDown(widget.get()));
    }
    return 0;
}

// The file alone to its text: a piece at a time as the program reads it,
// against the whole file in memory first and then decoded.
int readOnly(const QString &how, const QString &path)
{
    report("baseline", peakMegabytes());
    qsizetype characters = 0;
    report("read", milliseconds([&] {
               // The return leaves only the lambda. The text is a temporary in either branch, so
               // the time includes freeing it.
               if (how == "pieces") {
                   characters = documentio::readDocument(path).text.size();
                   return;
               }
               QFile file(path);
               if (file.open(QIODevice::ReadOnly))
                   characters = documentformat::read(file.readAll()).text.size();
           }));
    report("peak", peakMegabytes());
    // Lets main() check that both ways of reading arrive at the same length.
    report("characters", double(characters));
    return 0;
}

int typeInto(const QString &into, const QString &kind)
{
    // Both sizes count characters, not encoded bytes.
    const QString text = kind == "long" ? oneLongLine(4'000'000) : shortLines(12'000'000);
    if (into == "view") {
        auto view = shown<EditorBox>();
        view->setText(text);
        view->setSelStart(int(text.size() / 2));
        // The caret's surroundings are scrolled in and painted before timing, so the first key
        // does not pay for the jump.
        view->ensureCaretVisible();
        settle();
        report("key", medianKey(view.get()));
    } else {
        auto widget = shown<QPlainTextEdit>();
        widget->setPlainText(text);
        QTextCursor cursor = widget->textCursor();
        // Halves the widget's own count because a CR LF is one position there: 12,000,000
        // characters of short lines come to about 11,707,000 positions.
        cursor.setPosition(widget->document()->characterCount() / 2);
        widget->setTextCursor(cursor);
        settle();
        // A key takes seconds there: eleven are enough for a median.
        report("key", medianKey(widget.get(), kind == "long" ? 11 : keys));
    }
    return 0;
}

// A ratio below 1 means the editor box was faster. The target is only printed; missing it does not
// change the exit status.
void compare(const char *what, double ours, double reference, const char *unit, double target)
{
    std::printf("%-44s %10.3f %s  QPlainTextEdit %10.3f %s  ratio %.3f  (target <= %g %s)\n", what,
                ours, unit, reference, unit, ours / reference, target, unit);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        // Has to be set before QApplication is constructed, which is when the platform is chosen.
        // A value already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (args[2] == "table")
            return tableInto(args[3]);
        if (args[2] == "type")
            return typeInto(args[3], args[4]);
        if (args[2] == "generate") {
            QFile file(args[3]);
            const QByteArray bytes = japaneseDocument(args[4].toLongLong() * 1000 * 1000);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
        }
        if (args[2] == "read")
            return readOnly(args[3], args[4]);
        // Any other job name ends up here. All jobs except "table" read args[4] as well.
        return openInto(args[3], args[4]);
    }
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = app.arguments().size() > 1 ? app.arguments()[1].toLongLong() : 100;

    // A process's peak memory never falls, so the two widgets need separate processes to keep
    // one's peak out of the other's.
    const auto table = runChild({"table", "view"});
    const auto tableBare = runChild({"table", "bare"});
    compare("largest table made and inserted, painted", table.value("insert"),
            tableBare.value("insert"), "ms", 300);
    std::printf("%-44s %10.0f MiB process peak, QPlainTextEdit %.0f MiB  (target <= 120 MiB)\n",
                "  memory", table.value("peak"), tableBare.value("peak"));
    compare("  a key after it, median", table.value("key"), tableBare.value("key"), "ms", 1);

    const auto longLine = runChild({"type", "view", "long"});
    const auto longLineBare = runChild({"type", "bare", "long"});
    compare("a key in a 4 MB line, median (of 11 for QPlainTextEdit)", longLine.value("key"),
            longLineBare.value("key"), "ms", 5);
    const auto lines = runChild({"type", "view", "short"});
    const auto linesBare = runChild({"type", "bare", "short"});
    compare("a key in 12 MB of short lines, median", lines.value("key"), linesBare.value("key"),
            "ms", 1);

    // Has to outlive every child that reads the document; the folder is removed when main()
    // returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.html"));
    runChild({"generate", path, QString::number(megabytes)});
    // The size is requested in units of 1,000,000 bytes but reported in MiB: the default 100 comes
    // out as about 95.4.
    const double fileMegabytes = QFile(path).size() / (1024.0 * 1024.0);
    const auto opened = runChild({"open", "view", path});
    const auto openedBare = runChild({"open", "bare", path});
    std::printf("document of %.1f MiB, code page 932\n", fileMegabytes);
    compare("  opened through DocumentFiles, painted", opened.value("open"),
            openedBare.value("open"), "ms", 1000);
    // Subtracting the baseline leaves out what the process used before the widget existed. A rise
    // of 190.8 MiB for a 95.4 MiB file prints as 2.00 x.
    const double above = opened.value("peak") - opened.value("baseline");
    std::printf("%-44s %10.2f x the file (%.0f MiB above the empty view); QPlainTextEdit %.2f x"
                "  (target <= 2.5 x)\n",
                "  peak memory", above / fileMegabytes, above,
                (openedBare.value("peak") - openedBare.value("baseline")) / fileMegabytes);
    const auto pieces = runChild({"read", "pieces", path});
    const auto whole = runChild({"read", "whole", path});
    if (pieces.value("characters") != whole.value("characters"))
        std::printf("reading in pieces gave %.0f characters, whole %.0f\n",
                    pieces.value("characters"), whole.value("characters"));
    std::printf("%-44s %10.3f ms, %.2f x the file  whole file first %10.3f ms, %.2f x  "
                "ratio %.3f\n",
                "  the file alone to its text", pieces.value("read"),
                (pieces.value("peak") - pieces.value("baseline")) / fileMegabytes,
                whole.value("read"),
                (whole.value("peak") - whole.value("baseline")) / fileMegabytes,
                pieces.value("read") / whole.value("read"));
    compare("  Page Down, painted, median", opened.value("page"), openedBare.value("page"), "ms",
            16);
    return 0;
}
