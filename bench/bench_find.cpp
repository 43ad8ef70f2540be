// Find and Replace All over 100 MB, each against memmem on the same bytes
// (the text as the file holds it, code page 932) in the same run; the find
// dialog's search off the window's thread against the same; and Replace All
// of an empty match against a plain loop making the same text, each in a
// process of its own for its peak memory.
#include "benchtools.h"
#include "dialogs/findcommands.h"
#include "dialogs/finddialog.h"
#include "editor/editorbox.h"
#include "files/cp932.h"
#include "platform/messagebox.h"
#include "text/textdocument.h"
#include "text/textsearch.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdio>
#include <cstring>

namespace
{
// Counted in bytes of code page 932, not in UTF-16 units: the Japanese characters take two bytes
// but one unit, so the QString has fewer units than this.
constexpr qsizetype targetBytes = 100'000'000;

// Markup lines of ASCII and Japanese, each with one "<td>", about 100 bytes
// as code page 932.
QString document()
{
    const QString lines[] = {
        QStringLiteral("<td>日本語の文書とカタカナ</td> plain words and more plain words, "
                       "and a few words more</td>\r\n"),
        QStringLiteral("<td>ｶﾀｶﾅ ＡＢＣ</td> <a href=\"page.html\">a link to another page</a>"
                       "<br> and a few more<br>\r\n"),
        QStringLiteral("<td>ひらがなの段落です。</td><p>Quillnest writes HTML by hand, "
                       "and reads it back too.</p>\r\n"),
    };
    QString text;
    // No character here takes fewer bytes than units, so the byte target bounds the units too. The
    // 200 spare leave room for the last line, which may run past the target, and the string never
    // regrows.
    text.reserve(targetBytes + 200);
    qsizetype bytes = 0;
    // Each line is encoded once and its size added at every use, so the loop below knows its
    // length in bytes without encoding 100 MB.
    qsizetype lineBytes[std::size(lines)];
    for (std::size_t i = 0; i < std::size(lines); ++i)
        lineBytes[i] = cp932::encode(lines[i]).bytes.size();
    // Takes the lines in turn, 0, 1, 2, 0 and so on, and stops after a whole line, so the text
    // ends with CR LF and is the same in every process that builds it.
    for (std::size_t i = 0; bytes < targetBytes; i = (i + 1) % std::size(lines)) {
        text += lines[i];
        bytes += lineBytes[i];
    }
    return text;
}

// Answers 0 at once and shows nothing, so that a message raised through it cannot hold up an
// unattended run.
class SilentMessageBoxes : public MessageBoxes
{
public:
    int show(const QString &, int, const QString &) override { return 0; }
};

// Callers encode before they start the clock, so memmem's figure is for the search alone.
QByteArray bytesOf(const QString &text)
{
    return cp932::encode(text).bytes;
}

// The work runs several times, and what it stores through its captures is left from the last run;
// the checks after a measurement look at that one.
double medianSeconds(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(work));
    return median(times);
}

// Counts matches that do not overlap. The needle must not be empty: memmem finds an empty one
// where it stands, `at` would not move and the loop would not end.
qsizetype memmemCount(const QByteArray &haystack, const QByteArray &needle)
{
    qsizetype count = 0;
    const char *at = haystack.constData();
    const char *end = at + haystack.size();
    while (const void *found =
               memmem(at, std::size_t(end - at), needle.constData(), std::size_t(needle.size()))) {
        ++count;
        at = static_cast<const char *>(found) + needle.size();
    }
    return count;
}

// `text` ends with `last`, which `needle` finds.
void findAtTheEnd(const char *name, const QString &text, const QString &last, const QString &needle,
                  const FindOptions &options)
{
    const TextTree tree(text);
    const QByteArray bytes = bytesOf(text);
    // memmem looks for the ending itself, not for `needle`, which may be a regular expression or
    // differ in case: "THE-LAST-WORDS" is nowhere in a text that ends with "the-last-words".
    const QByteArray needleBytes = bytesOf(last);
    qsizetype referenceAt = -1;
    const double reference = medianSeconds(5, [&] {
        const void *found = memmem(bytes.constData(), std::size_t(bytes.size()),
                                   needleBytes.constData(), std::size_t(needleBytes.size()));
        referenceAt = found ? static_cast<const char *>(found) - bytes.constData() : -1;
    });
    // Made once and outside the timing, so the figure below holds only the calls of find().
    const TextSearch search(needle, options);
    TextSearch::Result result;
    const double ours =
        medianSeconds(5, [&] { result = search.find(tree, 0, 0, TextSearch::Direction::Forward); });
    // The match is in UTF-16 units and `referenceAt` in bytes, so the two places cannot be
    // compared; memmem needs only to have found something. For "the-last-words" the match must be
    // 14 units long and start 14 before the end.
    const bool right = result.outcome == TextSearch::Outcome::Found &&
                       result.match == TextMatch{text.size() - last.size(), last.size()} &&
                       referenceAt >= 0;
    std::printf("find %-34s %7.1f ms  memmem %6.1f ms  ratio %5.2f  %s\n", name, ours * 1e3,
                reference * 1e3, ours / reference, right ? "found at the end" : "WRONG");
}

