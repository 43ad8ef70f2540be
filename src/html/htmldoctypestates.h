/*
 * Reads a doctype from the Doctype state to its ">" and gives the sink one token with a name, a
 * public and a system identifier. The state in f.tk picks a branch, which either takes units or
 * only changes f.tk, so that the next step reads the same unit again. doctypeKeyword and
 * doctypeIdentifierStart serve the branches where a keyword or an opening quote may come. Input
 * that does not fit goes to BogusDoctype, which skips to the ">"; quirks must be forced before
 * entering it, since neither it nor finish does so.
 */
#pragma once

#include "htmlmachine.h"

// The DOCTYPE states.
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

template <class Sink> bool Machine<Sink>::doctypeState(int c, qsizetype to)
{
    switch (f.tk) {
    case Tk::Doctype:
        // The space is optional: any other unit is left for BeforeDoctypeName to read.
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
            // The unit is not taken, so DoctypeName begins with at least one unit of name, and
            // finding none there means the name has ended.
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
        // A run of 0 means that c is the quote or ">". A run stopped by `to` keeps the state, so
        // one identifier may be appended in several pieces.
        if (const qsizetype run = runUntil(to, quote, '>')) {
            takeInto(run, Kind::Doctype, isPublic ? Field::PublicId : Field::SystemId);
            return true;
        }
        take(1, Kind::Doctype);
        if (c == '>') {
            // A ">" ends the doctype even inside quotes, keeping the identifier as far as it got.
            sink.forceQuirks();
            emitToken();
        } else {
            f.tk = isPublic ? Tk::AfterDoctypePublicId : Tk::AfterDoctypeSystemId;
        }
        return true;
    }
    case Tk::AfterDoctypePublicId:
    case Tk::BetweenDoctypePublicAndSystemIds:
        // With "a" "b" after PUBLIC, the space after "a" leads to the Between state, the next
        // quote begins the system identifier, and its closing quote leads to AfterDoctypeSystemId.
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
            // Unlike the other ways into BogusDoctype, stray text after a complete system
            // identifier does not force quirks.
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
    default:
        break;
    }
    return true;
}

template <class Sink> bool Machine<Sink>::doctypeKeyword()
{
    bool needMore = false;
    const bool isPublic = matches(pos, "public", true, &needMore);
    if (!isPublic && !needMore && matches(pos, "system", true, &needMore)) {
        take(6, Kind::Doctype);
        f.tk = Tk::AfterDoctypeSystemKeyword;
        return true;
    }
    // Nothing has been taken and the state is still AfterDoctypeName, so a later run reads the
    // word again from its first letter.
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
template <class Sink> bool Machine<Sink>::doctypeIdentifierStart(int c, bool isPublic)
{
    if (c == '"' || c == '\'') {
        // The identifier is begun at its opening quote, so an empty pair of quotes still begins
        // one though nothing is ever appended.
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
        // The flag has to come before emitToken, which hands the token over.
        sink.forceQuirks();
        emitToken();
    } else {
        sink.forceQuirks();
        f.tk = Tk::BogusDoctype;
    }
    return true;
}

} // namespace html::machine
