#include "editor/textviewlayout.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Enough units around a place to tell whether a grapheme cluster goes on there.
constexpr qsizetype clusterReach = 32;
// Longer lines are counted only as far as they are shown: their estimate
// stands, rather than minutes of laying out.
constexpr qsizetype countedLineLength = 256 * TextViewLayout::regionLength;
} // namespace

TextViewLayout::TextViewLayout(const TextDocument &document) : m_document(document)
{
    clear();
}

void TextViewLayout::setFont(const QFont &font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    // Windows text boxes stop every eight average character widths.
    m_tabStop = 8 * metrics.averageCharWidth();
    // A laid-out row is higher than the font's height: rounded up to whole pixels.
    QTextLayout sample(QStringLiteral("x"), font);
    sample.beginLayout();
    QTextLine row = sample.createLine();
    sample.endLayout();
    m_rowHeight = row.isValid() ? row.height() : metrics.height();
    m_averageWidth = metrics.averageCharWidth();
    forgetCounts();
}

void TextViewLayout::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    forgetCounts();
}

// The counts made for another width or font stand as estimates until each
// line is shown or counted again: a resize costs what is on screen.
void TextViewLayout::forgetCounts()
{
    // A document changed unheard of is counted anew.
    if (m_rows.size() != m_document.lineCount()) {
        clear();
        return;
    }
    m_layouts.clear();
    m_longLines.clear();
    m_rows.forgetAll();
    m_countFrom = 0;
}

void TextViewLayout::clear()
{
    m_layouts.clear();
    m_longLines.clear();
    m_rows.remove(0, m_rows.size());
    m_rows.insert(0, m_document.lineCount(),
                  [this](qsizetype line) { return qint32(estimatedRows(line).rows); });
    m_countFrom = 0;
}

void TextViewLayout::setPreedit(const Preedit &preedit)
{
    for (const qsizetype position : {m_preedit.position, preedit.position}) {
        if (position < 0)
            continue;
        const Segment segment = segmentOf(qMin(position, m_document.length()));
        m_layouts.erase(segment);
        if (segment.line < m_rows.size())
            m_rows.set(segment.line, m_rows.value(segment.line), false);
        m_countFrom = qMin(m_countFrom, segment.line);
    }
    m_preedit = preedit;
}

qsizetype TextViewLayout::lineLength(qsizetype line) const
{
    return m_document.lineEnd(line) - m_document.lineStart(line);
}

