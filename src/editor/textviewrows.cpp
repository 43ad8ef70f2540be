// The rows of each line, counted as lines are shown or a slice at a time in
// the background, estimated until then, and moved along with edits.
#include "editor/textviewlayout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Longer lines are counted only as far as they are shown: their estimate
// stands, rather than minutes of laying out.
constexpr qsizetype countedLineLength = 256 * TextViewLayout::regionLength;
} // namespace

qsizetype TextViewLayout::estimate(qsizetype units) const
{
    const qreal perRow = qMax(qreal(1), m_width / qMax(qreal(1), m_averageWidth));
    return qMax(qsizetype(1), qsizetype(std::ceil(qreal(units) / perRow)));
}

const TextViewLayout::Region *TextViewLayout::knownRegion(qsizetype line, qsizetype index) const
{
    const auto longLine = m_longLines.find(line);
    if (longLine == m_longLines.end())
        return nullptr;
    const auto found = longLine->second.regions.find(index);
    return found == longLine->second.regions.end() ? nullptr : &found->second;
}

// A region's rows as far as they are known, the rest by estimate.
TextViewLayout::LineRows TextViewLayout::regionRows(qsizetype line, qsizetype index) const
{
    const qsizetype nominalEnd = qMin(lineLength(line), (index + 1) * regionLength);
    const Region *found = knownRegion(line, index);
    if (!found)
        return LineRows{estimate(nominalEnd - index * regionLength), false};
    LineRows rows{0, found->complete};
    for (const qsizetype each : found->rows)
        rows.rows += each;
    if (!found->complete)
        rows.rows += estimate(qMax(qsizetype(0), nominalEnd - found->starts.back()));
    return rows;
}

TextViewLayout::LineRows TextViewLayout::longLineRows(qsizetype line) const
{
    LineRows rows{0, true};
    for (qsizetype index = 0; index * regionLength < lineLength(line); ++index) {
        const LineRows region = regionRows(line, index);
        rows.rows += region.rows;
        rows.exact = rows.exact && region.exact;
    }
    return rows;
}

// The rows of a line not laid out since it changed.
TextViewLayout::LineRows TextViewLayout::estimatedRows(qsizetype line) const
{
    const qsizetype length = lineLength(line);
    return length > pieceLength ? longLineRows(line) : LineRows{estimate(length), false};
}

void TextViewLayout::setRows(qsizetype line, LineRows rows) const
{
    m_rows.set(line, qint32(qMin<qsizetype>(rows.rows, INT_MAX)), rows.exact);
}

qsizetype TextViewLayout::rowCount() const
{
    return m_rows.total();
}

qsizetype TextViewLayout::rowsBefore(Segment segment) const
{
    qsizetype total = m_rows.sumBefore(segment.line);
    if (segment.start == 0)
        return total;
    const qsizetype index = regionIndexOf(segment.line, segment.start);
    for (qsizetype each = 0; each < index; ++each)
        total += regionRows(segment.line, each).rows;
    const Region &region = this->region(segment.line, index);
    for (std::size_t i = 0; i < region.rows.size() && region.starts[i] < segment.start; ++i)
        total += region.rows[i];
    return total;
}

std::pair<Segment, int> TextViewLayout::rowAt(qsizetype row) const
{
    const auto [at, before] = m_rows.lineAtSum(row);
    row -= before;
    const qsizetype length = lineLength(at);
    if (length <= pieceLength) {
        const int rows = const_cast<TextViewLayout *>(this)->layout(Segment{at, 0}).lineCount();
        return {Segment{at, 0}, int(qBound(qsizetype(0), row, qsizetype(rows - 1)))};
    }
    // Inside a long line: over the regions by their counts, then piece by piece.
    Segment last{at, 0};
    int lastRow = 0;
    for (qsizetype index = 0; index * regionLength < length; ++index) {
        const LineRows rows = regionRows(at, index);
        if (row >= rows.rows && (index + 1) * regionLength < length) {
            row -= rows.rows;
            continue;
        }
        Region &found = region(at, index);
        extend(at, index, found, length);
        for (std::size_t i = 0; i < found.rows.size(); ++i) {
            if (row < found.rows[i])
                return {Segment{at, found.starts[i]}, int(row)};
            row -= found.rows[i];
            last = Segment{at, found.starts[i]};
            lastRow = int(found.rows[i] - 1);
        }
    }
    return {last, lastRow};
}

