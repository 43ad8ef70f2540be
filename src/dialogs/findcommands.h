#pragma once

#include "text/textsearch.h"

#include <QString>

class EditorBox;

// What the find dialog and F3 look for; kept while the program runs, never saved.
struct FindSettings {
    QString pattern;
    QString replacement;
    FindOptions options;
};

// The Edit menu's find commands on the editor's text and selection.

// Selects the next match (or the previous), scrolled into view.
TextSearch::Result findInEditor(EditorBox &editor, const FindSettings &settings,
                                TextSearch::Direction direction);

// Replaces the selection when it is a match, then selects the next one. The
// replacement is one undo step.
TextSearch::Result replaceInEditor(EditorBox &editor, const FindSettings &settings);

// Replaces every match in one undo step and returns how many; none leaves
// the text and the history as they were. Where memory runs out, std::bad_alloc
// comes back with the text unchanged.
struct ReplaceAllResult {
    TextSearch::Outcome outcome = TextSearch::Outcome::NotFound; // Found when any
    qsizetype count = 0;
};
ReplaceAllResult replaceAllInEditor(EditorBox &editor, const FindSettings &settings);

// The line that the program shows for each outcome.
QString wrapNotice(TextSearch::Direction direction);
QString notFoundMessage(const QString &pattern);
QString invalidPatternMessage(const FindSettings &settings);
QString replacedMessage(qsizetype count);
