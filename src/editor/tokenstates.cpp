/*
 * Keeps the HTML tokenizer's state at the starts of lines, so that a line can be coloured without
 * scanning the text from its beginning, and mends those states after edits. A break is a line
 * whose state may no longer follow from the line before it; the lines below the first break are
 * sure. changed() moves states and breaks along with an edit, and settle() then scans on from the
 * first break until it meets a kept state that agrees, or takes over what a background job
 * derived. colour() starts from a sure state where there is one and from a guess elsewhere. States
 * are held per line in windows, at checkpoints in line counts shared with TextViewLayout, and at
 * offsets inside long lines. The document and those counts must already show an edit when
 * changed() hears of it.
 */
#include "editor/tokenstates.h"

#include <algorithm>

namespace
{
// A line this close after the first break is settled before it is
// coloured, if that takes no longer than a slice.
constexpr qsizetype settledReach = 4096;
// In milliseconds, as it is compared with QElapsedTimer::elapsed().
constexpr qint64 settlingSlice = 4;
// Lines are scanned in runs of about this many units; a longer line a part
// at a time, with some more after each part for a look-ahead.
constexpr qsizetype partLength = 64 * 1024;
constexpr qsizetype runLines = 256;
constexpr qsizetype lookAhead = 1024;
// Breaks kept apart, as edits with no settling between them leave them.
constexpr std::size_t maxBreaks = 256;
// States kept inside long lines, at most.
constexpr std::size_t insideKept = 4096;
// A new text or an edit that brings more lines than this is derived in the
// background; fewer take a slice or a few.
constexpr qsizetype backgroundLines = TokenStates::windowLength;

// Joins a span to the last one if it has the same kind and starts where that ends, so that a token
// cut between two scanned parts comes out whole: 10 units at 0 and 5 units at 10 become 15 units
// at 0.
void append(std::vector<html::Span> &spans, html::Span span)
{
    if (!spans.empty() && spans.back().kind == span.kind &&
        spans.back().start + spans.back().length == span.start) {
        spans.back().length += span.length;
        return;
    }
    spans.push_back(span);
}
} // namespace

TokenStates::TokenStates(const TextDocument &document, LineCounts &checkpoints)
    : m_document(document), m_checkpoints(checkpoints)
{
    reset();
}

void TokenStates::reset()
{
    // Nothing after the first line is derived yet.
    m_derivation.reset();
    m_breaks.clear();
    m_breaks.insert(1);
    m_front.reset();
    m_windows = {};
    m_inside.clear();
    if (m_inBackground && m_document.lineCount() > backgroundLines)
        startDerivation(0, m_document.lineCount());
}

void TokenStates::setDerivingInBackground(bool on)
{
    m_inBackground = on;
    if (!on) {
        // Its break stays, for the slices.
        m_derivation.reset();
        return;
    }
    // A new text heard of while off, nothing derived after its start.
    const qsizetype lines = m_document.lineCount();
    if (!m_derivation && firstUnsettled() == 1 && lines > backgroundLines &&
        !m_checkpoints.checkpoint(m_checkpoints.nextCheckpointLine(0)).known)
        startDerivation(0, lines);
}

void TokenStates::startDerivation(qsizetype line, qsizetype end)
{
    const qsizetype lines = m_document.lineCount();
    const html::State start = settledStart(line, false);
    std::vector<qsizetype> starts{line};
    for (qsizetype at = m_checkpoints.nextCheckpointLine(line); at < end;
         at = m_checkpoints.nextCheckpointLine(at))
        starts.push_back(at);
    if (end < lines)
        starts.push_back(end);
    auto derivation = std::make_unique<Derivation>();
    derivation->end = end;
    derivation->lines = lines;
    // The job's own break is taken out of this copy but stays in m_breaks until the job is taken
    // over. The lines count as unsettled meanwhile, and the slices can derive them if the job is
    // dropped.
    derivation->otherBreaks = m_breaks;
    derivation->otherBreaks.erase(line + 1);
    derivation->job = std::make_unique<StateDerivation>(m_document.version(), std::move(starts),
                                                        start, StateDerivation::defaultThreads());
    // Without a thread the slices derive the states, as after an edit.
    if (derivation->job->started())
        m_derivation = std::move(derivation);
}

