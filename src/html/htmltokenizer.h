#pragma once

#include <QStringView>
#include <QtGlobal>
#include <vector>

// The HTML standard's tokenizer, reduced to what colouring needs: which kind
// of token each unit of the text belongs to, and the tokenizer's state
// between two units, small enough to keep one for many lines.
namespace html
{

enum class Kind : quint8 {
    Text, // character tokens in the data and RCDATA states, and a CDATA section's
    Tag,  // a tag's name with its "<", "</", ">" and "/>", the spaces and "=" between
          // its attributes; a CDATA section's "<![CDATA[" and "]]>"
    AttributeName,
    AttributeValue, // with its quotes
    Comment,        // with "<!--" and its ending; bogus comments too
    Doctype,
    CharacterReference, // "&amp;", "&#x3042;", as the standard takes them
    RawText,            // the text of script, style, the other raw text elements, plaintext
};

inline constexpr int kindCount = int(Kind::RawText) + 1;

// Where a scan stands: the tokenizer's state and what it must remember
// (the last start tag's name for an end tag, the temporary buffer of a
// script's escapes, how deep in svg and math it is). Equal states tokenize
// what follows alike; bits that are no state are read as the data state.
struct State {
    quint64 bits = 0;
    friend bool operator==(State, State) = default;
};

// The states a tokenizer may be started in, as the tree builder would switch
// it, and as html5lib's tests name them.
enum class Start : quint8 { Data, Rcdata, Rawtext, ScriptData, Plaintext, CdataSection };

// `lastStartTag` is the appropriate end tag's name for RCDATA, RAWTEXT and
// script data: one of the elements whose start tag switches the state
// (title, textarea, style, xmp, iframe, noembed, noframes, noscript, script,
// plaintext); any other name leaves no end tag appropriate.
State startState(Start start = Start::Data, QStringView lastStartTag = {});

struct Span {
    qsizetype start = 0; // in the scanned text
    qsizetype length = 0;
    Kind kind = Kind::Text;
};

struct Scanned {
    State state;
    qsizetype end = 0; // where the scan stopped
};

// Tokenizes text[from, to) from `state`. A look-ahead begun before `to` (a
// keyword, a character reference, an end tag's name) reads on past it within
// `text`, so the scan may stop after `to`; the state returned is the one at
// `end`. Past the end of `text` lies the end of the input only when
// `endOfInput` is set; otherwise a look-ahead that reaches the end of `text`
// is not taken: the scan stops where it began (possibly before `to`), for
// the caller to scan on from there with more text. A line's text with its
// line break never needs to read past the break. Each run of one kind in
// [from, end) is appended to `spans` when it is not null, neighbouring runs
// of one kind as one span.
Scanned scan(State state, QStringView text, qsizetype from, qsizetype to, bool endOfInput,
             std::vector<Span> *spans);

} // namespace html
