#pragma once

#include "htmlentities.h"
#include "htmltokenizer.h"

#include <bit>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The tokenizer's one state machine, shared by the colouring scan and the
// token list. It tells a sink which kind each unit is (paint) and what the
// tokens hold (the rest); each sink leaves out what it does not need.
//
// Look-aheads (a tag's name, "<!--", "DOCTYPE", "[CDATA[", "PUBLIC",
// "SYSTEM", a character reference, an end tag's name in raw text) are read
// in one go from where they begin, so no state is ever held in the middle of
// one: any state can be kept at a line start and packed into 64 bits.
namespace html::machine
{

// The elements whose tags change how what follows is tokenized.
enum class Element : quint8 {
    None,
    Title,
    Textarea,
    Style,
    Xmp,
    Iframe,
    Noembed,
    Noframes,
    Noscript,
    Script,
    Plaintext,
    Svg,
    Math,
};

Element elementNamed(QStringView name);

enum class Tk : quint8 {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    CdataSection,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDouble,
    AttributeValueSingle,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicId,
    DoctypePublicIdDouble,
    DoctypePublicIdSingle,
    AfterDoctypePublicId,
    BetweenDoctypePublicAndSystemIds,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemId,
    DoctypeSystemIdDouble,
    DoctypeSystemIdSingle,
    AfterDoctypeSystemId,
    BogusDoctype,
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThan,
    ScriptDataDoubleEscapeEnd,
};

// Where a token's text goes. Characters keep U+0000 (the data and CDATA
// states do); every other field takes U+FFFD for it. Names are lowercased.
enum class Field : quint8 {
    Characters,
    RawCharacters,
    TagName,
    AttributeName,
    AttributeValue,
    Comment,
    DoctypeName,
    PublicId,
    SystemId,
};

enum class TokenType : quint8 { StartTag, EndTag, Comment, Doctype };

// Whether start tags switch the state as the tree builder would.
enum class Switching : quint8 { TokenizerAlone, AsTreeBuilder };

// The unpacked state. Bits: 0-5 the state, 6 the current tag is an end tag,
// 8-11 the current tag's element, 12-15 the appropriate end tag's element,
// 16-18 how much of "script" the double-escape buffer holds (7: not it),
// 20-23 the depth of open svg and math elements.
struct Fields {
    Tk tk = Tk::Data;
    bool endTag = false;
    Element tag = Element::None;
    Element appropriate = Element::None;
    quint8 match = 0;
    quint8 depth = 0;
};

static_assert(int(Tk::ScriptDataDoubleEscapeEnd) < 64, "the state has six bits");
static_assert(int(Element::Math) < 16, "an element has four bits");

constexpr quint8 scriptMismatch = 7;
constexpr quint8 deepest = 15;

inline bool inTag(Tk tk)
{
    return tk >= Tk::BeforeAttributeName && tk <= Tk::SelfClosingStartTag;
}

inline bool inComment(Tk tk)
{
    return tk >= Tk::BogusComment && tk <= Tk::CommentEndBang;
}

inline bool inDoctype(Tk tk)
{
    return tk >= Tk::Doctype && tk <= Tk::BogusDoctype;
}

inline bool inRawText(Tk tk)
{
    return tk == Tk::Rcdata || tk == Tk::Rawtext || tk == Tk::ScriptData ||
           tk >= Tk::ScriptDataEscapeStart;
}

// Only what the state uses is kept, so that states that tokenize alike
// compare equal.
inline State pack(const Fields &f)
{
    quint64 bits = quint64(f.tk) | quint64(f.depth) << 20;
    if (inTag(f.tk))
        bits |= quint64(f.endTag) << 6 | quint64(f.tag) << 8;
    if (inRawText(f.tk))
        bits |= quint64(f.appropriate) << 12;
    if (f.tk == Tk::ScriptDataDoubleEscapeStart || f.tk == Tk::ScriptDataDoubleEscapeEnd)
        bits |= quint64(f.match) << 16;
    return State{bits};
}

inline Element elementOf(quint64 bits)
{
    return bits <= quint64(Element::Math) ? Element(bits) : Element::None;
}

inline Fields unpack(State state)
{
    Fields f;
    const quint64 tk = state.bits & 0x3f;
    f.tk = tk <= quint64(Tk::ScriptDataDoubleEscapeEnd) ? Tk(tk) : Tk::Data;
    f.endTag = (state.bits >> 6) & 1;
    f.tag = elementOf((state.bits >> 8) & 0xf);
    f.appropriate = elementOf((state.bits >> 12) & 0xf);
    f.match = quint8((state.bits >> 16) & 0x7);
    f.depth = quint8((state.bits >> 20) & 0xf);
    return f;
}

inline bool isSpace(int c)
{
    // A CR is a line feed after the input's line breaks are made LF.
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

// Sets of units below 64 as masks, for loops that test each unit against a few.
constexpr quint64 unitMask(std::initializer_list<int> units)
{
    quint64 mask = 0;
    for (const int unit : units)
        mask |= quint64(1) << unit;
    return mask;
}

constexpr quint64 spaceUnits = unitMask({' ', '\n', '\t', '\f', '\r'});

inline bool inSet(char16_t c, quint64 mask)
{
    return c < 64 && (mask >> c) & 1;
}

// The first of [i, to) that is `a` or `b`, or `to`: most units of a text
// are neither, so eight are compared at a time where the processor can.
inline qsizetype findEither(const char16_t *p, qsizetype i, qsizetype to, char16_t a, char16_t b)
{
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(short(a));
    const __m128i wantB = _mm_set1_epi16(short(b));
    for (; i + 8 <= to; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB)));
        if (found != 0)
            return i + std::countr_zero(unsigned(found)) / 2;
    }