// Brings the job's states into a document that may have been edited while it ran. A state after
// such an edit may be wrong, but the edit's break stands before it, and settle() compares with it
// to find where to stop.
void TokenStates::takeDerivation()
{
    const Derivation &derivation = *m_derivation;
    // Where a line of the version derived is now; -1 for one an edit replaced
    // unless `replaced` takes the first line after that edit instead.
    const auto now = [&](qsizetype line, bool replaced) {
        for (const Shift &shift : derivation.since) {
            if (line <= shift.line)
                continue;
            if (line <= shift.line + shift.removed) {
                if (!replaced)
                    return qsizetype(-1);
                line = shift.line + 1;
                continue;
            }
            line += shift.inserted - shift.removed;
        }
        return line;
    };
    const std::vector<qsizetype> &lines = derivation.job->lines();
    const std::vector<html::State> &states = derivation.job->states();
    // The state at the end is the one the lines after it are settled from,
    // not one they follow from.
    const bool front = derivation.end < derivation.lines;
    const std::size_t checkpoints = lines.size() - (front ? 1 : 0);
    // The state at index 0 is the one the job was given, so there is nothing to take from it.
    for (std::size_t i = 1; i < checkpoints; ++i) {
        if (const qsizetype line = now(lines[i], false); line >= 0)
            m_checkpoints.setCheckpoint(line, states[i].bits);
    }
    std::set<qsizetype> breaks = derivation.otherBreaks;
    if (front) {
        const qsizetype line = now(derivation.end, true);
        breaks.insert(line);
        // An edit made since may have changed the state reached at the end, so it is used only if
        // there was none. Otherwise settle() starts again from the line before the break.
        if (derivation.since.empty())
            m_front = std::pair{line, states.back()};
    }
    const qsizetype first = now(lines.front(), true) + 1;
    const qsizetype last = front ? now(derivation.end, true) : m_document.lineCount();
    // An empty range has its first line after its last, as takeChanged() leaves it, and must not
    // be widened from those two numbers.
    m_changedFirst = m_changedFirst <= m_changedLast ? qMin(m_changedFirst, first) : first;
    m_changedLast = qMax(m_changedLast, last);
    ++m_changes;
    m_breaks = std::move(breaks);
    // Last, since `derivation`, `lines` and `states` refer into it.
    m_derivation.reset();
}

std::pair<qsizetype, qsizetype> TokenStates::takeChanged()
{
    const std::pair changed{m_changedFirst, m_changedLast};
    m_changedFirst = 1;
    m_changedLast = 0;
    return changed;
}

// Takes the line count too and gives the text's end for it, so that textStart(line + 1) is where
// `line` ends, its break included, for the last line as well.
qsizetype TokenStates::textStart(qsizetype line) const
{
    return line < m_document.lineCount() ? m_document.lineStart(line) : m_document.length();
}

qsizetype TokenStates::firstUnsettled() const
{
    const qsizetype lines = m_document.lineCount();
    return m_breaks.empty() ? lines : qMin(lines, *m_breaks.begin());
}

