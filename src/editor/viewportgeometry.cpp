/*
 * Holds one piece of scroll state, the segment and row at the viewport's top, and works out from
 * it what is visible, where segments stand and which top to use next. Paging and bringing a row
 * into sight walk the rows with rowsFrom() and add up their laid-out heights from heightOf(). The
 * methods that choose a top only return it; setTop() stores it. normalize() then forces it onto an
 * existing row, and has to run again after the height or the layout changes, since setHeight()
 * only stores its value.
 */
#include "editor/viewportgeometry.h"

ViewportGeometry::ViewportGeometry(const TextDocument &document, TextViewLayout &layout)
    : m_document(document), m_layout(layout)
{
}

bool ViewportGeometry::setTop(RowPlace top)
{
    const RowPlace old = m_top;
    m_top = top;
    normalize();
    // Compared after normalize(), so asking for a lower row while already at the lowest top
    // reports no move.
    return m_top != old;
}

void ViewportGeometry::normalize()
{
    // A reference into m_top: when m_top is replaced below, the row clamp reads the new segment
    // through it.
    Segment &top = m_top.segment;
    if (top.line >= m_document.lineCount())
        top = Segment{m_document.lineCount() - 1, 0};
    const qsizetype start = m_document.lineStart(top.line) + top.start;
    const qsizetype end = m_document.lineEnd(top.line);
    // A new layout may have moved the segment borders. If another segment now holds the position,
    // the old row number means nothing there and restarts at 0.
    if (const Segment found = m_layout.segmentOf(qMin(start, end)); found != top)
        m_top = RowPlace{found, 0};
    m_top.row = qBound(0, m_top.row, qMax(0, m_layout.layout(top).lineCount() - 1));
    m_top = qMin(m_top, lowestTop());
}

void ViewportGeometry::textChanged(const TextChange &change)
{
    Segment &top = m_top.segment;
    const qsizetype topStart = top.start;
    const qsizetype lastChanged = change.line + change.linesRemoved;
    if (top.line > lastChanged) {
        top.line += change.linesInserted - change.linesRemoved;
    } else if (top.line >= change.line) {
        if (top.line != change.line)
            m_top = RowPlace{Segment{change.line, 0}, 0};
        const qsizetype lineStart = m_document.lineStart(top.line);
        top = m_layout.segmentOf(qMin(lineStart + topStart, m_document.lineEnd(top.line)));
    }
    normalize();
}

int ViewportGeometry::visibleRows() const
{
    // The fraction is dropped: a height of 100 with rows of 18 gives 96 / 18, so 5 rows. A
    // viewport shorter than one row still counts 1.
    return qMax(1, int((m_height - topMargin) / m_layout.rowHeight()));
}

qsizetype ViewportGeometry::topRowNumber() const
{
    return m_layout.rowsBefore(m_top.segment) + m_top.row;
}

qsizetype ViewportGeometry::scrollMaximum() const
{
    return qMax(qsizetype(0), m_layout.rowCount() - visibleRows());
}

qreal ViewportGeometry::topOffset() const
{
    const QTextLayout &layout = m_layout.layout(m_top.segment);
    return layout.lineCount() > 0 ? layout.lineAt(qMin(m_top.row, layout.lineCount() - 1)).y() : 0;
}

std::optional<qreal> ViewportGeometry::segmentTop(Segment segment) const
{
    // Ends the walk about two viewport heights away, so asking for a distant segment doesn't step
    // through the whole document.
    const qreal reach = 2.0 * m_height + m_layout.rowHeight();
    Segment walk = m_top.segment;
    qreal y = topMargin - topOffset();
    if (segment < walk) {
        while (walk != segment) {
            if (!m_layout.previous(walk) || y < -reach)
                return std::nullopt;
            // Going up, the height is that of the segment just stepped onto; going down, that of
            // the segment being left, so it is added before next().
            y -= m_layout.height(walk);
        }
        return y;
    }
    while (walk != segment) {
        y += m_layout.height(walk);
        if (!m_layout.next(walk) || y > reach)
            return std::nullopt;
    }
    return y;
}

