/*
 * Steps through "<!" constructs one state at a time: markupDeclaration() decides what follows "<!"
 * and begins the token, and commentState() then handles one character or run per call until the
 * comment is emitted. The state lives in f.tk between calls. Dashes that may belong to the closing
 * mark are taken without being stored, and the state alone remembers them; when the comment goes
 * on, they are appended to its data.
 */
#pragma once

#include "htmlmachine.h"

// "<!" and the comment states.
// Members of the Machine in htmlmachine.h, which includes this file.

namespace html::machine
{

// A branch that only changes f.tk takes nothing, so the next call sees the same character in the
// new state.
template <class Sink> bool Machine<Sink>::commentState(int c, qsizetype to)
{
    switch (f.tk) {
    case Tk::BogusComment:
        // An empty run means that `c` is itself the ">" that ends the comment.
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
            // "<!-->" is a complete, empty comment, and so is "<!--->" one state later.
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
            // The dash was taken but not stored, so it is put back: "<!---a" has data starting
            // "-a".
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
    // The states from here follow "<!--" inside a comment. "<!" goes into the data, while the
    // dashes are held back, as they may be the start of "-->".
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
            // One dash is held at this point, just what CommentEndDash appends if no second one
            // follows.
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
            // Two dashes stay held and the extra one is data: "a--->" gives "a-".
            takeInto(1, Kind::Comment, Field::Comment);
        } else {
            sink.append(Field::Comment, u"--");
            f.tk = Tk::Comment;
        }
        return true;
    case Tk::CommentEndBang:
        if (c == '-') {
            // The held "--!" turns out to be data, while the new dash may start another closing
            // mark and is held in its turn.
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
    default:
        break;
    }
    return true;
}

// Only the input is lowered, so with ignoreCase `word` must be lower case. A mismatch before the
// input runs out gives a plain false; `needMore` is set but never cleared here, so the caller
// starts it as false.
template <class Sink>
bool Machine<Sink>::matches(qsizetype start, const char *word, bool ignoreCase,
                            bool *needMore) const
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
template <class Sink> bool Machine<Sink>::markupDeclaration()
{
    const qsizetype start = pos + 2;
    bool needMore = false;
    if (matches(start, "--", false, &needMore)) {
        sink.begin(TokenType::Comment);
        // "<!" and "--" make 4; "<!" with the seven characters of "doctype" or "[CDATA[" makes 9.
        take(4, Kind::Comment);
        f.tk = Tk::CommentStart;
        return true;
    }
    // Once one word has run out of input, no later one is tried.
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
            // The words were taken as markup, so they are added to the comment's data by hand.
            sink.append(Field::Comment, u"[CDATA[");
            take(9, Kind::Comment);
            f.tk = Tk::BogusComment;
        }
        return true;
    }
    // Nothing has been begun or taken yet, so the same "<!" can be tried afresh when more input is
    // there.
    if (needMore)
        return false;
    sink.begin(TokenType::Comment);
    // Takes "<!" alone: in "<!x>" the "x" is left to become data.
    take(2, Kind::Comment);
    f.tk = Tk::BogusComment;
    return true;
}

} // namespace html::machine