// The state at the start of the edited line does not depend on the edit, but the one after it may,
// so a break goes there. States further on are moved rather than dropped: they may still be right,
// and settle() can then stop at the first that agrees.
void TokenStates::changed(const TextChange &change)
{
    const qsizetype line = change.line;
    const qsizetype removed = change.linesRemoved;
    const qsizetype inserted = change.linesInserted;
    const qsizetype shift = inserted - removed;
    // Where an old line went: lines the edit replaced go to the first new one.
    const auto moved = [&](qsizetype old) {
        return old <= line ? old : old <= line + removed ? line + 1 : old + shift;
    };

    const auto move = [&](std::set<qsizetype> &breaks) {
        std::set<qsizetype> to;
        for (const qsizetype at : breaks)
            to.insert(moved(at));
        to.insert(line + 1);
        breaks = std::move(to);
    };
    move(m_breaks);
    if (m_derivation) {
        // A running job goes on with the old text. Its other breaks move like the rest, and the
        // edit is noted for takeDerivation() to renumber the job's lines by.
        move(m_derivation->otherBreaks);
        m_derivation->since.push_back(Shift{line, removed, inserted});
    }
    // A front at or before the edited line was reached through text the edit left alone, so it
    // stays.
    if (m_front && m_front->first > line)
        m_front.reset();

    for (Window &window : m_windows) {
        std::vector<Kept> lines;
        const qsizetype first = moved(window.first);
        for (qsizetype i = 0; i < qsizetype(window.lines.size()); ++i) {
            const qsizetype old = window.first + i;
            if (old > line &&
                (old <= line + removed || removed > windowLength || inserted > windowLength))
                continue;
            const std::size_t at = std::size_t(moved(old) - first);
            if (at >= lines.size())
                lines.resize(at + 1);
            lines[at] = window.lines[std::size_t(i)];
        }
        window.lines = std::move(lines);
        window.first = first;
    }

    // TextViewLayout has moved the line counts, and the checkpoints in them, before it calls
    // changed(), so these are new line numbers: the inserted lines.
    m_checkpoints.forgetCheckpoints(line + 1, line + inserted);
    if (m_breaks.size() > maxBreaks)
        forgetAfterFirstBreak();

    const qsizetype editOffset = change.position - m_document.lineStart(line);
    std::map<std::pair<qsizetype, qsizetype>, Inside> inside;
    for (auto &[key, state] : m_inside) {
        const auto [at, offset] = key;
        // A state inside the edited line stays if it lies no further than the edit. Entries of
        // later lines move even if their line's start state changes, as colour() compares that
        // state before using one.
        if ((at == line && offset > editOffset) || (at > line && at <= line + removed))
            continue;
        inside.emplace(std::pair{moved(at), offset}, state);
    }
    m_inside = std::move(inside);

    // The job needs a sure state at `line`, which it has only if no other break comes before this
    // edit's. It ends at the first line after the inserted ones, where the old states can be
    // compared again.
    if (m_inBackground && inserted > backgroundLines && *m_breaks.begin() == line + 1)
        startDerivation(line, qMin(line + inserted + 1, m_document.lineCount()));
}

// Many breaks, each moved by every edit, are one: the states after the
// first are derived anew.
void TokenStates::forgetAfterFirstBreak()
{
    const qsizetype first = *m_breaks.begin();
    m_derivation.reset();
    // One break is enough here because the states after it are forgotten below: with none left to
    // agree with, settle() scans on to the end of the text.
    m_breaks = {first};
    for (Window &window : m_windows) {
        if (window.first >= first)
            window.lines.clear();
        else if (window.first + qsizetype(window.lines.size()) > first)
            window.lines.resize(std::size_t(first - window.first));
    }
    std::erase_if(m_inside, [first](const auto &item) { return item.first.first >= first; });
    m_checkpoints.forgetCheckpoints(first, m_checkpoints.size());
}

// Looks up what is stored and scans nothing. From the first break on, the state given may be one
// that an edit has made wrong.
std::optional<html::State> TokenStates::kept(qsizetype line) const
{
    if (line == 0)
        return html::startState();
    if (const std::optional<html::State> found = inWindows(line))
        return found;
    if (line >= m_checkpoints.size())
        return std::nullopt;
    const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(line);
    if (checkpoint.line == line && checkpoint.known)
        return html::State{checkpoint.value};
    return std::nullopt;
}

void TokenStates::forEachKept(const std::function<void(qsizetype, html::State)> &take) const
{
    take(0, html::startState());
    for (const Window &window : m_windows) {
        for (qsizetype i = 0; i < qsizetype(window.lines.size()); ++i) {
            if (window.lines[std::size_t(i)].known && window.first + i > 0)
                take(window.first + i, window.lines[std::size_t(i)].state);
        }
    }
    for (qsizetype line = 0; line < m_checkpoints.size();
         line = m_checkpoints.nextCheckpointLine(line)) {
        const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(line);
        if (checkpoint.known && line > 0)
            take(line, html::State{checkpoint.value});
    }
}

std::optional<html::State> TokenStates::inWindows(qsizetype line) const
{
    for (const Window &window : m_windows) {
        const qsizetype index = line - window.first;
        if (index >= 0 && index < qsizetype(window.lines.size()) &&
            window.lines[std::size_t(index)].known)
            return window.lines[std::size_t(index)].state;
    }
    return std::nullopt;
}

// Windows can overlap, so each one that spans the line is written: inWindows() takes the first it
// finds and could return an old state. No window is moved or stretched, so settling far away does
// not push out the lines shown.
bool TokenStates::overwriteInWindows(qsizetype line, html::State state)
{
    bool held = false;
    for (Window &window : m_windows) {
        const qsizetype index = line - window.first;
        if (index >= 0 && index < qsizetype(window.lines.size())) {
            window.lines[std::size_t(index)] = Kept{state, true};
            held = true;
        }
    }
    return held;
}

