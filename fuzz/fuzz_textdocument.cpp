// The document against a std::u16string model: random edits, typing,
// selections, Enter with "<br>", undo and redo, checked after every step for
// the text, the selection, every line start, the undo steps and the shape of
// the tree. Its leaves are a few units long, so that CR LF and surrogate
// pairs meet leaf seams all the time.
#include "fuzzcheck.h"
#include "text/textdocument.h"

#include <string>
#include <vector>

namespace
{

// CR and LF stand twice, so 4 of the 12 entries are break units and pairs often form or split.
// U+2028 and U+2029 are ordinary text to check(), which starts lines only after CR, LF or CR LF.
const char16_t units[] = {u'a',   u'b',   u'\r',  u'\n',  u'\r',  u'\n',
                          0x2028, 0x2029, 0xFDD0, 0xD800, 0xDC00, 0};

// The anchor may lie after the caret: anchor 7 and caret 3 give start 3 and length 4.
struct Selection {
    qsizetype anchor = 0;
    qsizetype caret = 0;
    qsizetype start() const { return std::min(anchor, caret); }
    qsizetype length() const { return std::max(anchor, caret) - start(); }
};

// Each step holds the whole text before and after it, so undo and redo are plain assignments that
// cannot share a mistake with the document's tree.
struct Step {
    std::u16string before;
    Selection selectionBefore;
    std::u16string after;
    Selection selectionAfter;
    bool typing = false;
    // Where the insertion ended before snapping. A CR typed at 3 in front of an LF ends at 4 while
    // the caret snaps back to 3, so the next typed unit opens a new step.
    qsizetype typedEnd = -1;
};

class Model
{
public:
    std::u16string text;
    Selection selection;
    std::vector<Step> steps;
    // The steps below this index are applied; those from it on can be redone.
    std::size_t done = 0;
    bool typingOpen = false;

    // Clamps to the text, then steps back from between CR and LF: in "ab\r\n", 3 becomes 2 and 9
    // becomes 4.
    qsizetype snapped(qsizetype position) const
    {
        position = std::clamp<qsizetype>(position, 0, qsizetype(text.size()));
        if (position > 0 && position < qsizetype(text.size()) && text[position - 1] == u'\r' &&
            text[position] == u'\n')
            --position;
        return position;
    }

    // One edit. Inside a group, every edit after the first joins the group's step.
    void replace(qsizetype position, qsizetype length, const std::u16string &inserted, bool typing,
                 bool inGroup, bool groupStarted)
    {
        // An edit that changes nothing must leave the selection and the steps still to be redone
        // as they are.
        if (length == 0 && inserted.empty())
            return;
        // Typing joins the last step only where that step's typing ended, with nothing selected:
        // "a" at 0 and then "b" at 1 are undone together. An open typing step is the last one, so
        // joining has no redo steps to drop.
        const bool joins = !inGroup && typing && typingOpen && length == 0 && done > 0 &&
                           steps[done - 1].selectionAfter.caret == position &&
                           steps[done - 1].typedEnd == position;
        if (!(inGroup && groupStarted) && !joins) {
            steps.resize(done);
            // The old text and selection are saved here, before the replacement below changes
            // them.
            steps.push_back(Step{text, selection, {}, {}, typing && !inGroup, -1});
            ++done;
            typingOpen = typing && !inGroup;
        }
        text.replace(std::size_t(position), std::size_t(length), inserted);
        const qsizetype caret = snapped(position + qsizetype(inserted.size()));
        selection = {caret, caret};
        // A joined edit rewrites only the step's outcome; its "before" stays that of the first
        // edit.
        Step &step = steps[done - 1];
        step.after = text;
        step.selectionAfter = selection;
        step.typedEnd = position + qsizetype(inserted.size());
    }

    void undo()
    {
        if (done == 0)
            return;
        // The step stays in the vector, where redo finds it until a new step cuts it off.
        const Step &step = steps[--done];
        text = step.before;
        selection = step.selectionBefore;
        typingOpen = false;
    }

    void redo()
    {
        if (done == steps.size())
            return;
        const Step &step = steps[done++];
        text = step.after;
        selection = step.selectionAfter;
        typingOpen = false;
    }
};

// The length is passed along because the text may hold NUL units, which would end a terminated
// string early.
std::u16string toModel(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          std::size_t(text.size()));
}