// Stops at the document's first or last row when the rows run out, so callers recognise an end by
// getting their own place back.
RowPlace ViewportGeometry::rowsFrom(RowPlace place, qsizetype rows) const
{
    while (rows > 0) {
        const int count = m_layout.layout(place.segment).lineCount();
        if (place.row + rows < count) {
            place.row += int(rows);
            break;
        }
        Segment after = place.segment;
        if (!m_layout.next(after)) {
            place.row = qMax(0, count - 1);
            break;
        }
        // Uses up the rows left in this segment, counting the step into the next. From row 1 of 3,
        // going down 4 leaves 2, counted from row 0 of the next segment.
        rows -= count - place.row;
        place = RowPlace{after, 0};
    }
    while (rows < 0) {
        if (place.row + rows >= 0) {
            place.row += int(rows);
            break;
        }
        Segment before = place.segment;
        if (!m_layout.previous(before)) {
            place.row = 0;
            break;
        }
        // The extra 1 is the step onto the previous segment's last row: from row 1, going up 3
        // leaves 1 more to go from there.
        rows += place.row + 1;
        place = RowPlace{before, qMax(0, m_layout.layout(before).lineCount() - 1)};
    }
    return place;
}

RowPlace ViewportGeometry::rowOf(qsizetype position) const
{
    const Segment segment = m_layout.segmentOf(position);
    const QTextLine row =
        m_layout.layout(segment).lineForTextPosition(m_layout.offsetIn(segment, position));
    return RowPlace{segment, row.isValid() ? row.lineNumber() : 0};
}

RowPlace ViewportGeometry::lowestTop() const
{
    const Segment last = m_layout.segmentOf(m_document.length());
    return topAbove(RowPlace{last, qMax(0, m_layout.layout(last).lineCount() - 1)});
}

bool ViewportGeometry::showsWhole(RowPlace row) const
{
    if (row < m_top)
        return false;
    qreal y = topMargin;
    for (RowPlace place = m_top;;) {
        const qreal height = heightOf(place);
        if (place == row)
            return y + height <= m_height;
        y += height;
        const RowPlace below = rowsFrom(place, 1);
        if (y >= m_height || below == place)
            return false;
        place = below;
    }
}

RowPlace ViewportGeometry::topShowing(RowPlace row) const
{
    if (row < m_top)
        return row;
    return showsWhole(row) ? m_top : topAbove(row);
}

// With a height of 100 and rows of 24, four rows end exactly at 100 and the fifth is returned.
// Near the document's end the result may lie below lowestTop(); setTop() pulls it back.
RowPlace ViewportGeometry::pageDown() const
{
    qreal y = topMargin;
    for (RowPlace place = m_top;;) {
        y += heightOf(place);
        const RowPlace below = rowsFrom(place, 1);
        // A row higher than the whole box is a page of its own.
        if (below == place || y + heightOf(below) > m_height)
            return below;
        place = below;
    }
}

RowPlace ViewportGeometry::pageUp() const
{
    // The row just above the top becomes the bottom row of the new page, so the two pages share no
    // row.
    const RowPlace above = rowsFrom(m_top, -1);
    return above == m_top ? m_top : topAbove(above);
}

qreal ViewportGeometry::heightOf(RowPlace row) const
{
    const QTextLayout &layout = m_layout.layout(row.segment);
    return row.row < layout.lineCount() ? layout.lineAt(row.row).height() : m_layout.rowHeight();
}

// The bottom row is counted without a test, so one too high for the viewport becomes the top
// itself.
RowPlace ViewportGeometry::topAbove(RowPlace bottom) const
{
    // Row by row as laid out: a row in a fallback font may be higher than the others.
    qreal used = topMargin + heightOf(bottom);
    for (RowPlace place = bottom;;) {
        const RowPlace above = rowsFrom(place, -1);
        if (above == place || used + heightOf(above) > m_height)
            return place;
        used += heightOf(above);
        place = above;
    }
}