void TokenStates::keepInWindow(qsizetype line, html::State state)
{
    // The window near the line, or else the one used longest ago, anew.
    Window *near = nullptr;
    for (Window &window : m_windows) {
        const qsizetype end = window.first + qsizetype(window.lines.size());
        if (!window.lines.empty() && line >= window.first - settledReach &&
            line <= end + settledReach)
            near = &window;
    }
    if (!near) {
        near = &*std::min_element(
            m_windows.begin(), m_windows.end(),
            [](const Window &one, const Window &other) { return one.used < other.used; });
        near->lines.assign(1, Kept{state, true});
        near->first = line;
        near->used = ++m_uses;
        return;
    }
    Window &window = *near;
    window.used = ++m_uses;
    if (line < window.first) {
        window.lines.insert(window.lines.begin(), std::size_t(window.first - line), Kept{});
        window.first = line;
    } else if (line >= window.first + qsizetype(window.lines.size())) {
        window.lines.resize(std::size_t(line - window.first + 1));
    }
    window.lines[std::size_t(line - window.first)] = Kept{state, true};
    // The end farther from the line goes.
    const qsizetype excess = qsizetype(window.lines.size()) - windowLength;
    if (excess <= 0)
        return;
    const qsizetype last = window.first + qsizetype(window.lines.size()) - 1;
    // The entry at index i belongs to line `first` + i, so a cut at the front has to move `first`
    // by as much, while one at the back leaves it.
    if (line - window.first > last - line) {
        window.lines.erase(window.lines.begin(), window.lines.begin() + std::ptrdiff_t(excess));
        window.first += excess;
    } else {
        window.lines.resize(std::size_t(windowLength));
    }
}

std::pair<qsizetype, html::State> TokenStates::nearestKept(qsizetype line) const
{
    std::optional<std::pair<qsizetype, html::State>> inWindow;
    for (const Window &window : m_windows) {
        if (window.lines.empty() || line < window.first)
            continue;
        for (qsizetype i = qMin(line - window.first, qsizetype(window.lines.size()) - 1); i >= 0;
             --i) {
            const Kept &kept = window.lines[std::size_t(i)];
            if (kept.known) {
                if (!inWindow || window.first + i > inWindow->first)
                    inWindow = std::pair{window.first + i, kept.state};
                break;
            }
        }
    }
    for (qsizetype at = line;;) {
        const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(at);
        if (inWindow && inWindow->first >= checkpoint.line)
            return *inWindow;
        if (checkpoint.line == 0)
            return {0, html::startState()};
        if (checkpoint.known)
            return {checkpoint.line, html::State{checkpoint.value}};
        // A block made by an edit since: the one before has its state.
        at = checkpoint.line - 1;
    }
}

// The line must lie before the first break: there the nearest kept state is right, and so are
// those scanned from it. States passed on the way are stored, so that a later call nearby scans
// less; `keep` puts them in a window too, for lines being coloured.
html::State TokenStates::settledStart(qsizetype line, bool keep)
{
    const std::pair<qsizetype, html::State> nearest = nearestKept(line);
    html::State state = nearest.second;
    if (nearest.first == line)
        return state;
    walk(nearest.first, state, [&](qsizetype next, html::State found) {
        if (keep)
            keepInWindow(next, found);
        m_checkpoints.setCheckpoint(next, found.bits);
        state = found;
        return next < line;
    });
    return state;
}

