/*
 * Lays out the document's text in segments and keeps the row count of every line. A line up to
 * pieceLength is one segment; a longer one is cut into regions at fixed distances, and each region
 * into pieces found only as far as they are asked for. Positions are mapped to segments by
 * segmentOf, to layout offsets by offsetIn, and back by positionOf, all allowing for text being
 * composed. Layouts are made on demand by layout, which also corrects the row counts from what it
 * laid out. A change of font or width drops the layouts and turns the counts back into estimates.
 */
#include "editor/textviewlayout.h"

#include "editor/colouredrows.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <algorithm>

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
    // The font's own height stands in should the sample give no row.
    m_rowHeight = row.isValid() ? row.height() : metrics.height();
    m_averageWidth = metrics.averageCharWidth();
    m_fit.setFont(font, m_tabStop);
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
    // Counting starts over from the first line.
    m_countFrom = 0;
}

void TextViewLayout::clear()
{
    m_layouts.clear();
    m_longLines.clear();
    m_rows.remove(0, m_rows.size());
    // Every line gets an estimate at once, so the row total can be used before any line is laid
    // out.
    m_rows.insert(0, m_document.lineCount(),
                  [this](qsizetype line) { return qint32(estimatedRows(line).rows); });
    m_countFrom = 0;
    m_states.reset();
}