#endif
    while (i < to && p[i] != a && p[i] != b)
        ++i;
    return i;
}

inline bool isAlpha(int c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

inline bool isAlnum(int c)
{
    return isAlpha(c) || isDigit(c);
}

inline bool isHexDigit(int c)
{
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
}

// What a numeric character reference stands for.
char32_t numericReference(char32_t number);

template <class Sink> class Machine
{
public:
    Machine(State state, QStringView text, bool endOfInput, Switching switching, Sink &sink)
        : f(unpack(state)), p(text.utf16()), n(text.size()), endOfInput(endOfInput),
          switching(switching), sink(sink)
    {
    }

    Scanned run(qsizetype from, qsizetype to)
    {
        pos = from;
        limit = to;
        while (pos < to) {
            // Text and tags take turns most of the time: a branch that is
            // nearly always right, before the jump on the state.
            const bool stepped = statesOnly && f.tk == Tk::Data ? textState(p[pos], to) : step(to);
            if (!stepped)
                return {pack(f), pos};
        }
        if (endOfInput && pos >= n)
            finish();
        return {pack(f), pos};
    }

private:
    static constexpr int eof = -1;
    static constexpr int more = -2;
    // A sink that keeps neither kinds nor tokens lets the scan skip what
    // cannot change the state.
    static constexpr bool statesOnly = requires { requires Sink::statesOnly; };

    Fields f;
    const char16_t *p;
    qsizetype n;
    bool endOfInput;
    Switching switching;
    Sink &sink;
    qsizetype pos = 0;
    qsizetype limit = 0; // the end of the run

    int at(qsizetype i) const
    {
        if (i < n)
            return p[i];
        return endOfInput ? eof : more;
    }

    QStringView slice(qsizetype a, qsizetype b) const { return QStringView(p + a, b - a); }

    // Consumes `count` units of `kind`.
    void take(qsizetype count, Kind kind)
    {
        sink.paint(pos, pos + count, kind);
        pos += count;
    }

    void takeInto(qsizetype count, Kind kind, Field field)
    {
        sink.append(field, slice(pos, pos + count));
        take(count, kind);
    }

    // Units up to `to` that are none of `a`, `b`.
    qsizetype runUntil(qsizetype to, char16_t a, char16_t b) const
    {
        return findEither(p, pos, to, a, b) - pos;
    }

    bool step(qsizetype to)
    {
        const int c = p[pos];
        switch (f.tk) {
        case Tk::Data:
        case Tk::Rcdata:
        case Tk::Rawtext:
        case Tk::ScriptData:
        case Tk::Plaintext:
        case Tk::CdataSection:
            return textState(c, to);
        case Tk::BeforeAttributeName:
        case Tk::AttributeName:
        case Tk::AfterAttributeName:
        case Tk::BeforeAttributeValue:
        case Tk::AttributeValueDouble:
        case Tk::AttributeValueSingle:
        case Tk::AttributeValueUnquoted:
        case Tk::AfterAttributeValueQuoted:
        case Tk::SelfClosingStartTag:
            return tagState(c, to);
        case Tk::BogusComment:
        case Tk::CommentStart:
        case Tk::CommentStartDash:
        case Tk::Comment:
        case Tk::CommentLessThan:
        case Tk::CommentLessThanBang:
        case Tk::CommentLessThanBangDash:
        case Tk::CommentLessThanBangDashDash:
        case Tk::CommentEndDash:
        case Tk::CommentEnd:
        case Tk::CommentEndBang:
            return commentState(c, to);
        case Tk::Doctype:
        case Tk::BeforeDoctypeName:
        case Tk::DoctypeName:
        case Tk::AfterDoctypeName:
        case Tk::AfterDoctypePublicKeyword:
        case Tk::BeforeDoctypePublicId:
        case Tk::DoctypePublicIdDouble:
        case Tk::DoctypePublicIdSingle:
        case Tk::AfterDoctypePublicId:
        case Tk::BetweenDoctypePublicAndSystemIds:
        case Tk::AfterDoctypeSystemKeyword:
        case Tk::BeforeDoctypeSystemId:
        case Tk::DoctypeSystemIdDouble:
        case Tk::DoctypeSystemIdSingle:
        case Tk::AfterDoctypeSystemId:
        case Tk::BogusDoctype:
            return doctypeState(c, to);
        case Tk::ScriptDataEscapeStart:
        case Tk::ScriptDataEscapeStartDash:
        case Tk::ScriptDataEscaped:
        case Tk::ScriptDataEscapedDash:
        case Tk::ScriptDataEscapedDashDash:
        case Tk::ScriptDataDoubleEscapeStart:
        case Tk::ScriptDataDoubleEscaped:
        case Tk::ScriptDataDoubleEscapedDash:
        case Tk::ScriptDataDoubleEscapedDashDash:
        case Tk::ScriptDataDoubleEscapedLessThan:
        case Tk::ScriptDataDoubleEscapeEnd:
            return scriptState(c, to);
        }
        return true;
    }

    bool textState(int c, qsizetype to);
    bool tagState(int c, qsizetype to);
    bool tagStatesOnly(qsizetype to);
    // Where a character reference at `i` ends at the latest, when that is
    // before `to`; -1 otherwise.
    qsizetype referenceBefore(qsizetype i, qsizetype to) const;
    bool commentState(int c, qsizetype to);
    bool doctypeState(int c, qsizetype to);
    bool scriptState(int c, qsizetype to);

    // Look-aheads and the steps they share, each with its states.
    bool tagOpen();
    bool endTagOpen();
    bool tagName(qsizetype start, bool end);
    bool matches(qsizetype start, const char *word, bool ignoreCase, bool *needMore) const;
    bool markupDeclaration();
    bool doctypeKeyword();
    bool doctypeIdentifierStart(int c, bool isPublic);
    bool endTag(Kind textKind);
    bool scriptLessThan();
    bool escapedLessThan();
    bool cdataBracket();
    bool reference(Kind textKind, Field field, bool inAttribute);

    bool numericReference(Kind textKind, Field field);

    void emitToken()
    {
        sink.emitToken();
        f.tk = Tk::Data;
    }

    void emitTag(bool selfClosing)
    {
        sink.emitToken();
        Tk next = Tk::Data;
        if (switching == Switching::AsTreeBuilder) {
            const bool foreign = f.tag == Element::Svg || f.tag == Element::Math;
            if (f.endTag) {
                if (foreign && f.depth > 0)
                    --f.depth;
            } else if (f.depth > 0) {
                if (foreign && !selfClosing && f.depth < deepest)
                    ++f.depth;
            } else {
                switch (f.tag) {
                case Element::Title:
                case Element::Textarea:
                    next = Tk::Rcdata;
                    break;
                case Element::Style:
                case Element::Xmp:
                case Element::Iframe:
                case Element::Noembed:
                case Element::Noframes:
                case Element::Noscript:
                    next = Tk::Rawtext;
                    break;
                case Element::Script:
                    next = Tk::ScriptData;
                    break;
                case Element::Plaintext:
                    next = Tk::Plaintext;
                    break;
                case Element::Svg:
                case Element::Math:
                    f.depth = selfClosing ? 0 : 1;
                    break;
                case Element::None:
                    break;
                }
            }
        }
        f.appropriate = next == Tk::Data ? Element::None : f.tag;
        f.tk = next;
        f.endTag = false;
        f.tag = Element::None;
    }

    // The end of the input: comments and doctypes still open are emitted,
    // a tag still open is dropped.
    void finish()
    {
        if (inComment(f.tk)) {
            sink.emitToken();
        } else if (inDoctype(f.tk)) {
            if (f.tk != Tk::BogusDoctype)
                sink.forceQuirks();
            sink.emitToken();
        }
    }
};

} // namespace html::machine

#include "htmlcommentstates.h"
#include "htmldoctypestates.h"
#include "htmlscriptstates.h"
#include "htmltagstates.h"
#include "htmltextstates.h"
