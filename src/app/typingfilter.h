#pragma once

#include <QtGlobal>

// What the editor does with one typed character: first insert "<br>" in
// place of the selection when asked to, then insert the character `code`.
struct TypedCharacter {
    int code;
    bool brFirst;
};

// The typing help for markup: with ENTOP -1, Enter (13) is preceded by
// "<br>"; with OP True, "<" "," ">" "." are exchanged pairwise.
TypedCharacter filterTypedCharacter(int code, qint16 ENTOP, qint16 OP);