// Scans whole lines from the start of `line`, where the state is `state`. After each it calls
// `next` with the following line and its state, until that returns false. After the last line it
// passes the line count, where no line starts, so callers must not take it for a line.
void TokenStates::walk(qsizetype line, html::State state,
                       const std::function<bool(qsizetype, html::State)> &next) const
{
    const qsizetype lines = m_document.lineCount();
    while (line < lines) {
        const qsizetype start = textStart(line);
        qsizetype end = qMin(lines, line + runLines);
        // Halves the run until it fits one read: 256 lines, 128, and so on down to one, which may
        // still be too long and is then scanned in parts.
        while (end > line + 1 && textStart(end) - start > partLength)
            end = line + (end - line) / 2;
        if (textStart(end) - start > partLength) {
            state = scanInside(line, state, 0, textStart(end) - start, nullptr, {});
            if (!next(++line, state))
                return;
            continue;
        }
        const QString text = m_document.mid(start, textStart(end) - start);
        const QChar *units = text.constData();
        const qsizetype size = text.size();
        qsizetype at = 0;
        while (line < end) {
            qsizetype lineEnd = at;
            while (lineEnd < size && units[lineEnd] != u'\n' && units[lineEnd] != u'\r')
                ++lineEnd;
            // A carriage return and line feed together are one break; counted as two they would
            // put `line` out of step with the document.
            if (lineEnd < size)
                lineEnd +=
                    units[lineEnd] == u'\r' && lineEnd + 1 < size && units[lineEnd + 1] == u'\n'
                        ? 2
                        : 1;
            const bool last = line + 1 == lines;
            if (last)
                lineEnd = size;
            // A line's text with its break is whole to the tokenizer.
            state = html::scan(state, text, at, lineEnd, last, nullptr).state;
            at = lineEnd;
            if (!next(++line, state))
                return;
        }
    }
}

// Offsets count from the line's start, and `state` is the one at `from`. A caller that wants the
// end state alone passes no `spans` and an empty `part`.
html::State TokenStates::scanInside(qsizetype line, html::State state, qsizetype from, qsizetype to,
                                    std::vector<html::Span> *spans,
                                    const std::function<void(qsizetype, html::State)> &part) const
{
    const qsizetype lineStart = m_document.lineStart(line);
    const qsizetype whole = textStart(line + 1) - lineStart;
    const bool lastLine = line + 1 == m_document.lineCount();
    qsizetype at = from;
    qsizetype margin = lookAhead;
    while (at < to) {
        const qsizetype upTo = qMin(to, at + partLength);
        const qsizetype textEnd = qMin(whole, upTo + margin);
        const QString text = m_document.mid(lineStart + at, textEnd - at);
        std::vector<html::Span> found;
        const html::Scanned scanned = html::scan(
            state, text, 0, upTo - at, lastLine && textEnd == whole, spans ? &found : nullptr);
        // Nothing was scanned because telling the token takes more text: the part is read again
        // with 2048 units after it, then 4096, and so on. Once the read reaches the line's end a
        // wider one would fetch the same text, so the loop must end there.
        if (scanned.end == 0) {
            // A look-ahead past the text fetched.
            if (textEnd == whole)
                break;
            margin *= 2;
            continue;
        }
        if (spans) {
            for (const html::Span &span : found)
                append(*spans, html::Span{at + span.start, span.length, span.kind});
        }
        state = scanned.state;
        // The tokenizer decides where a part ends, so the next one starts where it got to, not at
        // `upTo`.
        at += scanned.end;
        margin = lookAhead;
        if (part)
            part(at, state);
    }
    return state;
}

// Returns spans counted from `from`, with the line's start state they were derived from and
// whether it was sure. A layout coloured from them can so be checked later against the states then
// kept.
TokenStates::Colouring TokenStates::colour(qsizetype line, qsizetype from, qsizetype to)
{
    Colouring colouring;
    // Tries to make a line less than 4096 lines after the first break sure, for about 4
    // milliseconds or 8192 lines at most. It may not get there, so the first break is looked up
    // again below.
    if (line >= firstUnsettled() && line - firstUnsettled() < settledReach) {
        QElapsedTimer clock;
        clock.start();
        settle(clock, settlingSlice, 2 * settledReach);
    }
    colouring.settled = line < firstUnsettled();
    if (colouring.settled) {
        colouring.lineStart = settledStart(line, true);
    } else {
        // From the state kept nearest before it in its block, or the data
        // state at the block's start: right for most text outside comments
        // and scripts, and corrected once the slices reach it.
        const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(line);
        qsizetype at = checkpoint.line;
        html::State state = checkpoint.known ? html::State{checkpoint.value} : html::startState();
        for (qsizetype near = line; near > at; --near) {
            if (const std::optional<html::State> found = inWindows(near)) {
                at = near;
                state = *found;
                break;
            }
        }
        // The guess is not stored in a window or at a checkpoint. settle() compares with the
        // states there and could stop at a guess as if it had been derived.
        if (at < line)
            walk(at, state, [&](qsizetype next, html::State found) {
                state = found;
                return next < line;
            });
        colouring.lineStart = state;
    }

    // From the state kept nearest before `from` inside the line.
    qsizetype at = 0;
    html::State state = colouring.lineStart;
    if (from > 0) {
        // This is the first entry past `from`, so stepping back gives the nearest at or before it,
        // until the entries of another line begin.
        auto found = m_inside.upper_bound(std::pair{line, from});
        while (found != m_inside.begin()) {
            --found;
            if (found->first.first != line)
                break;
            // A state inside the line holds for the line start it was scanned from; entries from
            // another start are passed over.
            if (found->second.lineStart == colouring.lineStart) {
                at = found->first.second;
                state = found->second.state;
                break;
            }
        }
    }
    std::vector<html::Span> spans;
    // Kept when the scan is longer than one part, so that a later piece of the line starts near
    // its own place. A guessed line start is not worth keeping states for.
    const bool keepInside = colouring.settled && to - at > partLength;
    scanInside(line, state, at, to, &spans, [&](qsizetype offset, html::State found) {
        if (!keepInside || offset > to)
            return;
        if (m_inside.size() >= insideKept)
            m_inside.clear();
        m_inside[std::pair{line, offset}] = Inside{colouring.lineStart, found};
    });
    for (const html::Span &span : spans) {
        // Cuts each span to the piece and counts it from there: for a piece from 1024 to 2048, 100
        // units at 1000 become 76 units at 0.
        const qsizetype start = qMax(span.start, from);
        const qsizetype end = qMin(span.start + span.length, to);
        if (end > start)
            colouring.spans.push_back(html::Span{start - from, end - start, span.kind});
    }
    return colouring;
}