qsizetype TextViewLayout::graphemeBoundaryFrom(qsizetype line, qsizetype offset) const
{
    const qsizetype length = lineLength(line);
    if (offset <= 0 || offset >= length)
        return qBound(qsizetype(0), offset, length);
    const qsizetype from = qMax(qsizetype(0), offset - clusterReach);
    const qsizetype to = qMin(length, offset + clusterReach);
    const QString around = m_document.mid(m_document.lineStart(line) + from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(int(offset - from));
    if (finder.isAtBoundary())
        return offset;
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? to : from + next;
}

qsizetype TextViewLayout::regionStart(qsizetype line, qsizetype index) const
{
    return index == 0 ? 0 : graphemeBoundaryFrom(line, index * regionLength);
}

qsizetype TextViewLayout::regionIndexOf(qsizetype line, qsizetype offset) const
{
    qsizetype index = offset / regionLength;
    while (index > 0 && offset < regionStart(line, index))
        --index;
    return index;
}

TextViewLayout::Region &TextViewLayout::region(qsizetype line, qsizetype index) const
{
    Region &found = m_longLines[line].regions[index];
    if (found.starts.empty())
        found.starts.push_back(regionStart(line, index));
    return found;
}

void TextViewLayout::layOutRows(QTextLayout &layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_tabStop);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(m_width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
}

// A piece is laid out with the text that follows it up to a piece's length;
// its last row, which that cut may have ended, starts the next piece.
void TextViewLayout::extend(qsizetype line, qsizetype index, Region &region, qsizetype offset) const
{
    const qsizetype lineStart = m_document.lineStart(line);
    const qsizetype regionEnd = regionStart(line, index + 1);
    bool grown = false;
    while (!region.complete && region.starts.back() <= offset) {
        const qsizetype start = region.starts.back();
        for (qsizetype reach = pieceLength;; reach *= 2) {
            const qsizetype cut = qMin(regionEnd, graphemeBoundaryFrom(line, start + reach));
            QTextLayout layout(m_document.mid(lineStart + start, cut - start), m_font);
            layOutRows(layout);
            const int rows = layout.lineCount();
            if (cut == regionEnd) {
                region.rows.push_back(rows);
                region.complete = true;
                region.end = regionEnd;
                break;
            }
            if (rows >= 2) {
                region.rows.push_back(rows - 1);
                region.starts.push_back(start + layout.lineAt(rows - 1).textStart());
                break;
            }
            // One row longer than the piece: zero-width characters, or a
            // box wider than a piece's text.
            if (reach >= 16 * pieceLength) {
                region.rows.push_back(rows);
                region.starts.push_back(cut);
                break;
            }
        }
        grown = true;
    }
    if (grown)
        setRows(line, longLineRows(line));
}

qsizetype TextViewLayout::pieceIndexOf(qsizetype line, qsizetype offset, const Region **out) const
{
    // The line's end belongs to its last piece.
    const qsizetype index = regionIndexOf(line, qMin(offset, lineLength(line) - 1));
    Region &found = region(line, index);
    extend(line, index, found, offset);
    *out = &found;
    const auto after = std::upper_bound(found.starts.begin(), found.starts.end(), offset);
    return qsizetype(after - found.starts.begin()) - 1;
}

qsizetype TextViewLayout::segmentStart(Segment segment) const
{
    return m_document.lineStart(segment.line) + segment.start;
}

qsizetype TextViewLayout::segmentEnd(Segment segment) const
{
    const qsizetype length = lineLength(segment.line);
    if (length <= pieceLength)
        return m_document.lineEnd(segment.line);
    const Region *found = nullptr;
    const qsizetype piece = pieceIndexOf(segment.line, segment.start, &found);
    const qsizetype lineStart = m_document.lineStart(segment.line);
    if (piece + 1 < qsizetype(found->starts.size()))
        return lineStart + found->starts[std::size_t(piece + 1)];
    // The region's last piece.
    return lineStart + regionStart(segment.line, regionIndexOf(segment.line, segment.start) + 1);
}

bool TextViewLayout::isLastPiece(Segment segment) const
{
    return segmentEnd(segment) == m_document.lineEnd(segment.line);
}

Segment TextViewLayout::segmentOf(qsizetype position) const
{
    const qsizetype line = m_document.lineOf(position);
    const qsizetype offset = position - m_document.lineStart(line);
    if (lineLength(line) <= pieceLength)
        return Segment{line, 0};
    const Region *found = nullptr;
    const qsizetype piece = pieceIndexOf(line, offset, &found);
    return Segment{line, found->starts[std::size_t(piece)]};
}

bool TextViewLayout::next(Segment &segment) const
{
    const qsizetype end = segmentEnd(segment);
    if (end < m_document.lineEnd(segment.line)) {
        segment.start = end - m_document.lineStart(segment.line);
        return true;
    }
    if (segment.line + 1 >= m_document.lineCount())
        return false;
    segment = Segment{segment.line + 1, 0};
    return true;
}

bool TextViewLayout::previous(Segment &segment) const
{
    if (segment.start > 0) {
        segment = segmentOf(m_document.lineStart(segment.line) + segment.start - 1);
        return true;
    }
    if (segment.line == 0)
        return false;
    segment = segmentOf(m_document.lineEnd(segment.line - 1));
    return true;
}

bool TextViewLayout::holdsPreedit(Segment segment) const
{
    return m_preedit.position >= 0 && !m_preedit.text.isEmpty() &&
           segmentOf(m_preedit.position) == segment;
}

int TextViewLayout::offsetIn(Segment segment, qsizetype position, bool character) const
{
    const qsizetype offset = position - segmentStart(segment);
    if (holdsPreedit(segment) &&
        (position > m_preedit.position || (character && position == m_preedit.position)))
        return int(offset + m_preedit.text.size());
    return int(offset);
}

qsizetype TextViewLayout::positionOf(Segment segment, int offset) const
{
    qsizetype position = segmentStart(segment) + offset;
    if (holdsPreedit(segment) && position > m_preedit.position)
        position = qMax(m_preedit.position, position - m_preedit.text.size());
    return qMin(position, segmentEnd(segment));
}

const QTextLayout &TextViewLayout::layout(Segment segment)
{
    Entry &entry = m_layouts[segment];
    entry.generation = m_generation;
    if (entry.layout)
        return *entry.layout;

    const qsizetype start = segmentStart(segment);
    entry.layout =
        std::make_unique<QTextLayout>(m_document.mid(start, segmentEnd(segment) - start), m_font);
    QTextLayout &layout = *entry.layout;
    layout.setCacheEnabled(true);
    if (holdsPreedit(segment)) {
        const int at = int(m_preedit.position - start);
        layout.setPreeditArea(at, m_preedit.text);
        QList<QTextLayout::FormatRange> formats = m_preedit.formats;
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    layOutRows(layout);
    if (segment.line >= m_rows.size())
        return layout;
    if (segment.start == 0 && lineLength(segment.line) <= pieceLength)
        setRows(segment.line, LineRows{layout.lineCount(), true});
    else if (lineLength(segment.line) > pieceLength && !holdsPreedit(segment))
        countShownPiece(segment, layout.lineCount());
    return layout;
}

// A piece laid out alone may wrap into a row more or fewer than the longer
// text it was cut from: what is shown is what counts.
void TextViewLayout::countShownPiece(Segment segment, int rows)
{
    const auto longLine = m_longLines.find(segment.line);
    if (longLine == m_longLines.end())
        return;
    const qsizetype index = regionIndexOf(segment.line, segment.start);
    const auto found = longLine->second.regions.find(index);
    if (found == longLine->second.regions.end())
        return;
    Region &region = found->second;
    const auto at = std::lower_bound(region.starts.begin(), region.starts.end(), segment.start);
    const std::size_t piece = std::size_t(at - region.starts.begin());
    if (at == region.starts.end() || *at != segment.start || piece >= region.rows.size() ||
        region.rows[piece] == rows)
        return;
    region.rows[piece] = rows;
    setRows(segment.line, longLineRows(segment.line));
}

std::optional<std::pair<Segment, qreal>> TextViewLayout::laidOutAt(qsizetype position) const
{
    const qsizetype line = m_document.lineOf(position);
    const qsizetype offset = position - m_document.lineStart(line);
    auto found = m_layouts.upper_bound(Segment{line, offset});
    if (found == m_layouts.begin())
        return std::nullopt;
    --found;
    if (found->first.line != line || !found->second.layout)
        return std::nullopt;
    return std::pair{found->first, found->second.layout->boundingRect().height()};
}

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
            QTextLayout layout(m_document.mid(m_document.lineStart(line), length), m_font);
            if (holdsPreedit(Segment{line, 0}))
                layout.setPreeditArea(int(m_preedit.position - m_document.lineStart(line)),
                                      m_preedit.text);
            layOutRows(layout);
            setRows(line, LineRows{layout.lineCount(), true});
        }
    }
    return false;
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
    std::erase_if(m_layouts,
                  [this](const auto &item) { return item.second.generation != m_generation; });
    ++m_generation;
}