bool TextViewLayout::hasRowsToCount() const
{
    return m_rows.unknownCount() > 0;
}

qint64 TextViewLayout::countingDelay() const
{
    // Longer than the time between two keys of a typist.
    constexpr qint64 typingPause = 300;
    return m_sinceEdit.isValid() ? qMax(qint64(0), typingPause - m_sinceEdit.elapsed()) : 0;
}

bool TextViewLayout::countRows(const QElapsedTimer &clock, qint64 deadline)
{
    while (hasRowsToCount()) {
        if (clock.elapsed() >= deadline)
            return true;
        // Lines that edits left unknown before the place counting went on to.
        const qsizetype line = m_rows.firstUnknown(m_countFrom);
        if (line >= m_rows.size()) {
            m_countFrom = 0;
            continue;
        }
        m_countFrom = line;
        const qsizetype length = lineLength(line);
        if (length > countedLineLength) {
            // Its estimate stands, rather than minutes of laying out.
            m_rows.set(line, m_rows.value(line), true);
        } else if (length > pieceLength) {
            // A few pieces at a time, so that no slice of counting runs long.
            bool left = false;
            for (qsizetype index = 0; index * regionLength < length && !left; ++index) {
                Region &found = region(line, index);
                if (!found.complete) {
                    extend(line, index, found, found.starts.back() + 8 * pieceLength);
                    left = true;
                }
            }
            if (left)
                continue;
            setRows(line, LineRows{longLineRows(line).rows, true});
        } else {
            const qsizetype start = m_document.lineStart(line);
            const QString text = m_document.mid(start, length);
            if (!holdsPreedit(Segment{line, 0}) && m_fit.fitsOneRow(text, m_width)) {
                setRows(line, LineRows{1, true});
                countFittingLinesAfter(line, clock, deadline);
                continue;
            }
            QTextLayout layout(text, m_font);
            if (holdsPreedit(Segment{line, 0}))
                layout.setPreeditArea(int(m_preedit.position - start), m_preedit.text);
            layOutRows(layout);
            setRows(line, LineRows{layout.lineCount(), true});
        }
    }
    return false;
}

// Most lines of a page fit the box: these are counted from one read of the
// text, many at a time, until one needs laying out.
void TextViewLayout::countFittingLinesAfter(qsizetype line, const QElapsedTimer &clock,
                                            qint64 deadline)
{
    constexpr qsizetype window = 64 * 1024;
    if (line + 1 >= m_rows.size())
        return;
    const qsizetype windowStart = m_document.lineStart(line + 1);
    const QString text = m_document.mid(windowStart, window);
    const bool reachesEnd = windowStart + text.size() >= m_document.length();
    qsizetype from = 0;
    for (qsizetype next = line + 1; next < m_rows.size(); ++next) {
        if (next % 256 == 0 && clock.elapsed() >= deadline)
            return;
        qsizetype end = from;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        if (end == text.size() && !reachesEnd)
            return;
        if (!m_rows.known(next)) {
            if (end - from > pieceLength || holdsPreedit(Segment{next, 0}) ||
                !m_fit.fitsOneRow(QStringView(text).sliced(from, end - from), m_width))
                return;
            setRows(next, LineRows{1, true});
            m_countFrom = next;
        }
        if (end == text.size())
            return;
        from =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
        if (from == text.size() && !reachesEnd)
            return;
    }
}

