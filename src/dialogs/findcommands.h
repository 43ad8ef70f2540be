#pragma once

#include "text/textsearch.h"

#include <QString>

#include <atomic>
#include <optional>

class EditorBox;

// What the find dialog and F3 look for; kept while the program runs, never saved.
struct FindSettings {
    QString pattern;
    QString replacement;
    FindOptions options;
};

// The Edit menu's find commands, each in two halves: the search, worked out
// on any thread from a version of the text and the selection in it (`stop`
// ends it soon with Outcome::Stopped), and what it does to the editor, on the
// window's thread while the editor holds that same text.

// Find: the next match (or the previous).
TextSearch::Result findIn(const TextTree &text, qsizetype selStart, qsizetype selLength,
                          const FindSettings &settings, TextSearch::Direction direction,
                          const std::atomic_bool *stop = nullptr);
// Selects the match, scrolled into view.
void selectMatch(EditorBox &editor, const TextMatch &match);

// Replace: the selection's replacement when it is a match, and the match
// after it in the text so replaced.
struct ReplaceStep {
    std::optional<QString> replacement;
    TextSearch::Result next;
};
ReplaceStep replaceIn(const TextTree &text, qsizetype selStart, qsizetype selLength,
                      const FindSettings &settings, const std::atomic_bool *stop = nullptr);
// The replacement is one undo step; the next match is selected.
void applyReplace(EditorBox &editor, const ReplaceStep &step);

// Replace All: every match in one edit, or none when the search did not
// look at the whole text.
struct ReplaceAllWork {
    TextSearch::Outcome outcome = TextSearch::Outcome::NotFound; // Found when any
    TextSearch::ReplaceAll edit;
};
ReplaceAllWork replaceAllIn(const TextTree &text, const FindSettings &settings,
                            const std::atomic_bool *stop = nullptr);
// One undo step; none leaves the text and the history as they were. Where
// memory runs out, std::bad_alloc comes back with the text unchanged.
struct ReplaceAllResult {
    TextSearch::Outcome outcome = TextSearch::Outcome::NotFound;
    qsizetype count = 0;
};
ReplaceAllResult applyReplaceAll(EditorBox &editor, const ReplaceAllWork &work);
// Both halves at once, on the window's thread.
ReplaceAllResult replaceAllInEditor(EditorBox &editor, const FindSettings &settings);

// The line that the program shows for each outcome.
QString wrapNotice(TextSearch::Direction direction);
QString notFoundMessage(const QString &pattern);
QString invalidPatternMessage(const FindSettings &settings);
QString gaveUpMessage();
QString searchingNotice();
QString stoppedNotice();
QString replacedMessage(qsizetype count);
