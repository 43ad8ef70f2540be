#include "editor/tokenstates.h"

namespace
{
// A line this close after the first break is settled before it is
// coloured, if that takes no longer than a slice.
constexpr qsizetype settledReach = 4096;
constexpr qint64 settlingSlice = 4;
// Lines are scanned in runs of about this many units; a longer line a part
// at a time, with some more after each part for a look-ahead.
constexpr qsizetype partLength = 64 * 1024;
constexpr qsizetype runLines = 256;
constexpr qsizetype lookAhead = 1024;
// States kept inside long lines, at most.
constexpr std::size_t insideKept = 4096;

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
    m_breaks.clear();
    m_breaks.insert(1);
    m_front.reset();
    m_window.clear();
    m_windowFirst = 0;
    m_inside.clear();
}

qsizetype TokenStates::textStart(qsizetype line) const
{
    return line < m_document.lineCount() ? m_document.lineStart(line) : m_document.length();
}

qsizetype TokenStates::firstUnsettled() const
{
    const qsizetype lines = m_document.lineCount();
    return m_breaks.empty() ? lines : qMin(lines, *m_breaks.begin());
}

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

    std::set<qsizetype> breaks;
    for (const qsizetype at : m_breaks)
        breaks.insert(moved(at));
    breaks.insert(line + 1);
    m_breaks = std::move(breaks);
    if (m_front && m_front->first > line)
        m_front.reset();

    if (!m_window.empty()) {
        std::vector<Kept> window;
        const qsizetype first = moved(m_windowFirst);
        for (qsizetype i = 0; i < qsizetype(m_window.size()); ++i) {
            const qsizetype old = m_windowFirst + i;
            if (old > line &&
                (old <= line + removed || removed > windowLength || inserted > windowLength))
                continue;
            const std::size_t at = std::size_t(moved(old) - first);
            if (at >= window.size())
                window.resize(at + 1);
            window[at] = m_window[std::size_t(i)];
        }
        m_window = std::move(window);
        m_windowFirst = first;
    }

    m_checkpoints.forgetCheckpoints(line + 1, line + inserted);

    const qsizetype editOffset = change.position - m_document.lineStart(line);
    std::map<std::pair<qsizetype, qsizetype>, Inside> inside;
    for (auto &[key, state] : m_inside) {
        const auto [at, offset] = key;
        if ((at == line && offset > editOffset) || (at > line && at <= line + removed))
            continue;
        inside.emplace(std::pair{moved(at), offset}, state);
    }
    m_inside = std::move(inside);
}

std::optional<html::State> TokenStates::kept(qsizetype line) const
{
    if (line == 0)
        return html::startState();
    const qsizetype index = line - m_windowFirst;
    if (index >= 0 && index < qsizetype(m_window.size()) && m_window[std::size_t(index)].known)
        return m_window[std::size_t(index)].state;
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
    for (qsizetype i = 0; i < qsizetype(m_window.size()); ++i) {
        if (m_window[std::size_t(i)].known && m_windowFirst + i > 0)
            take(m_windowFirst + i, m_window[std::size_t(i)].state);
    }
    for (qsizetype line = 0; line < m_checkpoints.size();
         line = m_checkpoints.nextCheckpointLine(line)) {
        const LineCounts::Checkpoint checkpoint = m_checkpoints.checkpoint(line);
        if (checkpoint.known && line > 0)
            take(line, html::State{checkpoint.value});
    }
}

void TokenStates::keepInWindow(qsizetype line, html::State state)
{
    const qsizetype end = m_windowFirst + qsizetype(m_window.size());
    if (m_window.empty() || line < m_windowFirst - settledReach || line > end + settledReach) {
        m_window.assign(1, Kept{state, true});
        m_windowFirst = line;
        return;
    }
    if (line < m_windowFirst) {
        m_window.insert(m_window.begin(), std::size_t(m_windowFirst - line), Kept{});
        m_windowFirst = line;
    } else if (line >= end) {
        m_window.resize(std::size_t(line - m_windowFirst + 1));
    }
    m_window[std::size_t(line - m_windowFirst)] = Kept{state, true};
    // The end farther from the line goes.
    const qsizetype excess = qsizetype(m_window.size()) - windowLength;
    if (excess <= 0)
        return;
    const qsizetype last = m_windowFirst + qsizetype(m_window.size()) - 1;
    if (line - m_windowFirst > last - line) {
        m_window.erase(m_window.begin(), m_window.begin() + std::ptrdiff_t(excess));
        m_windowFirst += excess;
    } else {
        m_window.resize(std::size_t(windowLength));
    }
}