// Mends the states from the first break on, then from the next, until none is left or the limit is
// reached; negative `lines` set no limit on lines. While a job runs it does nothing and returns 0,
// since the job's states would replace the work.
qsizetype TokenStates::settle(const QElapsedTimer &clock, qint64 deadline, qsizetype lines)
{
    if (m_derivation) {
        if (!m_derivation->job->finished())
            return 0;
        takeDerivation();
    }
    qsizetype scanned = 0;
    bool changed = false;
    const qsizetype count = m_document.lineCount();
    const auto enough = [&] {
        return (lines >= 0 && scanned >= lines) || clock.elapsed() >= deadline;
    };
    while (!m_breaks.empty() && !enough()) {
        const qsizetype mark = *m_breaks.begin();
        // No line starts at or after the count, so there is no state left to mend.
        if (mark >= count) {
            m_breaks.clear();
            m_front.reset();
            break;
        }
        qsizetype at = mark - 1;
        html::State state;
        // An earlier slice left the state it had reached here, so the scan goes on from the break
        // itself. Without one it starts a line earlier, at the last sure line.
        if (m_front && m_front->first == mark) {
            at = mark;
            state = m_front->second;
        } else {
            // Kept at checkpoints only: the window stays where lines are shown.
            state = settledStart(at, false);
        }
        m_front.reset();
        qsizetype checkpointLine = m_checkpoints.nextCheckpointLine(at);
        walk(at, state, [&](qsizetype line, html::State found) {
            ++scanned;
            if (line >= count) {
                m_breaks.clear();
                return false;
            }
            // Breaks passed are mended along with the first.
            while (!m_breaks.empty() && *m_breaks.begin() <= line)
                m_breaks.erase(m_breaks.begin());
            std::optional<html::State> old = inWindows(line);
            const bool atCheckpoint = line == checkpointLine;
            if (atCheckpoint) {
                const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(line);
                if (!old && checkpoint.known)
                    old = html::State{checkpoint.value};
                checkpointLine = m_checkpoints.nextCheckpointLine(line);
            }
            // The states kept after it follow from it, as they did.
            if (old && *old == found)
                return false;
            overwriteInWindows(line, found);
            // Counted once a call, however many states change.
            if (!changed)
                ++m_changes;
            changed = true;
            m_changedFirst = m_changedFirst <= m_changedLast ? qMin(m_changedFirst, line) : line;
            m_changedLast = qMax(m_changedLast, line);
            if (atCheckpoint)
                m_checkpoints.setCheckpoint(line, found.bits);
            // The clock read now and then: a line is scanned in far less.
            if ((lines >= 0 && scanned >= lines) || (scanned % 64 == 0 && enough())) {
                // The states kept after this line are still the old ones, so a break goes here,
                // with the state found, for the next call to go on from.
                m_breaks.insert(line);
                m_front = std::pair{line, found};
                return false;
            }
            return true;
        });
    }
    return scanned;
}