// As the user finds: the dialog's button, the search on its own thread, the
// match selected on the window's thread.
void findThroughTheDialog(const QString &text, const QString &last)
{
    const QByteArray bytes = bytesOf(text);
    const QByteArray lastBytes = bytesOf(last);
    const void *referenceAt = nullptr;
    const double reference = medianSeconds(5, [&] {
        referenceAt = memmem(bytes.constData(), std::size_t(bytes.size()), lastBytes.constData(),
                             std::size_t(lastBytes.size()));
    });
    EditorBox editor;
    editor.resize(800, 600);
    editor.show();
    editor.setText(text);
    FindSettings settings{last, {}, {true, true, false}};
    SilentMessageBoxes boxes;
    FindDialog dialog(settings, editor, boxes);
    dialog.showFor(FindDialog::Mode::Find, last);
    // Looked up by object name, so renaming the button in the dialog means changing the name here
    // too.
    QPushButton *next = dialog.findChild<QPushButton *>(QStringLiteral("findNextButton"));
    const double ours = medianSeconds(5, [&] {
        // The run before left the match at the end selected; going back to the start makes each
        // run search the whole text.
        editor.setSelStart(0);
        // The spy has to exist before the click to see the signal. wait() then turns this thread's
        // event loop, for 60 seconds at most, so that the result from the search's thread can be
        // delivered here.
        QSignalSpy finished(&dialog, &FindDialog::searchFinished);
        next->click();
        finished.wait(60000);
    });
    const bool right = editor.selStart() == text.size() - last.size() && referenceAt;
    std::printf("find %-34s %7.1f ms  memmem %6.1f ms  ratio %5.2f  %s\n",
                "ASCII, exact, through the dialog", ours * 1e3, reference * 1e3, ours / reference,
                right ? "found at the end" : "WRONG");
}

// The peak resident size of this program itself: unlike getrusage's, it
// starts again at exec, not with the size of the parent that forked it.
double highWaterMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   204800 kB" loses its 6-character label, and the first word
        // left, 204800, gives 200. Without such a line the result is 0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The child's part: Replace All of "q*" by "-" over the text, or the same new
// text made by a plain loop.
int emptyMatchesChild(const QString &how)
{
    const QString original = document();
    // The high-water mark never falls, so the difference reported at the end is only what the work
    // adds above the peak reached while building the text.
    const double before = highWaterMegabytes();
    qsizetype made = 0;
    const double taken = seconds([&] {
        if (how == QLatin1String("ours")) {
            // The first option, matching case, matters: the text has the "Q" of "Quillnest" but no
            // small "q", so every match of "q*" is empty.
            const TextSearch search(QStringLiteral("q*"), {true, true, true});
            const TextSearch::ReplaceAll edit =
                search.replaceAll(TextTree(original), QStringLiteral("-"));
            made = edit.text.size();
        } else {
            QString text;
            // One "-" before each unit and one at the end: n units make 2n + 1, as "ab" makes the
            // 5 of "-a-b-". Reserving them all keeps regrowth out of the loop's time and memory.
            text.reserve(2 * original.size() + 1);
            for (const QChar c : original) {
                text += u'-';
                text += c;
            }
            text += u'-';
            made = text.size();
        }
    });
    report("seconds", taken);
    report("units", double(made));
    report("megabytes", highWaterMegabytes() - before);
    return 0;
}

void emptyMatches(const QString &original)
{
    const QMap<QString, double> ours = runChild({QStringLiteral("empty"), QStringLiteral("ours")});
    const QMap<QString, double> loop = runChild({QStringLiteral("empty"), QStringLiteral("loop")});
    // A CR LF takes one "-", not two: the text is shorter than the loop's by one
    // unit a line.
    const qsizetype lines = original.count(u'\n');
    // For "a", CR, LF, "b" the loop makes 9 units and the search 8, one less for the one line end.
    // Only the lengths are compared, since the texts stay in the children.
    const bool right = qsizetype(ours.value(QStringLiteral("units"))) ==
                       qsizetype(loop.value(QStringLiteral("units"))) - lines;
    std::printf(
        "replace all of q* by -, regular expression %7.1f ms, %6.0f MB  plain loop %7.1f ms,"
        " %6.0f MB  ratio %5.2f, memory ratio %5.2f  %s\n",
        ours.value(QStringLiteral("seconds")) * 1e3, ours.value(QStringLiteral("megabytes")),
        loop.value(QStringLiteral("seconds")) * 1e3, loop.value(QStringLiteral("megabytes")),
        ours.value(QStringLiteral("seconds")) / loop.value(QStringLiteral("seconds")),
        ours.value(QStringLiteral("megabytes")) / loop.value(QStringLiteral("megabytes")),
        right ? "a - at every place" : "WRONG");
}

