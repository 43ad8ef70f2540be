// A small tokenizer standing in for the full one while the colouring around
// it is built: tags, attributes, quoted values, comments, the DOCTYPE,
// character references and the raw text of script and style.
#include "html/htmltokenizer.h"

#include <optional>

namespace html
{
namespace
{
// The values are stored as they are in the low 8 bits of State. Data has to stay 0, so that a
// default State begins in the data state.
enum Mode : quint8 {
    Data,
    TagName,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    DoubleQuoted,
    SingleQuoted,
    Unquoted,
    CommentStart,
    CommentStartDash,
    InComment,
    CommentEndDash,
    CommentEnd,
    InDoctype,
    BogusComment,
    InRaw,
};

// Which raw text element a tag's name may still become, and the element
// whose raw text is being read.
enum Element : quint8 { NoElement, Script, Style };

// All that is carried from one unit to the next. from and state must mirror each other: mode in
// bits 0 to 7, raw in 8 and 9, then one bit each for endTag, script and style, and nameLength in
// 13 to 16. Raw text of a script, for example, is 16 | 1 << 8 = 272. A new Element beyond the
// value 3 would need a wider field.
struct Machine {
    Mode mode = Data;
    Element raw = NoElement; // of Raw mode, or the start tag's element once named
    bool endTag = false;     // the tag being read
    bool script = false;     // its name so far is a prefix of "script"
    bool style = false;      // or of "style"
    // Stops at 7, longer than both names, so it fits its four bits however long the tag's name is.
    quint8 nameLength = 0;   // up to 7

    static Machine from(State state)
    {
        Machine m;
        m.mode = Mode(state.bits & 0xFF);
        m.raw = Element((state.bits >> 8) & 0x3);
        m.endTag = (state.bits >> 10) & 1;
        m.script = (state.bits >> 11) & 1;
        m.style = (state.bits >> 12) & 1;
        m.nameLength = quint8((state.bits >> 13) & 0xF);
        return m;
    }
    State state() const
    {
        return State{quint64(mode) | quint64(raw) << 8 | quint64(endTag) << 10 |
                     quint64(script) << 11 | quint64(style) << 12 | quint64(nameLength) << 13};
    }
};

// Changes ASCII letters alone, so other letters never match a keyword by their case.
char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Gives "style" for all but Script, so it is meant for raw mode, where raw is set to one of the
// two.
const char16_t *rawName(Element raw)
{
    return raw == Script ? u"script" : u"style";
}

// Whether `text` at `at` starts with the lower-case `word`, ignoring case;
// nullopt while the text ends before that is known.
std::optional<bool> startsWith(QStringView text, qsizetype at, QStringView word)
{
    // A unit that differs settles the answer before the end of the text matters: for "<!do" the
    // word "--" is false at once, while "doctype" stays undecided after two matching units.
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (at + i >= text.size())
            return std::nullopt;
        if (lower(text[at + i].unicode()) != word[i])
            return false;
    }
    return true;
}

// Reads one step at a time from a fixed text, while the state stays with the caller as a Machine.
// Each step adds its spans itself. Where one returns 0 it has added none, so the caller can stop
// there and begin again at the same unit with more text.
class Scanner
{
public:
    Scanner(QStringView text, bool endOfInput, std::vector<Span> *spans)
        : m_text(text), m_endOfInput(endOfInput), m_spans(spans)
    {
    }

    void add(qsizetype at, qsizetype length, Kind kind)
    {
        if (!m_spans || length <= 0)
            return;
        // Most steps take a single unit, so this joins them: for "<p" the two Tag units at 0 and 1
        // become one span of length 2.
        if (!m_spans->empty() && m_spans->back().kind == kind &&
            m_spans->back().start + m_spans->back().length == at) {
            m_spans->back().length += length;
            return;
        }
        m_spans->push_back(Span{at, length, kind});
    }

