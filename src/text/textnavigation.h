#pragma once

#include "text/textdocument.h"

#include <utility>

// Where the caret goes in a document: by characters as the user sees them,
// by words, by lines. A line break, CR LF included, is one step.
namespace textnavigation
{

qsizetype nextCharacter(const TextDocument &document, qsizetype position);
qsizetype previousCharacter(const TextDocument &document, qsizetype position);
// A word is a run of one kind of character: letters and digits, ASCII
// punctuation, full-width punctuation, hiragana, katakana, kanji or blanks.

// To the start of the next word, or of this or the previous one backwards,
// as Windows text boxes move with Ctrl and an arrow; over a line break at
// the end or start of a line.
qsizetype wordBoundary(const TextDocument &document, qsizetype position, bool forward);
// The run the character at `position` belongs to; empty at a line's end.
std::pair<qsizetype, qsizetype> wordRun(const TextDocument &document, qsizetype position);
// The word whose character is at `position` with the blanks after it, as a
// double click selects it; blanks go with the word before them.
std::pair<qsizetype, qsizetype> wordAt(const TextDocument &document, qsizetype position);
// The line at `position` with its break, as a triple click selects it.
std::pair<qsizetype, qsizetype> lineAt(const TextDocument &document, qsizetype position);

} // namespace textnavigation
