/*
 * Moves the machine through the states that hold text, one bounded step at a time. textState takes
 * a run of plain units, and at a unit that may end the run it hands over to endTag, cdataBracket,
 * reference, tagOpen or scriptLessThan. endTag, cdataBracket and reference settle their look-ahead
 * before they touch the sink, the position or the state, so a false return, given when the text
 * ends too early to decide, leaves all three as they were. What turns out to be nothing special
 * goes to the sink as text.
 */
#pragma once

#include "htmlmachine.h"

// The text states: data, RCDATA, RAWTEXT, script data, PLAINTEXT, a CDATA
// section, with their end tags and character references.
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

// `c` is the unit at `pos`, so when a run comes back empty it is the unit that stopped it. The
// short cut for statesOnly moves `pos` and therefore looks at p[i] instead.
template <class Sink> bool Machine<Sink>::textState(int c, qsizetype to)
{
    if constexpr (statesOnly) {
        if (f.tk == Tk::Data || f.tk == Tk::Rcdata) {
            // Past the references that cannot reach `to` in the same go.
            qsizetype i = pos;
            for (;;) {
                i = findEither(p, i, to, '<', '&');
                if (i == to || p[i] == '<')
                    break;
                // With "a&amp;b<" and `to` at 8, the "&" at 1 gives 6, and the next search stops
                // at the "<" at 7. A negative result means the reference touches `to` and has to
                // be read properly.
                const qsizetype end = referenceBefore(i, to);
                if (end < 0)
                    break;
                i = end;
            }
            // On to what stopped the run at once, as the states below would go.
            pos = i;
            if (i == to)
                return true;
            if (p[i] == '&')
                return reference(Kind::Text, Field::Characters, false);
            return f.tk == Tk::Data ? tagOpen() : endTag(Kind::Text);
        }
    }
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
        // The same stop is given twice because "&" is plain text here.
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
        // Nothing ends this state, so all units up to `to` go at once.
        takeInto(to - pos, Kind::RawText, Field::RawCharacters);
        return true;
    case Tk::CdataSection:
        if (const qsizetype run = runUntil(to, ']', ']')) {
            takeInto(run, Kind::Text, Field::Characters);
            return true;
        }
        return cdataBracket();
    default:
        break;
    }
    return true;
}

// "<" in RCDATA, RAWTEXT or script data: the appropriate end tag, or text.
template <class Sink> bool Machine<Sink>::endTag(Kind textKind)
{
    const int c = at(pos + 1);
    if (c == more)
        return false;
    if (c == '/' && f.appropriate != Element::None) {
        // No appropriate end tag is longer than "plaintext".
        const qsizetype start = pos + 2;
        // Nine letters fit below the cap. A run of ten, as in "</plaintexts>", reaches it and is
        // text without a look at what follows.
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
                // The unit behind the name stays: for "</title>" seven units are taken and ">" is
                // left to the BeforeAttributeName state.
                take(i - pos, Kind::Tag);
                f.tk = Tk::BeforeAttributeName;
                return true;
            }
        }
    }
    // Just the "<" is taken, so what follows is read afresh and may itself hold an end tag.
    takeInto(1, textKind, Field::RawCharacters);
    return true;
}

template <class Sink> bool Machine<Sink>::cdataBracket()
{
    const int c1 = at(pos + 1);
    // The second unit is asked for only behind another "]", so that "]a" at the end of the text
    // need not wait for more.
    const int c2 = c1 == ']' ? at(pos + 2) : eof;
    if (c1 == more || c2 == more)
        return false;
    if (c1 == ']' && c2 == '>') {
        take(3, Kind::Tag);
        f.tk = Tk::Data;
    } else {
        // One bracket at a time: in "]]]>" the first is text and the other three units close the
        // section.
        takeInto(1, Kind::Text, Field::Characters);
    }
    return true;
}

// "&", in text or in an attribute's value.
template <class Sink> bool Machine<Sink>::reference(Kind textKind, Field field, bool inAttribute)
{
    if constexpr (statesOnly) {
        if (const qsizetype end = referenceBefore(pos, limit); end >= 0) {
            pos = end;
            return true;
        }
    }
    const int c = at(pos + 1);
    if (c == more)
        return false;
    if (c == '#')
        return numericReference(textKind, field);
    if (isAlnum(c)) {
        const qsizetype start = pos + 1;
        // One unit more than the longest name, so a run that reaches the cap is known to be too
        // long for a whole name.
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
        // Longest first, so "&notit;" tries "notit" and "noti" before it takes "&not" and leaves
        // "it;" as text.
        for (qsizetype length = std::min<qsizetype>(i - start, longestNameWithoutSemicolon);
             length > 0; --length) {
            const Entity *entity = findEntity(slice(start, start + length));
            if (!entity || !entity->withoutSemicolon)
                continue;
            const int after = at(start + length);
            // Shorter names need no try: the unit behind them would be a letter or digit of this
            // one.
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

// A reference holds only "#", letters, digits and ";", which leave the
// state as it was; only one that may reach `to` must be read.
template <class Sink> qsizetype Machine<Sink>::referenceBefore(qsizetype i, qsizetype to) const
{
    ++i;
    if (i < to && p[i] == '#')
        ++i;
    while (i < to && isAlnum(p[i]))
        ++i;
    // A run that touches `to` gives -1, because its ";" or more of its name may lie beyond.
    // Otherwise the result is past the "&", so callers that loop on it move forward.
    return i < to ? i + (p[i] == ';') : -1;
}

template <class Sink> bool Machine<Sink>::numericReference(Kind textKind, Field field)
{
    qsizetype i = pos + 2;
    const int x = at(i);
    if (x == more)
        return false;
    const bool hex = x == 'x' || x == 'X';
    if (hex)
        ++i;
    const qsizetype digits = i;
    // Held at 0x110000 or below, so one more hex digit gives at most 0x110000 * 16 + 15, which
    // fits 32 bits however many digits come.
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
    // No digit followed: "&#" or "&#x" becomes text as a whole.
    if (i == digits) {
        takeInto(digits - pos, textKind, field);
        return true;
    }
    // Qualified, since the member of the same name hides the namespace's function. The 0 says that
    // there is no second character.
    sink.reference(field, machine::numericReference(number), 0);
    take(i + (next == ';') - pos, Kind::CharacterReference);
    return true;
}

} // namespace html::machine
