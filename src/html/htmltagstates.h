#pragma once

#include "htmlmachine.h"

// A tag, from its "<" to its ">".
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

template <class Sink> bool Machine<Sink>::tagState(int c, qsizetype to)
{
    switch (f.tk) {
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
    default:
        break;
    }
    return true;
}

// "<" in the data state.
template <class Sink> bool Machine<Sink>::tagOpen()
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
        take(2, Kind::Comment);
        f.tk = Tk::BogusComment;
    }
    return true;
}

// The name ends at a space, "/" or ">", all of which the state before
// an attribute's name takes as the tag name's own state would.
template <class Sink> bool Machine<Sink>::tagName(qsizetype start, bool end)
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

} // namespace html::machine
