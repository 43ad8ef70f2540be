#include "text/textnavigation.h"

#include <QTextBoundaryFinder>

namespace textnavigation
{

namespace
{
// How far a character's end is looked for around a position; lines may be
// megabytes long.
constexpr qsizetype lookAround = 256;

qsizetype nextLineStart(const TextDocument &document, qsizetype line)
{
    return line + 1 < document.lineCount() ? document.lineStart(line + 1) : document.length();
}
} // namespace

qsizetype nextCharacter(const TextDocument &document, qsizetype position)
{
    if (position >= document.length())
        return document.length();
    const qsizetype line = document.lineOf(position);
    const qsizetype end = document.lineEnd(line);
    if (position >= end)
        return nextLineStart(document, line);
    const QString around = document.mid(position, qMin(lookAround, end - position));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = finder.toNextBoundary();
    return position + (next > 0 ? next : 1);
}

qsizetype previousCharacter(const TextDocument &document, qsizetype position)
{
    if (position <= 0)
        return 0;
    const qsizetype line = document.lineOf(position);
    const qsizetype start = document.lineStart(line);
    if (position == start)
        return document.lineEnd(line - 1);
    const qsizetype from = qMax(start, position - lookAround);
    const QString around = document.mid(from, position - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous >= 0 ? from + previous : position - 1;
}

namespace
{
// What a word is made of, as the Windows text box sees Japanese and markup:
// a word is a run of one kind, so that moves stop where the script changes
// and at punctuation.
enum class Kind {
    Space,
    Letters,
    Punctuation,
    WidePunctuation,
    Hiragana,
    Katakana,
    Kanji,
    Joining
};

Kind kindOf(char32_t c)
{
    // Marks, sound marks and the long vowel sign belong to the character before.
    if ((c >= 0x3099 && c <= 0x309C) || c == 0x30FC || c == 0xFF70 || c == 0xFF9E || c == 0xFF9F ||
        c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return Kind::Joining;
    if ((c >= 0x3041 && c <= 0x309F))
        return Kind::Hiragana;
    if ((c >= 0x30A0 && c <= 0x30FF && c != 0x30FB) || (c >= 0x31F0 && c <= 0x31FF) ||
        (c >= 0xFF66 && c <= 0xFF9D))
        return Kind::Katakana;
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
        return Kind::Joining;
    if (QChar::script(c) == QChar::Script_Han || c == 0x3005 || c == 0x3006 || c == 0x3007)
        return Kind::Kanji;
    if (QChar::isSpace(c))
        return Kind::Space;
    if (QChar::isLetterOrNumber(c) || c == u'_')
        return Kind::Letters;
    return c >= 0x3000 && !(c >= 0xFF61 && c <= 0xFF65) ? Kind::WidePunctuation : Kind::Punctuation;
}

// The character that starts at `position` and where it ends.
std::pair<char32_t, qsizetype> characterAt(const TextDocument &document, qsizetype position,
                                           qsizetype end)
{
    const QChar c = document.at(position);
    if (c.isHighSurrogate() && position + 1 < end && document.at(position + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, document.at(position + 1)), position + 2};
    return {c.unicode(), position + 1};
}

// The character that ends at `position` and where it starts.
std::pair<char32_t, qsizetype> characterBefore(const TextDocument &document, qsizetype position,
                                               qsizetype start)
{
    const QChar c = document.at(position - 1);
    if (c.isLowSurrogate() && position - 2 >= start && document.at(position - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(document.at(position - 2), c), position - 2};
    return {c.unicode(), position - 1};
}

// The kind of the character at `position`, a joining one taking the kind of
// the character it joins.
Kind kindAt(const TextDocument &document, qsizetype position, qsizetype start, qsizetype end)
{
    Kind kind = kindOf(characterAt(document, position, end).first);
    for (qsizetype at = position; kind == Kind::Joining && at > start;) {
        const auto [c, before] = characterBefore(document, at, start);
        kind = kindOf(c);
        at = before;
    }
    return kind == Kind::Joining ? Kind::Letters : kind;
}

// From `position` over the run of `kind` and the joining characters after it.
qsizetype runEnd(const TextDocument &document, qsizetype position, qsizetype end, Kind kind)
{
    while (position < end) {
        const auto [c, next] = characterAt(document, position, end);
        const Kind at = kindOf(c);
        if (at != kind && at != Kind::Joining)
            break;
        position = next;
    }
    return position;
}

// Back from `position` to the start of the run of `kind` that ends there.
qsizetype runStart(const TextDocument &document, qsizetype position, qsizetype start, Kind kind)
{
    qsizetype runFrom = position;
    while (position > start) {
        const auto [c, before] = characterBefore(document, position, start);
        const Kind at = kindOf(c);
        if (at != kind && at != Kind::Joining)
            break;
        position = before;
        if (at == kind)
            runFrom = position;
    }
    return runFrom;
}

// A word move or a double click looks no farther than this to either side
// of where it starts, so that a key costs the same in a run of any length:
// a longer run ends at the bound. Minified markup has tokens of several
// hundred letters, and those are crossed whole.
constexpr qsizetype wordReach = 1024;

// The line around a position, and the part of it a word scan reads: whole
// characters as the user sees them.
struct LineBounds {
    qsizetype start;
    qsizetype end;
    qsizetype from;
    qsizetype to;
};

LineBounds boundsOf(const TextDocument &document, qsizetype position)
{
    const qsizetype line = document.lineOf(position);
    LineBounds bounds{document.lineStart(line), document.lineEnd(line), 0, 0};
    bounds.from = bounds.start;
    if (position - wordReach > bounds.start) {
        const qsizetype inside = previousCharacter(document, position - wordReach);
        const qsizetype after = nextCharacter(document, inside);
        bounds.from = after <= position - wordReach ? after : inside;
    }
    bounds.to = bounds.end;
    if (position + wordReach < bounds.end)
        bounds.to = nextCharacter(document, previousCharacter(document, position + wordReach));
    return bounds;
}
} // namespace

qsizetype wordBoundary(const TextDocument &document, qsizetype position, bool forward)
{
    const auto [start, end, from, to] = boundsOf(document, position);
    if (forward ? position >= end : position <= start)
        return forward ? nextCharacter(document, position) : previousCharacter(document, position);
    if (forward) {
        const Kind kind = kindAt(document, position, from, to);
        if (kind != Kind::Space)
            position = runEnd(document, position, to, kind);
        return runEnd(document, position, to, Kind::Space);
    }
    position = runStart(document, position, from, Kind::Space);
    if (position == from)
        return position;
    const qsizetype last = characterBefore(document, position, from).second;
    return runStart(document, position, from, kindAt(document, last, from, to));
}

std::pair<qsizetype, qsizetype> wordRun(const TextDocument &document, qsizetype position)
{
    const auto [start, end, from, to] = boundsOf(document, position);
    if (position >= end)
        return {position, position};
    const Kind kind = kindAt(document, position, from, to);
    qsizetype first = position;
    while (first > from && kindOf(characterBefore(document, first, from).first) == Kind::Joining)
        first = characterBefore(document, first, from).second;
    return {runStart(document, first, from, kind), runEnd(document, position, to, kind)};
}

std::pair<qsizetype, qsizetype> wordAt(const TextDocument &document, qsizetype position)
{
    const auto [start, end, from, to] = boundsOf(document, position);
    if (position >= end && position > start)
        position = characterBefore(document, position, start).second;
    auto [first, last] = wordRun(document, position);
    if (first == last)
        return {first, last};
    if (kindAt(document, first, from, to) == Kind::Space) {
        // Blanks belong to the word before them.
        if (first == start)
            return {first, last};
        first = wordRun(document, characterBefore(document, first, start).second).first;
        return {first, last};
    }
    return {first, runEnd(document, last, to, Kind::Space)};
}

std::pair<qsizetype, qsizetype> lineAt(const TextDocument &document, qsizetype position)
{
    const qsizetype line = document.lineOf(position);
    return {document.lineStart(line), nextLineStart(document, line)};
}

} // namespace textnavigation
