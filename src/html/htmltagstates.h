/*
 * Reads tags in two ways that must agree on every change of state. tagOpen and endTagOpen look
 * past the "<" and tell tags from comments and plain text; tagName then reads the whole name and
 * sets f.tag and f.endTag, which emitTag uses at the ">" to choose the next state. In between,
 * tagState goes step by step for sinks that want kinds or tokens, while tagStatesOnly runs the
 * same states as one loop for sinks that want neither. A change to one needs the same change in
 * the other.
 */
#pragma once

#include "htmlmachine.h"

// A tag, from its "<" to its ">".
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

template <class Sink> bool Machine<Sink>::tagState(int c, qsizetype to)
{
    if constexpr (statesOnly)
        return tagStatesOnly(to);
    switch (f.tk) {
    case Tk::BeforeAttributeName:
        if (isSpace(c)) {
            take(1, Kind::Tag);
        } else if (c == '/' || c == '>') {
            // Left untaken, as AfterAttributeName deals with both units.
            f.tk = Tk::AfterAttributeName;
        } else if (c == '=') {
            sink.beginAttribute();
            // An "=" where a name should start belongs to the name: "=b" is an attribute of that
            // name, not a value.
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
            // A unit after the spaces that is none of the above starts another attribute, so "a b"
            // gives two, the first without a value.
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
            // Only a space, "&" or ">" stops an unquoted value. A "/" does not, so in "href=x/>"
            // the value is "x/" and the tag is not self-closing.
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
            // Only a space is left here: the other units that stop the run were tested above.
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
            // With no space after the quote, as in a="1"b, the unit is kept and begins the next
            // attribute.
            f.tk = Tk::BeforeAttributeName;
        }
        return true;
    case Tk::SelfClosingStartTag:
        if (c == '>') {
            take(1, Kind::Tag);
            // The sink must hear this before emitTag sends the token. The true passed on keeps a
            // self-closing svg or math from raising the depth.
            sink.selfClosing();
            emitTag(true);
        } else {
            // A "/" not followed by ">" has no effect, and the unit after it is read afresh.
            f.tk = Tk::BeforeAttributeName;
        }
        return true;
    default:
        break;
    }
    return true;
}

