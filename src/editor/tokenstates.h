#pragma once

#include "editor/statederivation.h"
#include "html/htmltokenizer.h"
#include "text/linecounts.h"
#include "text/textdocument.h"

#include <QElapsedTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The tokenizer's state at the start of lines, so that colouring a line
// scans that line alone. A state is kept at the first line of every block of
// the line counts, and for each line of three windows of lines near the ones
// last coloured, such as the lines shown, the first and the last; a long line
// keeps some states inside it too.
//
// An edit breaks the chain of states after its line: the states kept after
// the break follow one another but not from the ones before it. The states
// after the first break are derived again, a slice at a time, from its line
// on until a line's new state equals the one kept for it: from there on the
// kept ones hold again. Until then what lies after a break is coloured from
// the states kept there, or from the data state at a checkpoint none was
// derived for, and is unsettled.
//
// After a new text, or an edit that brings many lines, the states at the
// checkpoints of those lines are derived off the window's thread on the
// version of the text then; settling waits for them. Edits made meanwhile
// are breaks of their own: the states derived stand for the lines they
// moved to, as the states kept after any edit do, and are settled after.
class TokenStates
{
public:
    // Lines of a window kept.
    static constexpr qsizetype windowLength = 8192;

    TokenStates(const TextDocument &document, LineCounts &checkpoints);

    // The whole text is new, and so are the checkpoints.
    void reset();
    // Derivations off the window's thread start only while on; off stops one.
    void setDerivingInBackground(bool on);
    // Whether one runs: settling waits for it.
    bool deriving() const { return m_derivation != nullptr; }
    // After the checkpoints followed the change.
    void changed(const TextChange &change);

    struct Colouring {
        std::vector<html::Span> spans; // offsets from the range's start
        bool settled = true;           // false: to be coloured again once settled
        html::State lineStart;         // the state it was coloured from
    };
    // The kinds of `line`'s units in [from, to), offsets in the line.
    Colouring colour(qsizetype line, qsizetype from, qsizetype to);

    bool unsettled() const { return !m_breaks.empty(); }
    // The lines whose states settling may have changed since last asked,
    // colouring a line included; empty when first > last.
    std::pair<qsizetype, qsizetype> takeChanged();
    bool hasChanged() const { return m_changedFirst <= m_changedLast; }
    // Counts the slices that changed states.
    quint64 changes() const { return m_changes; }
    // Lines before it have their right states; the line count when all do.
    qsizetype firstUnsettled() const;
    // Derives states after the first breaks until `deadline` has passed on
    // `clock` or `lines` lines were scanned; returns the lines scanned.
    qsizetype settle(const QElapsedTimer &clock, qint64 deadline, qsizetype lines = -1);

    // The state kept for a line's start, if any.
    std::optional<html::State> kept(qsizetype line) const;
    // Every line whose start has a state kept, in order.
    void forEachKept(const std::function<void(qsizetype, html::State)> &take) const;

private:
    struct Kept {
        html::State state;
        bool known = false;
    };
    struct Window {
        qsizetype first = 0;
        std::vector<Kept> lines;
        quint64 used = 0;
    };
    struct Inside {
        html::State lineStart; // the line's state it was derived from
        html::State state;
    };
    struct Shift {
        qsizetype line, removed, inserted;
    };
    struct Derivation {
        std::unique_ptr<StateDerivation> job;
        qsizetype end = 0;   // the line after those derived, or the line count
        qsizetype lines = 0; // the line count then
        std::vector<Shift> since;
        std::set<qsizetype> otherBreaks; // the breaks but the one it mends
    };

    qsizetype textStart(qsizetype line) const; // the document's length past the last line
    // Derives the checkpoints' states after `line` and before `end`, and
    // the state at `end`, in the background.
    void startDerivation(qsizetype line, qsizetype end);
    void takeDerivation();
    void forgetAfterFirstBreak();
    void keepInWindow(qsizetype line, html::State state);
    std::optional<html::State> inWindows(qsizetype line) const;
    // Whether a window holds the line; each that does takes the state.
    bool overwriteInWindows(qsizetype line, html::State state);
    // The nearest line at or before `line` with a state kept, and that state.
    std::pair<qsizetype, html::State> nearestKept(qsizetype line) const;
    // The state at a settled line's start; the lines scanned to it are kept
    // at their checkpoints, and in the window with `keep`.
    html::State settledStart(qsizetype line, bool keep);
    // Scans lines from `line` in `state`; `next` hears of the state at each
    // following line's start and says whether to go on.
    void walk(qsizetype line, html::State state,
              const std::function<bool(qsizetype, html::State)> &next) const;
    // Scans the units [from, to) of `line`, a part at a time; `part` hears
    // of the state at each part's end.
    html::State scanInside(qsizetype line, html::State state, qsizetype from, qsizetype to,
                           std::vector<html::Span> *spans,
                           const std::function<void(qsizetype, html::State)> &part) const;

    const TextDocument &m_document;
    LineCounts &m_checkpoints;
    std::set<qsizetype> m_breaks;
    // The right state at the first break's line, once a slice reached it.
    std::optional<std::pair<qsizetype, html::State>> m_front;
    std::array<Window, 3> m_windows;
    quint64 m_uses = 0;
    std::map<std::pair<qsizetype, qsizetype>, Inside> m_inside; // by line and offset
    std::unique_ptr<Derivation> m_derivation;
    bool m_inBackground = false;
    qsizetype m_changedFirst = 1;
    qsizetype m_changedLast = 0;
    quint64 m_changes = 0;
};
