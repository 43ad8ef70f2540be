#pragma once

#include "htmltokenizer.h"

#include <QString>
#include <vector>

// The tokens themselves, from the same tokenizer the colouring runs: for
// checking it against what browsers make of a text.
namespace html
{

struct Attribute {
    QString name;
    QString value;
};

struct Token {
    enum class Type : quint8 { Doctype, StartTag, EndTag, Comment, Character };
    Type type = Type::Character;
    QString name;                      // a tag's or a doctype's
    QString data;                      // a comment's or the characters
    std::vector<Attribute> attributes; // the first of each name, in order
    bool selfClosing = false;
    // A doctype's: which of name, public and system identifier it has.
    bool hasName = false;
    bool hasPublicId = false;
    bool hasSystemId = false;
    QString publicId;
    QString systemId;
    bool forceQuirks = false;
};

// Whether start tags switch the tokenizer's state as the tree builder would
// (as the colouring does), or only the tokenizer runs.
enum class TreeSwitching : quint8 { Off, On };

// Tokenizes a whole input, its line breaks made LF first; neighbouring
// characters come as one Character token.
std::vector<Token> tokenize(Start start, QStringView lastStartTag, QStringView text,
                            TreeSwitching switching = TreeSwitching::Off);

} // namespace html
