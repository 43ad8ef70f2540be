#pragma once

#include "htmlentities.h"
#include "htmltokenizer.h"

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
        while (pos < to) {
            if (!step(to))
                return {pack(f), pos};
        }
        if (endOfInput && pos >= n)
            finish();
        return {pack(f), pos};
    }

private:
    static constexpr int eof = -1;
    static constexpr int more = -2;

    Fields f;
    const char16_t *p;
    qsizetype n;
    bool endOfInput;
    Switching switching;
    Sink &sink;
    qsizetype pos = 0;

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
        qsizetype i = pos;
        while (i < to && p[i] != a && p[i] != b)
            ++i;
        return i - pos;
    }

    bool step(qsizetype to)
    {
        const int c = p[pos];
        switch (f.tk) {
        case Tk::Data:
            if (const qsizetype run = runUntil(to, '<', '&')) {
                takeInto(run, Kind::Text, Field::Characters);
                return true;
            }
            return c == '&' ? reference(Kind::Text, Field::Characters, false) : tagOpen();
        case Tk::Rcdata:
            if (const qsizetype run = runUntil(to, '<', '&')) {
                takeInto(run, Kind::Text, Field::RawCharacters);
                return true;
            }
            if (c == '&')
                return reference(Kind::Text, Field::RawCharacters, false);
            return endTag(Kind::Text);
        case Tk::Rawtext:
            if (const qsizetype run = runUntil(to, '<', '<')) {
                takeInto(run, Kind::RawText, Field::RawCharacters);
                return true;
            }
            return endTag(Kind::RawText);
        case Tk::ScriptData:
            if (const qsizetype run = runUntil(to, '<', '<')) {
                takeInto(run, Kind::RawText, Field::RawCharacters);
                return true;
            }
            return scriptLessThan();
        case Tk::Plaintext:
            takeInto(to - pos, Kind::RawText, Field::RawCharacters);
            return true;
        case Tk::CdataSection:
            if (const qsizetype run = runUntil(to, ']', ']')) {
                takeInto(run, Kind::Text, Field::Characters);
                return true;
            }
            return cdataBracket();

        case Tk::BeforeAttributeName:
            if (isSpace(c)) {
                take(1, Kind::Tag);
            } else if (c == '/' || c == '>') {
                f.tk = Tk::AfterAttributeName;
            } else if (c == '=') {
                sink.beginAttribute();
                takeInto(1, Kind::AttributeName, Field::AttributeName);
                f.tk = Tk::AttributeName;
            } else {
                sink.beginAttribute();
                f.tk = Tk::AttributeName;
            }
            return true;
        case Tk::AttributeName: {
            qsizetype i = pos;
            while (i < to && !isSpace(p[i]) && p[i] != '/' && p[i] != '>' && p[i] != '=')
                ++i;
            if (i > pos) {
                takeInto(i - pos, Kind::AttributeName, Field::AttributeName);
            } else if (c == '=') {
                take(1, Kind::Tag);
                f.tk = Tk::BeforeAttributeValue;
            } else {
                f.tk = Tk::AfterAttributeName;
            }
            return true;
        }
        case Tk::AfterAttributeName:
            if (isSpace(c)) {
                take(1, Kind::Tag);
            } else if (c == '/') {
                take(1, Kind::Tag);
                f.tk = Tk::SelfClosingStartTag;
            } else if (c == '=') {
                take(1, Kind::Tag);
                f.tk = Tk::BeforeAttributeValue;
            } else if (c == '>') {
                take(1, Kind::Tag);
                emitTag(false);
            } else {
                sink.beginAttribute();
                f.tk = Tk::AttributeName;
            }
            return true;
        case Tk::BeforeAttributeValue:
            if (isSpace(c)) {
                take(1, Kind::Tag);
            } else if (c == '"') {
                take(1, Kind::AttributeValue);
                f.tk = Tk::AttributeValueDouble;
            } else if (c == '\'') {
                take(1, Kind::AttributeValue);
                f.tk = Tk::AttributeValueSingle;
            } else if (c == '>') {
                take(1, Kind::Tag);
                emitTag(false);
            } else {
                f.tk = Tk::AttributeValueUnquoted;
            }
            return true;
        case Tk::AttributeValueDouble:
        case Tk::AttributeValueSingle: {
            const char16_t quote = f.tk == Tk::AttributeValueDouble ? '"' : '\'';
            if (const qsizetype run = runUntil(to, quote, '&')) {
                takeInto(run, Kind::AttributeValue, Field::AttributeValue);
                return true;
            }
            if (c == '&')
                return reference(Kind::AttributeValue, Field::AttributeValue, true);
            take(1, Kind::AttributeValue);
            f.tk = Tk::AfterAttributeValueQuoted;
            return true;
        }
        case Tk::AttributeValueUnquoted: {
            qsizetype i = pos;
            while (i < to && !isSpace(p[i]) && p[i] != '&' && p[i] != '>')
                ++i;
            if (i > pos) {
                takeInto(i - pos, Kind::AttributeValue, Field::AttributeValue);
            } else if (c == '&') {
                return reference(Kind::AttributeValue, Field::AttributeValue, true);
            } else if (c == '>') {
                take(1, Kind::Tag);
                emitTag(false);
            } else {
                take(1, Kind::Tag);
                f.tk = Tk::BeforeAttributeName;
            }
            return true;
        }
        case Tk::AfterAttributeValueQuoted:
            if (isSpace(c)) {
                take(1, Kind::Tag);
                f.tk = Tk::BeforeAttributeName;
            } else if (c == '/') {
                take(1, Kind::Tag);
                f.tk = Tk::SelfClosingStartTag;
            } else if (c == '>') {
                take(1, Kind::Tag);
                emitTag(false);
            } else {
                f.tk = Tk::BeforeAttributeName;
            }
            return true;
        case Tk::SelfClosingStartTag:
            if (c == '>') {
                take(1, Kind::Tag);
                sink.selfClosing();
                emitTag(true);
            } else {
                f.tk = Tk::BeforeAttributeName;
            }
            return true;

        case Tk::BogusComment:
            if (const qsizetype run = runUntil(to, '>', '>')) {
                takeInto(run, Kind::Comment, Field::Comment);
                return true;
            }
            take(1, Kind::Comment);
            emitToken();
            return true;
        case Tk::CommentStart:
            if (c == '-') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentStartDash;
            } else if (c == '>') {
                take(1, Kind::Comment);
                emitToken();
            } else {
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::CommentStartDash:
            if (c == '-') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentEnd;
            } else if (c == '>') {
                take(1, Kind::Comment);
                emitToken();
            } else {
                sink.append(Field::Comment, u"-");
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::Comment:
            if (const qsizetype run = runUntil(to, '<', '-')) {
                takeInto(run, Kind::Comment, Field::Comment);
            } else if (c == '<') {
                takeInto(1, Kind::Comment, Field::Comment);
                f.tk = Tk::CommentLessThan;
            } else {
                take(1, Kind::Comment);
                f.tk = Tk::CommentEndDash;
            }
            return true;
        case Tk::CommentLessThan:
            if (c == '!') {
                takeInto(1, Kind::Comment, Field::Comment);
                f.tk = Tk::CommentLessThanBang;
            } else if (c == '<') {
                takeInto(1, Kind::Comment, Field::Comment);
            } else {
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::CommentLessThanBang:
            if (c == '-') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentLessThanBangDash;
            } else {
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::CommentLessThanBangDash:
            if (c == '-') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentLessThanBangDashDash;
            } else {
                f.tk = Tk::CommentEndDash;
            }
            return true;
        case Tk::CommentLessThanBangDashDash:
            f.tk = Tk::CommentEnd;
            return true;
        case Tk::CommentEndDash:
            if (c == '-') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentEnd;
            } else {
                sink.append(Field::Comment, u"-");
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::CommentEnd:
            if (c == '>') {
                take(1, Kind::Comment);
                emitToken();
            } else if (c == '!') {
                take(1, Kind::Comment);
                f.tk = Tk::CommentEndBang;
            } else if (c == '-') {
                takeInto(1, Kind::Comment, Field::Comment);
            } else {
                sink.append(Field::Comment, u"--");
                f.tk = Tk::Comment;
            }
            return true;
        case Tk::CommentEndBang:
            if (c == '-') {
                sink.append(Field::Comment, u"--!");
                take(1, Kind::Comment);
                f.tk = Tk::CommentEndDash;
            } else if (c == '>') {
                take(1, Kind::Comment);
                emitToken();
            } else {
                sink.append(Field::Comment, u"--!");
                f.tk = Tk::Comment;
            }
            return true;

        case Tk::Doctype:
            if (isSpace(c))
                take(1, Kind::Doctype);
            f.tk = Tk::BeforeDoctypeName;
            return true;
        case Tk::BeforeDoctypeName:
            if (isSpace(c)) {
                take(1, Kind::Doctype);
            } else if (c == '>') {
                take(1, Kind::Doctype);
                sink.forceQuirks();
                emitToken();
            } else {
                sink.beginDoctypeName();
                f.tk = Tk::DoctypeName;
            }
            return true;
        case Tk::DoctypeName: {
            qsizetype i = pos;
            while (i < to && !isSpace(p[i]) && p[i] != '>')
                ++i;
            if (i > pos) {
                takeInto(i - pos, Kind::Doctype, Field::DoctypeName);
            } else {
                take(1, Kind::Doctype);
                if (c == '>')
                    emitToken();
                else
                    f.tk = Tk::AfterDoctypeName;
            }
            return true;
        }
        case Tk::AfterDoctypeName:
            if (isSpace(c)) {
                take(1, Kind::Doctype);
            } else if (c == '>') {
                take(1, Kind::Doctype);
                emitToken();
            } else {
                return doctypeKeyword();
            }
            return true;
        case Tk::AfterDoctypePublicKeyword:
        case Tk::AfterDoctypeSystemKeyword: {
            const bool isPublic = f.tk == Tk::AfterDoctypePublicKeyword;
            if (isSpace(c)) {
                take(1, Kind::Doctype);
                f.tk = isPublic ? Tk::BeforeDoctypePublicId : Tk::BeforeDoctypeSystemId;
                return true;
            }
            return doctypeIdentifierStart(c, isPublic);
        }
        case Tk::BeforeDoctypePublicId:
        case Tk::BeforeDoctypeSystemId:
            if (isSpace(c)) {
                take(1, Kind::Doctype);
                return true;
            }
            return doctypeIdentifierStart(c, f.tk == Tk::BeforeDoctypePublicId);
        case Tk::DoctypePublicIdDouble:
        case Tk::DoctypePublicIdSingle:
        case Tk::DoctypeSystemIdDouble:
        case Tk::DoctypeSystemIdSingle: {
            const bool isPublic =
                f.tk == Tk::DoctypePublicIdDouble || f.tk == Tk::DoctypePublicIdSingle;
            const char16_t quote =
                f.tk == Tk::DoctypePublicIdDouble || f.tk == Tk::DoctypeSystemIdDouble ? '"' : '\'';
            if (const qsizetype run = runUntil(to, quote, '>')) {
                takeInto(run, Kind::Doctype, isPublic ? Field::PublicId : Field::SystemId);
                return true;
            }
            take(1, Kind::Doctype);
            if (c == '>') {
                sink.forceQuirks();
                emitToken();
            } else {
                f.tk = isPublic ? Tk::AfterDoctypePublicId : Tk::AfterDoctypeSystemId;
            }
            return true;
        }
        case Tk::AfterDoctypePublicId:
        case Tk::BetweenDoctypePublicAndSystemIds:
            if (isSpace(c)) {
                take(1, Kind::Doctype);
                f.tk = Tk::BetweenDoctypePublicAndSystemIds;
            } else if (c == '>') {
                take(1, Kind::Doctype);
                emitToken();
            } else if (c == '"' || c == '\'') {
                sink.beginSystemId();
                take(1, Kind::Doctype);
                f.tk = c == '"' ? Tk::DoctypeSystemIdDouble : Tk::DoctypeSystemIdSingle;
            } else {
                sink.forceQuirks();
                f.tk = Tk::BogusDoctype;
            }
            return true;
        case Tk::AfterDoctypeSystemId:
            if (isSpace(c)) {
                take(1, Kind::Doctype);
            } else if (c == '>') {
                take(1, Kind::Doctype);
                emitToken();
            } else {
                f.tk = Tk::BogusDoctype;
            }
            return true;
        case Tk::BogusDoctype:
            if (const qsizetype run = runUntil(to, '>', '>')) {
                take(run, Kind::Doctype);
                return true;
            }
            take(1, Kind::Doctype);
            emitToken();
            return true;

        case Tk::ScriptDataEscapeStart:
        case Tk::ScriptDataEscapeStartDash:
            if (c == '-') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = f.tk == Tk::ScriptDataEscapeStart ? Tk::ScriptDataEscapeStartDash
                                                         : Tk::ScriptDataEscapedDashDash;
            } else {
                f.tk = Tk::ScriptData;
            }
            return true;
        case Tk::ScriptDataEscaped:
            if (const qsizetype run = runUntil(to, '-', '<')) {
                takeInto(run, Kind::RawText, Field::RawCharacters);
                return true;
            }
            if (c == '<')
                return escapedLessThan();
            takeInto(1, Kind::RawText, Field::RawCharacters);
            f.tk = Tk::ScriptDataEscapedDash;
            return true;
        case Tk::ScriptDataEscapedDash:
        case Tk::ScriptDataEscapedDashDash:
            if (c == '-') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = Tk::ScriptDataEscapedDashDash;
            } else if (c == '<') {
                return escapedLessThan();
            } else if (c == '>' && f.tk == Tk::ScriptDataEscapedDashDash) {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = Tk::ScriptData;
            } else {
                f.tk = Tk::ScriptDataEscaped;
            }
            return true;
        case Tk::ScriptDataDoubleEscapeStart:
        case Tk::ScriptDataDoubleEscapeEnd: {
            const bool starting = f.tk == Tk::ScriptDataDoubleEscapeStart;
            if (isSpace(c) || c == '/' || c == '>') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                const bool script = f.match == 6;
                f.tk = script == starting ? Tk::ScriptDataDoubleEscaped : Tk::ScriptDataEscaped;
            } else if (isAlpha(c)) {
                f.match =
                    f.match < 6 && lower(c) == "script"[f.match] ? f.match + 1 : scriptMismatch;
                takeInto(1, Kind::RawText, Field::RawCharacters);
            } else {
                f.tk = starting ? Tk::ScriptDataEscaped : Tk::ScriptDataDoubleEscaped;
            }
            return true;
        }
        case Tk::ScriptDataDoubleEscaped:
            if (const qsizetype run = runUntil(to, '-', '<')) {
                takeInto(run, Kind::RawText, Field::RawCharacters);
                return true;
            }
            takeInto(1, Kind::RawText, Field::RawCharacters);
            f.tk = c == '-' ? Tk::ScriptDataDoubleEscapedDash : Tk::ScriptDataDoubleEscapedLessThan;
            return true;
        case Tk::ScriptDataDoubleEscapedDash:
        case Tk::ScriptDataDoubleEscapedDashDash:
            if (c == '-') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = Tk::ScriptDataDoubleEscapedDashDash;
            } else if (c == '<') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = Tk::ScriptDataDoubleEscapedLessThan;
            } else if (c == '>' && f.tk == Tk::ScriptDataDoubleEscapedDashDash) {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.tk = Tk::ScriptData;
            } else {
                f.tk = Tk::ScriptDataDoubleEscaped;
            }
            return true;
        case Tk::ScriptDataDoubleEscapedLessThan:
            if (c == '/') {
                takeInto(1, Kind::RawText, Field::RawCharacters);
                f.match = 0;
                f.tk = Tk::ScriptDataDoubleEscapeEnd;
            } else {
                f.tk = Tk::ScriptDataDoubleEscaped;
            }
            return true;
        }
        return true;
    }

    // "<" in the data state.
    bool tagOpen()
    {
        const int c = at(pos + 1);
        if (c == more)
            return false;
        if (c == '!')
            return markupDeclaration();
        if (c == '/')
            return endTagOpen();
        if (isAlpha(c))
            return tagName(pos + 1, false);
        if (c == '?') {
            sink.begin(TokenType::Comment);
            take(1, Kind::Comment);
            f.tk = Tk::BogusComment;
            return true;
        }
        takeInto(1, Kind::Text, Field::Characters);
        return true;
    }

    bool endTagOpen()
    {
        const int c = at(pos + 2);
        if (c == more)
            return false;
        if (isAlpha(c))
            return tagName(pos + 2, true);
        if (c == '>') {
            // Nothing at all to a browser, though still markup.
            take(3, Kind::Tag);
        } else if (c == eof) {
            takeInto(2, Kind::Text, Field::Characters);
        } else {
            sink.begin(TokenType::Comment);
            take(2, Kind::Comment);
            f.tk = Tk::BogusComment;
        }
        return true;
    }

    // The name ends at a space, "/" or ">", all of which the state before
    // an attribute's name takes as the tag name's own state would.
    bool tagName(qsizetype start, bool end)
    {
        qsizetype i = start;
        while (i < n && !isSpace(p[i]) && p[i] != '/' && p[i] != '>')
            ++i;
        if (i >= n && !endOfInput)
            return false;
        sink.begin(end ? TokenType::EndTag : TokenType::StartTag);
        sink.append(Field::TagName, slice(start, i));
        f.endTag = end;
        f.tag = elementNamed(slice(start, i));
        take(i - pos, Kind::Tag);
        f.tk = Tk::BeforeAttributeName;
        return true;
    }

    bool matches(qsizetype start, const char *word, bool ignoreCase, bool *needMore) const
    {
        for (qsizetype k = 0; word[k] != 0; ++k) {
            const int c = at(start + k);
            if (c == more) {
                *needMore = true;
                return false;
            }
            if ((ignoreCase ? lower(c) : c) != word[k])
                return false;
        }
        return true;
    }

    // "<!".
    bool markupDeclaration()
    {
        const qsizetype start = pos + 2;
        bool needMore = false;
        if (matches(start, "--", false, &needMore)) {
            sink.begin(TokenType::Comment);
            take(4, Kind::Comment);
            f.tk = Tk::CommentStart;
            return true;
        }
        if (!needMore && matches(start, "doctype", true, &needMore)) {
            sink.begin(TokenType::Doctype);
            take(9, Kind::Doctype);
            f.tk = Tk::Doctype;
            return true;
        }
        if (!needMore && matches(start, "[CDATA[", false, &needMore)) {
            if (f.depth > 0) {
                take(9, Kind::Tag);
                f.tk = Tk::CdataSection;
            } else {
                sink.begin(TokenType::Comment);
                sink.append(Field::Comment, u"[CDATA[");
                take(9, Kind::Comment);
                f.tk = Tk::BogusComment;
            }
            return true;
        }
        if (needMore)
            return false;
        sink.begin(TokenType::Comment);
        take(2, Kind::Comment);
        f.tk = Tk::BogusComment;
        return true;
    }

    bool doctypeKeyword()
    {
        bool needMore = false;
        const bool isPublic = matches(pos, "public", true, &needMore);
        if (!isPublic && !needMore && matches(pos, "system", true, &needMore)) {
            take(6, Kind::Doctype);
            f.tk = Tk::AfterDoctypeSystemKeyword;
            return true;
        }
        if (needMore)
            return false;
        if (isPublic) {
            take(6, Kind::Doctype);
            f.tk = Tk::AfterDoctypePublicKeyword;
        } else {
            sink.forceQuirks();
            f.tk = Tk::BogusDoctype;
        }
        return true;
    }

    // After "PUBLIC" or "SYSTEM", or the spaces after either.
    bool doctypeIdentifierStart(int c, bool isPublic)
    {
        if (c == '"' || c == '\'') {
            if (isPublic)
                sink.beginPublicId();
            else
                sink.beginSystemId();
            take(1, Kind::Doctype);
            if (isPublic)
                f.tk = c == '"' ? Tk::DoctypePublicIdDouble : Tk::DoctypePublicIdSingle;
            else
                f.tk = c == '"' ? Tk::DoctypeSystemIdDouble : Tk::DoctypeSystemIdSingle;
        } else if (c == '>') {
            take(1, Kind::Doctype);
            sink.forceQuirks();
            emitToken();
        } else {
            sink.forceQuirks();
            f.tk = Tk::BogusDoctype;
        }
        return true;
    }

    // "<" in RCDATA, RAWTEXT or script data: the appropriate end tag, or text.
    bool endTag(Kind textKind)
    {
        const int c = at(pos + 1);
        if (c == more)
            return false;
        if (c == '/' && f.appropriate != Element::None) {
            // No appropriate end tag is longer than "plaintext".
            const qsizetype start = pos + 2;
            const qsizetype cap = start + 10;
            qsizetype i = start;
            while (i < n && i < cap && isAlpha(p[i]))
                ++i;
            if (i < cap) {
                const int next = at(i);
                if (next == more)
                    return false;
                if ((isSpace(next) || next == '/' || next == '>') &&
                    elementNamed(slice(start, i)) == f.appropriate) {
                    sink.begin(TokenType::EndTag);
                    sink.append(Field::TagName, slice(start, i));
                    f.endTag = true;
                    f.tag = f.appropriate;
                    take(i - pos, Kind::Tag);
                    f.tk = Tk::BeforeAttributeName;
                    return true;
                }
            }
        }
        takeInto(1, textKind, Field::RawCharacters);
        return true;
    }

    bool scriptLessThan()
    {
        const int c = at(pos + 1);
        if (c == more)
            return false;
        if (c == '!') {
            takeInto(2, Kind::RawText, Field::RawCharacters);
            f.tk = Tk::ScriptDataEscapeStart;
            return true;
        }
        return endTag(Kind::RawText);
    }

    bool escapedLessThan()
    {
        const int c = at(pos + 1);
        if (c == more)
            return false;
        f.tk = Tk::ScriptDataEscaped;
        if (isAlpha(c)) {
            takeInto(1, Kind::RawText, Field::RawCharacters);
            f.match = 0;
            f.tk = Tk::ScriptDataDoubleEscapeStart;
            return true;
        }
        return endTag(Kind::RawText);
    }

    bool cdataBracket()
    {
        const int c1 = at(pos + 1);
        const int c2 = c1 == ']' ? at(pos + 2) : eof;
        if (c1 == more || c2 == more)
            return false;
        if (c1 == ']' && c2 == '>') {
            take(3, Kind::Tag);
            f.tk = Tk::Data;
        } else {
            takeInto(1, Kind::Text, Field::Characters);
        }
        return true;
    }

    // "&", in text or in an attribute's value.
    bool reference(Kind textKind, Field field, bool inAttribute)
    {
        const int c = at(pos + 1);
        if (c == more)
            return false;
        if (c == '#')
            return numericReference(textKind, field);
        if (isAlnum(c)) {
            const qsizetype start = pos + 1;
            const qsizetype cap = start + longestEntityNameLength() + 1;
            qsizetype i = start;
            while (i < n && i < cap && isAlnum(p[i]))
                ++i;
            const int next = at(i);
            if (next == more)
                return false;
            if (next == ';' && i < cap) {
                if (const Entity *entity = findEntity(slice(start, i))) {
                    sink.reference(field, entity->first, entity->second);
                    take(i + 1 - pos, Kind::CharacterReference);
                    return true;
                }
            }
            for (qsizetype length = std::min<qsizetype>(i - start, longestNameWithoutSemicolon);
                 length > 0; --length) {
                const Entity *entity = findEntity(slice(start, start + length));
                if (!entity || !entity->withoutSemicolon)
                    continue;
                const int after = at(start + length);
                if (inAttribute && (after == '=' || isAlnum(after)))
                    break;
                sink.reference(field, entity->first, entity->second);
                take(length + 1, Kind::CharacterReference);
                return true;
            }
        }
        takeInto(1, textKind, field);
        return true;
    }

    bool numericReference(Kind textKind, Field field)
    {
        qsizetype i = pos + 2;
        const int x = at(i);
        if (x == more)
            return false;
        const bool hex = x == 'x' || x == 'X';
        if (hex)
            ++i;
        const qsizetype digits = i;
        char32_t number = 0;
        while (i < n && (hex ? isHexDigit(p[i]) : isDigit(p[i]))) {
            const int c = p[i];
            const int digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            // Past the last code point the value no longer matters.
            number = std::min<char32_t>(number * (hex ? 16 : 10) + digit, 0x110000);
            ++i;
        }
        const int next = at(i);
        if (next == more)
            return false;
        if (i == digits) {
            takeInto(digits - pos, textKind, field);
            return true;
        }
        sink.reference(field, machine::numericReference(number), 0);
        take(i + (next == ';') - pos, Kind::CharacterReference);
        return true;
    }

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