// The states above for a scan that keeps only the state: one loop over the
// tag, each state a place in it, the state kept only where the loop stops.
template <class Sink> bool Machine<Sink>::tagStatesOnly(qsizetype to)
{
    constexpr quint64 nameEnd = spaceUnits | unitMask({'/', '>', '='});
    constexpr quint64 unquotedEnd = spaceUnits | unitMask({'&', '>'});
    // The place is kept in i, and pos is out of date until stop or tagEnd writes it back. These
    // variables stand before the switch because a goto may not jump past an initialization. The
    // caller ensures that pos is below `to`.
    qsizetype i = pos;
    char16_t c = 0;
    bool selfClosing = false;
    // Leaves the loop in `state` at `i`.
    const auto stop = [&](Tk state) {
        pos = i;
        f.tk = state;
        return true;
    };
    switch (f.tk) {
    case Tk::BeforeAttributeName:
        goto beforeName;
    case Tk::AttributeName:
        goto name;
    case Tk::AfterAttributeName:
        goto afterName;
    case Tk::BeforeAttributeValue:
        goto beforeValue;
    case Tk::AttributeValueDouble:
        // The label quoted reads the closing quote from c, so each way there must set it first.
        c = '"';
        goto quoted;
    case Tk::AttributeValueSingle:
        c = '\'';
        goto quoted;
    case Tk::AttributeValueUnquoted:
        goto unquoted;
    case Tk::AfterAttributeValueQuoted:
        goto afterQuoted;
    case Tk::SelfClosingStartTag:
        goto selfClosingTag;
    default:
        return true;
    }
beforeName:
    while (i < to && inSet(p[i], spaceUnits))
        ++i;
    if (i == to)
        return stop(Tk::BeforeAttributeName);
    if (p[i] == '/' || p[i] == '>')
        goto afterName;
    // The "=" counts as the name's first unit, as in tagState; without this step, name would take
    // it for the start of a value.
    if (p[i] == '=')
        ++i;
name:
    while (i < to && !inSet(p[i], nameEnd))
        ++i;
    if (i == to)
        return stop(Tk::AttributeName);
    if (p[i] == '=') {
        ++i;
        goto beforeValue;
    }
afterName:
    while (i < to && inSet(p[i], spaceUnits))
        ++i;
    if (i == to)
        return stop(Tk::AfterAttributeName);
    switch (p[i]) {
    case '/':
        ++i;
        goto selfClosingTag;
    case '=':
        ++i;
        goto beforeValue;
    case '>':
        ++i;
        goto tagEnd;
    default:
        // The unit is not in nameEnd, so the loop at name moves at least one unit on and the jumps
        // cannot go round forever.
        goto name;
    }
beforeValue:
    while (i < to && inSet(p[i], spaceUnits))
        ++i;
    if (i == to)
        return stop(Tk::BeforeAttributeValue);
    switch (p[i]) {
    case '"':
    case '\'':
        c = p[i++];
        goto quoted;
    case '>':
        ++i;
        goto tagEnd;
    default:
        goto unquoted;
    }
quoted:
    i = findEither(p, i, to, c, '&');
    if (i < to && p[i] == '&') {
        // A reference known to end before `to` cannot change the state and is skipped whole.
        // Otherwise the code below stores place and state, then leaves the "&" to reference.
        if (const qsizetype end = referenceBefore(i, to); end >= 0) {
            i = end;
            goto quoted;
        }
    }
    if (i == to || p[i] == '&') {
        // Must come before the call, since reference works from pos and run packs f.tk if the
        // result is false.
        stop(c == '"' ? Tk::AttributeValueDouble : Tk::AttributeValueSingle);
        return i == to || reference(Kind::AttributeValue, Field::AttributeValue, true);
    }
    ++i;
afterQuoted:
    // The closing quote may have been the last unit before `to`.
    if (i == to)
        return stop(Tk::AfterAttributeValueQuoted);
    switch (p[i]) {
    case '/':
        ++i;
        goto selfClosingTag;
    case '>':
        ++i;
        goto tagEnd;
    default:
        if (inSet(p[i], spaceUnits))
            ++i;
        goto beforeName;
    }
unquoted:
    while (i < to && !inSet(p[i], unquotedEnd))
        ++i;
    if (i < to && p[i] == '&') {
        if (const qsizetype end = referenceBefore(i, to); end >= 0) {
            i = end;
            goto unquoted;
        }
    }
    if (i == to || p[i] == '&') {
        stop(Tk::AttributeValueUnquoted);
        return i == to || reference(Kind::AttributeValue, Field::AttributeValue, true);
    }
    // This is ">" or a space, and both are taken.
    if (p[i++] == '>')
        goto tagEnd;
    goto beforeName;
selfClosingTag:
    if (i == to)
        return stop(Tk::SelfClosingStartTag);
    if (p[i] != '>')
        goto beforeName;
    ++i;
    selfClosing = true;
tagEnd:
    // Has to be set here as no stop is passed on this way; run goes on from just after the ">".
    pos = i;
    emitTag(selfClosing);
    return true;
}

// "<" in the data state.
template <class Sink> bool Machine<Sink>::tagOpen()
{
    const int c = at(pos + 1);
    // The "<" stays untaken and is looked at again with more text. At the real end of the input c
    // is eof instead, and the "<" becomes text below.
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
        // Only the "<" is taken, so the "?" is read by BogusComment.
        take(1, Kind::Comment);
        f.tk = Tk::BogusComment;
        return true;
    }
    takeInto(1, Kind::Text, Field::Characters);
    return true;
}

template <class Sink> bool Machine<Sink>::endTagOpen()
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
        // Takes the "</" alone; the unit after it is left for BogusComment.
        take(2, Kind::Comment);
        f.tk = Tk::BogusComment;
    }
    return true;
}

// The name ends at a space, "/" or ">", all of which the state before
// an attribute's name takes as the tag name's own state would.
template <class Sink> bool Machine<Sink>::tagName(qsizetype start, bool end)
{
    // An "=" does not end a tag's name: "a=b" right after the "<" is one name.
    constexpr quint64 tagNameEnd = spaceUnits | unitMask({'/', '>'});
    qsizetype i = start;
    // The search goes to n, not to the end of the run, so pos may pass `limit` when the name does.
    while (i < n && !inSet(p[i], tagNameEnd))
        ++i;
    // Returning before the sink is told anything keeps the token from being begun twice when the
    // name is read again.
    if (i >= n && !endOfInput)
        return false;
    sink.begin(end ? TokenType::EndTag : TokenType::StartTag);
    sink.append(Field::TagName, slice(start, i));
    f.endTag = end;
    f.tag = elementNamed(slice(start, i));
    // Counted from pos, so the "<" or "</" is painted with the name.
    take(i - pos, Kind::Tag);
    f.tk = Tk::BeforeAttributeName;
    if constexpr (statesOnly) {
        // Goes straight on into the attributes, unless the name already reached the end of the
        // run, where tagStatesOnly must not start.
        if (pos < limit)
            return tagStatesOnly(limit);
    }
    return true;
}

} // namespace html::machine
