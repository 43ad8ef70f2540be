/*
 * Follows script text once "<!" has been seen, to tell whether an end tag there can close the
 * script. Two dashes lead into escaped text, and a "<script" within it into double-escaped text,
 * where a "</script" only leads back to escaped text. In either, "-->" returns to plain
 * ScriptData. scriptLessThan and escapedLessThan look one unit past a "<" and pass to endTag what
 * does not begin an escape.
 */
#pragma once

#include "htmlmachine.h"

// A script's escaped and double-escaped text.
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

template <class Sink> bool Machine<Sink>::scriptState(int c, qsizetype to)
{
    switch (f.tk) {
    case Tk::ScriptDataEscapeStart:
    case Tk::ScriptDataEscapeStartDash:
        if (c == '-') {
            takeInto(1, Kind::RawText, Field::RawCharacters);
            // The second dash leads to the state after two dashes, not to plain escaped text, so a
            // ">" right after "<!--" already ends the escape.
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
            // The unit is neither "-" nor "<", so ScriptDataEscaped takes it in a run of at least
            // one.
            f.tk = Tk::ScriptDataEscaped;
        }
        return true;
    case Tk::ScriptDataDoubleEscapeStart:
    case Tk::ScriptDataDoubleEscapeEnd: {
        const bool starting = f.tk == Tk::ScriptDataDoubleEscapeStart;
        if (isSpace(c) || c == '/' || c == '>') {
            takeInto(1, Kind::RawText, Field::RawCharacters);
            const bool script = f.match == 6;
            // Starting with "script" or ending with another word gives double-escaped text; the
            // other two cases give escaped text.
            f.tk = script == starting ? Tk::ScriptDataDoubleEscaped : Tk::ScriptDataEscaped;
        } else if (isAlpha(c)) {
            // f.match counts the letters of "script" met so far. A seventh letter, as in
            // "scripts", or a wrong one sets scriptMismatch, which stays until the count is next
            // reset, since 7 is not below 6.
            f.match = f.match < 6 && lower(c) == "script"[f.match] ? f.match + 1 : scriptMismatch;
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
        // The run was 0, so c is "-" or "<".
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
    default:
        break;
    }
    return true;
}

template <class Sink> bool Machine<Sink>::scriptLessThan()
{
    const int c = at(pos + 1);
    // The "<" is not taken and the state is unchanged, so the next run can look ahead from it
    // again.
    if (c == more)
        return false;
    if (c == '!') {
        takeInto(2, Kind::RawText, Field::RawCharacters);
        f.tk = Tk::ScriptDataEscapeStart;
        return true;
    }
    return endTag(Kind::RawText);
}

template <class Sink> bool Machine<Sink>::escapedLessThan()
{
    const int c = at(pos + 1);
    if (c == more)
        return false;
    // Dashes before the "<" stop counting here. If endTag has to wait for input, resuming in
    // ScriptDataEscaped is no different, as the dash states also send a "<" to this method.
    f.tk = Tk::ScriptDataEscaped;
    if (isAlpha(c)) {
        takeInto(1, Kind::RawText, Field::RawCharacters);
        // Only the "<" was taken, so the count starts at the letter after it.
        f.match = 0;
        f.tk = Tk::ScriptDataDoubleEscapeStart;
        return true;
    }
    return endTag(Kind::RawText);
}

} // namespace html::machine