void TextViewLayout::setPreedit(const Preedit &preedit)
{
    // Both the segment the composition leaves and the one it enters wrap anew. A negative position
    // means no composition.
    for (const qsizetype position : {m_preedit.position, preedit.position}) {
        if (position < 0)
            continue;
        // The old position may lie past the end of a text since shortened.
        const Segment segment = segmentOf(qMin(position, m_document.length()));
        m_layouts.erase(segment);
        // The number stays in use but is marked as not counted, and counting goes back to this
        // line at the latest.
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

// The first grapheme boundary at or after the offset, so that no cut splits a surrogate pair or a
// combined character. An offset between the two halves of a pair at 99 and 100 moves from 100 to
// 101.
qsizetype TextViewLayout::graphemeBoundaryFrom(qsizetype line, qsizetype offset) const
{
    const qsizetype length = lineLength(line);
    if (offset <= 0 || offset >= length)
        return qBound(qsizetype(0), offset, length);
    // Only a window around the offset is read, which keeps the cost the same however long the line
    // is.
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
    // A region's start may have moved past its multiple of regionLength. Were that length 1000 and
    // region 2 moved to start at 2001, offset 2000 would divide to 2 but belong to region 1.
    while (index > 0 && offset < regionStart(line, index))
        --index;
    return index;
}

TextViewLayout::Region &TextViewLayout::region(qsizetype line, qsizetype index) const
{
    Region &found = m_longLines[line].regions[index];
    // A region always has its first start, which extend relies on when it reads the last one.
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
        // QTextLayout does not stack its rows itself; without this they would all lie at the top.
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
    // Goes on until a start beyond the offset is known, so the piece holding the offset also has
    // its end.
    while (!region.complete && region.starts.back() <= offset) {
        const qsizetype start = region.starts.back();
        for (qsizetype reach = pieceLength;; reach *= 2) {
            // The cut never passes the region's end, which is why each region can be laid out
            // without the ones before it.
            const qsizetype cut = qMin(regionEnd, graphemeBoundaryFrom(line, start + reach));
            QTextLayout layout(m_document.mid(lineStart + start, cut - start), m_font);
            layOutRows(layout);
            const int rows = layout.lineCount();
            // The region's end is a real end for its last piece, so here the last row counts too.
            if (cut == regionEnd) {
                region.rows.push_back(rows);
                region.complete = true;
                region.end = regionEnd;
                break;
            }
            if (rows >= 2) {
                // With 5 rows laid out, 4 belong to this piece and the next starts at the text of
                // the fifth. At least two rows are needed, or the next piece would start where
                // this one does.
                region.rows.push_back(rows - 1);
                region.starts.push_back(start + layout.lineAt(rows - 1).textStart());
                break;
            }
            // One row longer than the piece: zero-width characters, or a
            // box wider than a piece's text.
            if (reach >= 16 * pieceLength) {
                // After reaches of 1, 2, 4, 8 and 16 pieces the cut is taken as it stands, which
                // bounds the work on a row that will not end.
                region.rows.push_back(rows);
                region.starts.push_back(cut);
                break;
            }
        }
        grown = true;
    }
    // The line's total changes only when pieces were added, so a lookup in known pieces leaves the
    // counts alone.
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
    // The last piece starting at or before the offset: with starts 0, 900 and 1850, offset 900 is
    // in piece 1, not piece 0.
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
    // Finding the piece also extends the region past it, so the next start is known unless this is
    // the region's last piece.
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

// Leaves the segment as it was when there is none after it.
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
        // The unit just before this piece's start lies in the piece before, even across a region's
        // edge.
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
    // A composition on the border of two pieces belongs to the later one, as segmentOf decides, so
    // just one segment shows it.
    return m_preedit.position >= 0 && !m_preedit.text.isEmpty() &&
           segmentOf(m_preedit.position) == segment;
}

int TextViewLayout::offsetIn(Segment segment, qsizetype position, bool character) const
{
    const qsizetype offset = position - segmentStart(segment);
    // With 3 units composed at offset 5, position 7 is at 10. Position 5 itself is at 5 for a
    // caret and at 8 for its character.
    if (holdsPreedit(segment) &&
        (position > m_preedit.position || (character && position == m_preedit.position)))
        return int(offset + m_preedit.text.size());
    return int(offset);
}

qsizetype TextViewLayout::positionOf(Segment segment, int offset) const
{
    qsizetype position = segmentStart(segment) + offset;
    // The way back from offsetIn: with 3 units composed at 5, offset 10 gives 7, while offsets 6
    // and 7, inside the composed text, fall to 5.
    if (holdsPreedit(segment) && position > m_preedit.position)
        position = qMax(m_preedit.position, position - m_preedit.text.size());
    return qMin(position, segmentEnd(segment));
}

const QTextLayout &TextViewLayout::layout(Segment segment)
{
    Entry &entry = m_layouts[segment];
    // Marks the entry as used in the present generation, also when its layout is already there.
    entry.generation = m_generation;
    if (entry.layout)
        return *entry.layout;

    const qsizetype start = segmentStart(segment);
    entry.layout =
        std::make_unique<QTextLayout>(m_document.mid(start, segmentEnd(segment) - start), m_font);
    QTextLayout &layout = *entry.layout;
    layout.setCacheEnabled(true);
    const bool preedit = holdsPreedit(segment);
    if (preedit)
        layout.setPreeditArea(int(m_preedit.position - start), m_preedit.text);
    // Colours laid out as formats are worked out now; the others only once
    // drawn, as a layout asked for its height is not.
    if (preedit || (m_coloured && (cutBySelection(segment) || holdsRightToLeft(layout.text())))) {
        entry.colours = colourSpans(segment, entry);
        layout.setFormats(preedit ? preeditFormats(segment, entry) : colourRanges(entry.colours));
    }
    layOutRows(layout);
    // A line the counts do not know yet is still laid out, only not counted.
    if (segment.line >= m_rows.size())
        return layout;
    // A short line's layout is its whole count. A long line's piece corrects only its own share,
    // and not while it holds composed text.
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
    // Only a piece that starts exactly here and has its rows recorded is corrected. The last start
    // of an unfinished region has no rows yet.
    if (at == region.starts.end() || *at != segment.start || piece >= region.rows.size() ||
        region.rows[piece] == rows)
        return;
    region.rows[piece] = rows;
    setRows(segment.line, longLineRows(segment.line));
}

// Lays nothing out: it looks for the nearest segment of the line, at or before the position, that
// has a layout. That segment may end before the position, so the caller gets it along with its
// height.
std::optional<std::pair<Segment, qreal>> TextViewLayout::laidOutAt(qsizetype position) const
{
    const qsizetype line = m_document.lineOf(position);
    const qsizetype offset = position - m_document.lineStart(line);
    // upper_bound finds the first segment past the position, so the one wanted is just before it.
    auto found = m_layouts.upper_bound(Segment{line, offset});
    if (found == m_layouts.begin())
        return std::nullopt;
    --found;
    if (found->first.line != line || !found->second.layout)
        return std::nullopt;
    return std::pair{found->first, found->second.layout->boundingRect().height()};
}