void replaceAll(const QString &original)
{
    const QString pattern = QStringLiteral("<td>");
    const QString replacement = QStringLiteral("<td class=\"c\">");
    const QByteArray bytes = bytesOf(original);
    const QByteArray patternBytes = bytesOf(pattern);
    qsizetype referenceCount = 0;
    const double reference =
        medianSeconds(3, [&] { referenceCount = memmemCount(bytes, patternBytes); });
    // Serves the exact search and the one ignoring case and width alike, because the text has
    // "<td>" in no other case or width.
    QString expected = original;
    expected.replace(pattern, replacement);
    // Only the first character is read: "cw" turns on both case and width, and the empty string's
    // terminating zero turns both off.
    for (const char *flags : {"cw", ""}) {
        const FindOptions options{flags[0] == 'c', flags[0] == 'c', false};
        // A new document for each pass, so the second starts from the original text with no edits
        // behind it.
        TextDocument document;
        document.setText(original);
        qsizetype count = 0;
        const TextSearch search(pattern, options);
        double built = 0;
        // The inner timing is part of the outer one, so `taken` less `built` is the cost of
        // putting the new text into the document.
        const double taken = seconds([&] {
            TextSearch::ReplaceAll edit;
            built = seconds([&] { edit = search.replaceAll(document.version(), replacement); });
            document.replace(edit.position, edit.removed, edit.text,
                             TextDocument::EditKind::Action);
            count = edit.count;
        });
        const bool replacedExactly = document.version().equals(expected);
        // The replacements went in as one edit, so a single undo has to bring the whole original
        // back. The new text must be compared before this.
        const double undoTaken = seconds([&] { document.undo(); });
        const bool undoneExactly = document.version().equals(original);
        std::printf("replace all %lld of %lld, %-12s %7.1f ms  memmem count %6.1f ms  ratio %5.2f"
                    " (new text %.1f ms, the edit %.1f ms)  text %s, undo %s (%.1f ms)\n",
                    qlonglong(count), qlonglong(referenceCount), flags[0] ? "exact" : "case, width",
                    taken * 1e3, reference * 1e3, taken / reference, built * 1e3,
                    (taken - built) * 1e3, replacedExactly ? "exact" : "WRONG",
                    undoneExactly ? "exact" : "WRONG", undoTaken * 1e3);
    }
    // The same through the editor box on screen, as the dialog does it.
    EditorBox editor;
    editor.resize(800, 600);
    editor.show();
    editor.setText(original);
    const FindSettings settings{pattern, replacement, {false, false, false}};
    ReplaceAllResult result;
    const double taken = seconds([&] { result = replaceAllInEditor(editor, settings); });
    const bool replacedExactly = editor.version().equals(expected);
    const double undoTaken = seconds([&] { editor.undo(); });
    std::printf("replace all %lld in the editor box, case, width %7.1f ms  memmem count %6.1f ms"
                "  ratio %5.2f  text %s, undo %s (%.1f ms)\n",
                qlonglong(result.count), taken * 1e3, reference * 1e3, taken / reference,
                replacedExactly ? "exact" : "WRONG",
                editor.version().equals(original) ? "exact" : "WRONG", undoTaken * 1e3);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Has to come before the rest: a child that went on would run the whole benchmark and start
    // children of its own.
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0 && qstrcmp(argv[2], "empty") == 0)
        return emptyMatchesChild(QString::fromLatin1(argv[3]));
    const QString body = document();
    std::printf("text: %lld units, %lld bytes as code page 932\n", qlonglong(body.size()),
                qlonglong(bytesOf(body).size()));
    // The options stand in the order match case, match width, regular expression. `needle` and
    // `last` differ where the search must see past case or read a pattern; "[a]" matches just the
    // "a" of the ending.
    const struct {
        const char *name;
        const char16_t *needle;
        const char16_t *last; // what the text ends with
        FindOptions options;
    } finds[] = {
        {"ASCII, exact", u"the-last-words", u"the-last-words", {true, true, false}},
        {"Japanese, exact", u"最後の言葉", u"最後の言葉", {true, true, false}},
        {"ASCII, case and width ignored",
         u"THE-LAST-WORDS",
         u"the-last-words",
         {false, false, false}},
        {"ASCII, case ignored", u"THE-LAST-WORDS", u"the-last-words", {false, true, false}},
        {"Japanese, width ignored", u"最後の言葉", u"最後の言葉", {true, false, false}},
        {"regular expression", u"the-l[a]st-words", u"the-last-words", {true, true, true}},
        {"regular expression, width ignored",
         u"the-l[a]st-words",
         u"the-last-words",
         {true, false, true}},
    };
    for (const auto &find : finds) {
        const QString needle = QString::fromUtf16(find.needle);
        const QString last = QString::fromUtf16(find.last);
        // The ending is added to a copy for each search, so `body` stays as it was for the
        // replacements below.
        findAtTheEnd(find.name, body + last, last, needle, find.options);
    }
    findThroughTheDialog(body + QStringLiteral("the-last-words"), QStringLiteral("the-last-words"));
    replaceAll(body);
    emptyMatches(body);
    return 0;
}
