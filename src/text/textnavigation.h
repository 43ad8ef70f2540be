#pragma once

#include "text/textdocument.h"

#include <utility>

// Where the caret goes in a document: by characters as the user sees them,
// by words, by lines. A line break, CR LF included, is one step.
namespace textnavigation
{

qsizetype nextCharacter(const TextDocument &document, qsizetype position);
qsizetype previousCharacter(const TextDocument &document, qsizetype position);
// To the start of the next word, or of this or the previous one backwards,
// as Windows text boxes move with Ctrl and an arrow; over a line break at
// the end or start of a line.
qsizetype wordBoundary(const TextDocument &document, qsizetype position, bool forward);
// The word at `position`, as a double click selects it.
std::pair<qsizetype, qsizetype> wordAt(const TextDocument &document, qsizetype position);
// The line at `position` with its break, as a triple click selects it.
std::pair<qsizetype, qsizetype> lineAt(const TextDocument &document, qsizetype position);

} // namespace textnavigation