std::pair<qsizetype, html::State> TokenStates::nearestKept(qsizetype line) const
{
    std::optional<std::pair<qsizetype, html::State>> inWindow;
    if (!m_window.empty() && line >= m_windowFirst) {
        for (qsizetype i = qMin(line - m_windowFirst, qsizetype(m_window.size()) - 1); i >= 0;
             --i) {
            if (m_window[std::size_t(i)].known) {
                inWindow = std::pair{m_windowFirst + i, m_window[std::size_t(i)].state};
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

void TokenStates::walk(qsizetype line, html::State state,
                       const std::function<bool(qsizetype, html::State)> &next) const
{
    const qsizetype lines = m_document.lineCount();
    while (line < lines) {
        const qsizetype start = textStart(line);
        qsizetype end = qMin(lines, line + runLines);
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
        at += scanned.end;
        margin = lookAhead;
        if (part)
            part(at, state);
    }
    return state;
}

TokenStates::Colouring TokenStates::colour(qsizetype line, qsizetype from, qsizetype to)
{
    Colouring colouring;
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
        for (qsizetype near = qMin(line, m_windowFirst + qsizetype(m_window.size()) - 1);
             near > at && near >= m_windowFirst; --near) {
            if (const Kept &found = m_window[std::size_t(near - m_windowFirst)]; found.known) {
                at = near;
                state = found.state;
                break;
            }
        }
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
        auto found = m_inside.upper_bound(std::pair{line, from});
        while (found != m_inside.begin()) {
            --found;
            if (found->first.first != line)
                break;
            if (found->second.lineStart == colouring.lineStart) {
                at = found->first.second;
                state = found->second.state;
                break;
            }
        }
    }
    std::vector<html::Span> spans;
    const bool keepInside = colouring.settled && to - at > partLength;
    scanInside(line, state, at, to, &spans, [&](qsizetype offset, html::State found) {
        if (!keepInside || offset > to)
            return;
        if (m_inside.size() >= insideKept)
            m_inside.clear();
        m_inside[std::pair{line, offset}] = Inside{colouring.lineStart, found};
    });
    for (const html::Span &span : spans) {
        const qsizetype start = qMax(span.start, from);
        const qsizetype end = qMin(span.start + span.length, to);
        if (end > start)
            colouring.spans.push_back(html::Span{start - from, end - start, span.kind});
    }
    return colouring;
}

qsizetype TokenStates::settle(const QElapsedTimer &clock, qint64 deadline, qsizetype lines)
{
    qsizetype scanned = 0;
    const qsizetype count = m_document.lineCount();
    const auto enough = [&] {
        return (lines >= 0 && scanned >= lines) || clock.elapsed() >= deadline;
    };
    while (!m_breaks.empty() && !enough()) {
        const qsizetype mark = *m_breaks.begin();
        if (mark >= count) {
            m_breaks.clear();
            m_front.reset();
            break;
        }
        qsizetype at = mark - 1;
        html::State state;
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
            const qsizetype index = line - m_windowFirst;
            const bool inWindow = index >= 0 && index < qsizetype(m_window.size());
            std::optional<html::State> old;
            if (inWindow && m_window[std::size_t(index)].known)
                old = m_window[std::size_t(index)].state;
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
            if (inWindow)
                m_window[std::size_t(index)] = Kept{found, true};
            if (atCheckpoint)
                m_checkpoints.setCheckpoint(line, found.bits);
            if (enough()) {
                m_breaks.insert(line);
                m_front = std::pair{line, found};
                return false;
            }
            return true;
        });
    }
    if (scanned > 0)
        ++m_revision;
    return scanned;
}