    // Units the step at `at` takes, or 0 when it needs text past the end.
    qsizetype step(Machine &m, qsizetype at);

private:
    qsizetype tagOpen(Machine &m, qsizetype at);
    qsizetype markup(Machine &m, qsizetype at);
    qsizetype reference(qsizetype at);
    qsizetype rawText(Machine &m, qsizetype at);
    void nameUnit(Machine &m, char16_t c);
    void endOfTag(Machine &m);

    QStringView m_text;
    bool m_endOfInput;
    std::vector<Span> *m_spans;
};

// Keeps script and style true as long as the name read so far is a prefix of that word. After "st"
// just style is left. The length is tested before the word is indexed, and it also turns script
// false at the seventh letter of "scripts".
void Scanner::nameUnit(Machine &m, char16_t c)
{
    const char16_t l = lower(c);
    m.script = m.script && m.nameLength < 6 && l == u"script"[m.nameLength];
    m.style = m.style && m.nameLength < 5 && l == u"style"[m.nameLength];
    if (m.nameLength < 7)
        ++m.nameLength;
}

void Scanner::endOfTag(Machine &m)
{
    // The flag alone is not enough: after "<scr" script is still true, but the length is 3.
    const bool named = (m.script && m.nameLength == 6) || (m.style && m.nameLength == 5);
    // An end tag goes back to Data whatever its name is.
    m.mode = !m.endTag && named ? InRaw : Data;
    // Testing script is enough, since the two words differ from their second letter on and both
    // flags cannot be true at length 5 or 6.
    m.raw = m.mode == InRaw ? (m.script ? Script : Style) : NoElement;
    // Clearing what the tag left behind makes the State after "<b>" equal to the one after "<i>".
    m.script = m.style = m.endTag = false;
    m.nameLength = 0;
}

// Decides on one unit after the "<", and on a second one after "</". A "<" that opens nothing, as
// in "a < b", is taken alone as text.
qsizetype Scanner::tagOpen(Machine &m, qsizetype at)
{
    if (at + 1 >= m_text.size()) {
        if (!m_endOfInput)
            return 0;
        add(at, 1, Kind::Text);
        return 1;
    }
    const char16_t next = m_text[at + 1].unicode();
    if (isLetter(next)) {
        add(at, 1, Kind::Tag);
        m.mode = TagName;
        m.endTag = false;
        // Both words are still possible for an empty name. The first letter is not taken here, so
        // that the TagName mode counts it through nameUnit.
        m.script = m.style = true;
        m.nameLength = 0;
        return 1;
    }
    if (next == u'!')
        return markup(m, at);
    if (next == u'?') {
        add(at, 1, Kind::Comment);
        m.mode = BogusComment;
        return 1;
    }
    if (next != u'/') {
        add(at, 1, Kind::Text);
        return 1;
    }
    if (at + 2 >= m_text.size() && !m_endOfInput)
        return 0;
    const char16_t after = at + 2 < m_text.size() ? m_text[at + 2].unicode() : u'\0';
    if (isLetter(after)) {
        add(at, 2, Kind::Tag);
        m.mode = TagName;
        m.endTag = true;
        // An end tag opens no raw text, so its name need not be followed.
        m.script = m.style = false;
        m.nameLength = 0;
        return 2;
    }
    // "</>" is painted as a tag but opens none, so the mode stays Data.
    if (after == u'>') {
        add(at, 3, Kind::Tag);
        return 3;
    }
    add(at, 2, Kind::Comment);
    m.mode = BogusComment;
    return 2;
}

// Both words begin behind the "<!", hence 2 + 2 units for a comment and 2 + 7 for a doctype.
qsizetype Scanner::markup(Machine &m, qsizetype at)
{
    const std::optional<bool> comment = startsWith(m_text, at + 2, u"--");
    if (comment.value_or(false)) {
        add(at, 4, Kind::Comment);
        m.mode = CommentStart;
        return 4;
    }
    const std::optional<bool> doctype = startsWith(m_text, at + 2, u"doctype");
    if (doctype.value_or(false)) {
        add(at, 9, Kind::Doctype);
        m.mode = InDoctype;
        return 9;
    }
    // Waits while either word is undecided, as after "<!-" or "<!do". With "<!x" both are ruled
    // out and the bogus comment begins at once.
    if ((!comment || !doctype) && !m_endOfInput)
        return 0;
    add(at, 2, Kind::Comment);
    m.mode = BogusComment;
    return 2;
}

// Looks no name up: letters or digits closed by ";" count as a reference, so "&amp;" gives 5
// units. With none between, as in "&;" or "&#;", the "&" is text.
qsizetype Scanner::reference(qsizetype at)
{
    qsizetype i = at + 1;
    if (i < m_text.size() && m_text[i] == u'#')
        ++i;
    const qsizetype nameStart = i;
    // The limit of 32 units from the "&" also bounds the wait for more text, so a long run of
    // letters cannot hold the scan back for good.
    while (i < m_text.size() && i - at < 32 &&
           (isLetter(m_text[i].unicode()) || (m_text[i] >= u'0' && m_text[i] <= u'9')))
        ++i;
    if (i >= m_text.size() && !m_endOfInput)
        return 0;
    if (i > nameStart && i < m_text.size() && m_text[i] == u';') {
        add(at, i + 1 - at, Kind::CharacterReference);
        return i + 1 - at;
    }
    add(at, 1, Kind::Text);
    return 1;
}

qsizetype Scanner::rawText(Machine &m, qsizetype at)
{
    if (m_text[at] != u'<') {
        add(at, 1, Kind::RawText);
        return 1;
    }
    const QStringView name(rawName(m.raw));
    const std::optional<bool> slash = startsWith(m_text, at + 1, u"/");
    // Without a slash the name is ruled out rather than undecided, so a plain "<" in a script does
    // not wait.
    const std::optional<bool> named =
        slash.value_or(false) ? startsWith(m_text, at + 2, name) : std::optional<bool>(false);
    const qsizetype after = at + 2 + name.size();
    // A name that matches is not enough: the unit behind it must be there too, since "</script"
    // may go on as "</scripts". At the end of the input the "<" is raw text.
    if (!slash || !named || (*named && after >= m_text.size())) {
        if (!m_endOfInput)
            return 0;
        add(at, 1, Kind::RawText);
        return 1;
    }
    if (!*named ||
        !(isSpace(m_text[after].unicode()) || m_text[after] == u'/' || m_text[after] == u'>')) {
        add(at, 1, Kind::RawText);
        return 1;
    }
    // "</script" is 8 units; the space, "/" or ">" behind it is left to the next step.
    add(at, after - at, Kind::Tag);
    m.mode = BeforeAttributeName;
    m.raw = NoElement;
    // Makes endOfTag return to Data at the ">" instead of entering raw text.
    m.endTag = true;
    m.script = m.style = false;
    m.nameLength = 0;
    return after - at;
}

qsizetype Scanner::step(Machine &m, qsizetype at)
{
    const char16_t c = m_text[at].unicode();
    switch (m.mode) {
    case Data:
        if (c == u'<')
            return tagOpen(m, at);
        if (c == u'&')
            return reference(at);
        add(at, 1, Kind::Text);
        return 1;
    case TagName:
        if (isSpace(c)) {
            m.mode = BeforeAttributeName;
        } else if (c == u'/') {
            m.mode = BeforeAttributeName;
        } else if (c == u'>') {
            add(at, 1, Kind::Tag);
            endOfTag(m);
            return 1;
        } else {
            nameUnit(m, c);
        }
        add(at, 1, Kind::Tag);
        return 1;
    case BeforeAttributeName:
    case AfterAttributeName:
        if (c == u'>') {
            add(at, 1, Kind::Tag);
            endOfTag(m);
            return 1;
        }
        if (isSpace(c) || c == u'/') {
            add(at, 1, Kind::Tag);
            return 1;
        }
        // What sets the two modes apart: after a name, as in "a =b", the "=" leads to the value,
        // and before one it begins a name.
        if (c == u'=' && m.mode == AfterAttributeName) {
            add(at, 1, Kind::Tag);
            m.mode = BeforeAttributeValue;
            return 1;
        }
        m.mode = AttributeName;
        add(at, 1, Kind::AttributeName);
        return 1;
    case AttributeName:
        if (isSpace(c) || c == u'/' || c == u'>') {
            m.mode = AfterAttributeName;
            // Read again in the new mode, which takes a space, "/" or ">" directly, so this goes
            // one call deep.
            return step(m, at);
        }
        if (c == u'=') {
            add(at, 1, Kind::Tag);
            m.mode = BeforeAttributeValue;
            return 1;
        }
        add(at, 1, Kind::AttributeName);
        return 1;
    case BeforeAttributeValue:
        if (isSpace(c)) {
            add(at, 1, Kind::Tag);
            return 1;
        }
        if (c == u'>') {
            add(at, 1, Kind::Tag);
            endOfTag(m);
            return 1;
        }
        // The opening quote counts as part of the value. Any other unit, "/" included, already
        // begins an unquoted one.
        m.mode = c == u'"' ? DoubleQuoted : c == u'\'' ? SingleQuoted : Unquoted;
        add(at, 1, Kind::AttributeValue);
        return 1;
    case DoubleQuoted:
    case SingleQuoted:
        if (c == (m.mode == DoubleQuoted ? u'"' : u'\''))
            m.mode = BeforeAttributeName;
        add(at, 1, Kind::AttributeValue);
        return 1;
    case Unquoted:
        // "/" is not tested here, so it stays in the value of href=/a/b.
        if (isSpace(c) || c == u'>') {
            m.mode = BeforeAttributeName;
            return step(m, at);
        }
        add(at, 1, Kind::AttributeValue);
        return 1;
    case CommentStart:
    case CommentStartDash:
    case InComment:
    case CommentEndDash:
    case CommentEnd:
        add(at, 1, Kind::Comment);
        // ">" closes right after "<!--", after "<!---" and after "--". Within a comment "-->" goes
        // from InComment through CommentEndDash and CommentEnd to Data, and further dashes stay in
        // CommentEnd.
        if (c == u'>' && m.mode != InComment && m.mode != CommentEndDash)
            m.mode = Data;
        else if (c == u'-')
            m.mode = m.mode == CommentStart ? CommentStartDash
                     : m.mode == InComment  ? CommentEndDash
                                            : CommentEnd;
        else
            m.mode = InComment;
        return 1;
    case InDoctype:
        add(at, 1, Kind::Doctype);
        if (c == u'>')
            m.mode = Data;
        return 1;
    case BogusComment:
        add(at, 1, Kind::Comment);
        if (c == u'>')
            m.mode = Data;
        return 1;
    case InRaw:
        return rawText(m, at);
    }
    return 1;
}
} // namespace

State startState(Start start, QStringView lastStartTag)
{
    Machine m;
    if (start == Start::Rawtext || start == Start::ScriptData) {
        // The name decides which end tag closes the raw text: "style" in any case gives Style,
        // other names Script.
        const bool style = lastStartTag.compare(u"style", Qt::CaseInsensitive) == 0;
        m.mode = InRaw;
        m.raw = style ? Style : Script;
    }
    return m.state();
}

Scanned scan(State state, QStringView text, qsizetype from, qsizetype to, bool endOfInput,
             std::vector<Span> *spans)
{
    Machine m = Machine::from(state);
    Scanner scanner(text, endOfInput, spans);
    qsizetype at = from;
    while (at < to && at < text.size()) {
        // The step works on a copy, so a step that takes nothing leaves the state that belongs to
        // `at`.
        Machine next = m;
        // May go beyond `to`: with "<!--" and `to` at 1, the scan ends at 4.
        const qsizetype taken = scanner.step(next, at);
        if (taken == 0)
            break;
        m = next;
        at += taken;
    }
    return Scanned{m.state(), at};
}

} // namespace html