void TextViewLayout::reserveLines(qsizetype lines)
{
    m_rows.reserve(lines);
}

void TextViewLayout::changed(const TextChange &change)
{
    const bool insideLine = change.linesRemoved == 0 && change.linesInserted == 0;
    if (insideLine && m_longLines.count(change.line))
        editInsideLine(change.line, change);
    else
        forgetLines(change.line, change.line + change.linesRemoved,
                    change.linesInserted - change.linesRemoved);
    m_states.changed(change);
    m_countFrom = qMin(m_countFrom, change.line);
    m_sinceEdit.start();
}

void TextViewLayout::forgetLines(qsizetype first, qsizetype last, qsizetype shift)
{
    // The map nodes move over whole, so that an edit's news needs no memory.
    std::map<Segment, Entry> kept;
    while (!m_layouts.empty()) {
        auto node = m_layouts.extract(m_layouts.begin());
        const qsizetype line = node.key().line;
        if (line > last)
            node.key().line += shift;
        if (line < first || line > last)
            kept.insert(std::move(node));
    }
    m_layouts = std::move(kept);
    std::map<qsizetype, LongLine> longLines;
    while (!m_longLines.empty()) {
        auto node = m_longLines.extract(m_longLines.begin());
        const qsizetype line = node.key();
        if (line > last)
            node.key() += shift;
        if (line < first || line > last)
            longLines.insert(std::move(node));
    }
    m_longLines = std::move(longLines);

    // The lines after the edit keep their counts, moved.
    if (shift < 0)
        m_rows.remove(last + shift + 1, -shift);
    for (qsizetype line = first; line <= qMin(last, last + shift) && line < m_rows.size(); ++line)
        setRows(line, estimatedRows(line));
    if (shift > 0)
        m_rows.insert(last + 1, shift, [this, last](qsizetype i) {
            return qint32(qMin<qsizetype>(estimatedRows(last + 1 + i).rows, INT_MAX));
        });
}

// The pieces before the edit keep their place; from the edit on the line is
// wrapped again when it is next shown or counted, as it would be laid out
// whole: where its rows end never depends on the edits before.
void TextViewLayout::editInsideLine(qsizetype line, const TextChange &change)
{
    if (lineLength(line) <= pieceLength) {
        forgetLines(line, line, 0);
        return;
    }
    const qsizetype offset = change.position - m_document.lineStart(line);
    // Where a row or a cluster ends depends on a few characters after it.
    const qsizetype keptBefore = offset - clusterReach;
    auto &regions = m_longLines[line].regions;
    for (auto it = regions.begin(); it != regions.end();) {
        Region &region = it->second;
        if (region.starts.front() >= keptBefore) {
            it = regions.erase(it);
            continue;
        }
        if (!region.complete || region.end >= keptBefore) {
            std::size_t keep = 0;
            while (keep < region.rows.size() && keep + 1 < region.starts.size() &&
                   region.starts[keep + 1] < keptBefore)
                ++keep;
            region.starts.resize(keep + 1);
            region.rows.resize(keep);
            region.complete = false;
        }
        ++it;
    }
    // A layout stays while its piece does: it starts a kept piece whose end is known.
    const auto kept = [&](qsizetype start) {
        for (const auto &[index, region] : regions) {
            const auto found = std::lower_bound(region.starts.begin(), region.starts.end(), start);
            if (found != region.starts.end() && *found == start)
                return std::size_t(found - region.starts.begin()) < region.rows.size();
        }
        return false;
    };
    std::erase_if(m_layouts, [&](const auto &item) {
        return item.first.line == line && !kept(item.first.start);
    });
    setRows(line, longLineRows(line));
}

void TextViewLayout::prune()
{
    // Colouring a line may have derived the states of lines shown before it.
    if (m_coloured)
        dropStaleColours();
    std::erase_if(m_layouts,
                  [this](const auto &item) { return item.second.generation != m_generation; });
    ++m_generation;
}