QString fromModel(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

void check(const TextDocument &document, const Model &model)
{
    FUZZ_REQUIRE(toModel(document.text()) == model.text);
    FUZZ_REQUIRE(document.length() == qsizetype(model.text.size()));
    FUZZ_REQUIRE(document.anchor() == model.selection.anchor);
    FUZZ_REQUIRE(document.caret() == model.selection.caret);
    FUZZ_REQUIRE(toModel(document.selText()) ==
                 model.text.substr(std::size_t(model.selection.start()),
                                   std::size_t(model.selection.length())));
    FUZZ_REQUIRE(document.canUndo() == (model.done > 0));
    FUZZ_REQUIRE(document.canRedo() == (model.done < model.steps.size()));
    FUZZ_REQUIRE(document.version().keepsShape());

    // The expected line starts come from a plain scan: "a\r\nb" gives 0 and 3, "\n\r" gives 0, 1
    // and 2.
    std::vector<qsizetype> starts{0};
    const std::u16string &text = model.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crLf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (text[i] == u'\n' || (text[i] == u'\r' && !crLf))
            starts.push_back(qsizetype(i + 1));
    }
    FUZZ_REQUIRE(document.lineCount() == qsizetype(starts.size()));
    std::size_t line = 0;
    // The end of the text is checked too, since it belongs to a line, but no unit is read there.
    for (qsizetype position = 0; position <= qsizetype(text.size()); ++position) {
        while (line + 1 < starts.size() && starts[line + 1] <= position)
            ++line;
        FUZZ_REQUIRE(document.lineStart(qsizetype(line)) == starts[line]);
        FUZZ_REQUIRE(position == qsizetype(text.size()) || document.at(position) == text[position]);
        FUZZ_REQUIRE(document.lineOf(position) == qsizetype(line));
    }
}

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    // Past the end this gives 0, so an operation cut short by the input still completes before the
    // loop stops.
    unsigned next() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::u16string text()
    {
        std::u16string out;
        for (unsigned n = next() % 6; n > 0; --n)
            out += units[next() % std::size(units)];
        return out;
    }
    // Reaches one past the end of the text, so 4 units give 0 to 5. Callers clamp it, or leave
    // that to setSelection and snapped().
    qsizetype position(const Model &model) { return qsizetype(next() % (model.text.size() + 2)); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

// Each turn applies one operation to model and document alike, then compares them. The model goes
// first, but the document never reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    TextDocument document(qsizetype(2 + input.next() % 15));
    Model model;
    while (!input.atEnd()) {
        switch (input.next() % 8) {
        case 0: { // a typed unit
            const std::u16string unit(1, units[input.next() % std::size(units)]);
            model.replace(model.selection.start(), model.selection.length(), unit, true, false,
                          false);
            document.replaceSelection(fromModel(unit), TextDocument::EditKind::Typing);
            break;
        }
        case 1: { // a snippet, a paste
            const std::u16string text = input.text();
            model.replace(model.selection.start(), model.selection.length(), text, false, false,
                          false);
            document.setSelText(fromModel(text));
            break;
        }
        case 2: {
            const qsizetype position =
                std::min<qsizetype>(input.position(model), qsizetype(model.text.size()));
            // Cut to what is left after the position, so the range handed to both sides lies
            // within the text.
            const qsizetype length =
                std::min<qsizetype>(input.next() % 8, qsizetype(model.text.size()) - position);
            const std::u16string text = input.text();
            model.replace(position, length, text, false, false, false);
            document.replace(position, length, fromModel(text), TextDocument::EditKind::Action);
            break;
        }
        case 3: {
            const qsizetype anchor = input.position(model);
            const qsizetype caret = input.position(model);
            model.selection = {model.snapped(anchor), model.snapped(caret)};
            // The document gets the raw positions, so its own clamping and snapping are held
            // against the model's.
            document.setSelection(anchor, caret);
            break;
        }
        case 4:
            model.undo();
            document.undo();
            break;
        case 5:
            model.redo();
            document.redo();
            break;
        case 6: { // Enter, with "<br>" before the break when the byte says so
            const bool br = input.next() % 2;
            document.beginAction();
            // Tells the model whether the group already has a step. With "<br>" the break joins
            // that step; without it the break opens one. Either way a single undo takes back the
            // whole Enter, and later typing starts afresh.
            bool groupStarted = false;
            if (br) {
                model.replace(model.selection.start(), model.selection.length(), u"<br>", false,
                              true, groupStarted);
                groupStarted = true;
                document.setSelText(QStringLiteral("<br>"));
            }
            // The selection is read again here, because "<br>" has moved the caret to its own end.
            model.replace(model.selection.start(), model.selection.length(), u"\r\n", true, true,
                          groupStarted);
            document.replaceSelection(QStringLiteral("\r\n"), TextDocument::EditKind::Typing);
            document.endAction();
            break;
        }
        default: {
            const std::u16string text = input.text();
            // A fresh model has no steps and its caret at 0, so check() demands the same of
            // setText.
            model = Model();
            model.text = text;
            document.setText(fromModel(text));
            break;
        }
        }
        check(document, model);
    }
    return 0;
}
