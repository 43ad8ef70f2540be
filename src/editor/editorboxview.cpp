// Points and positions on the viewport, and scrolling, through the one
// geometry of the view.
#include "editor/editorbox.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

// Finds the row of the segment's layout that holds the position, handing back the segment too when
// asked. The callers check isValid, as QTextLayout gives an invalid line for an offset outside its
// text.
QTextLine EditorBox::rowOf(qsizetype position, Segment *segmentOut) const
{
    const Segment segment = m_layout.segmentOf(position);
    if (segmentOut)
        *segmentOut = segment;
    const QTextLayout &layout = m_layout.layout(segment);
    return layout.lineForTextPosition(m_layout.offsetIn(segment, position));
}

int EditorBox::preeditCaretOffset() const
{
    return m_preedit.text.isEmpty() ? 0 : m_preedit.cursor;
}

QRect EditorBox::caretRect() const
{
    return caretRectAt(m_document.caret(), preeditCaretOffset());
}

// Empty when the view has no top for the segment or no row holds the position, so callers must
// take an empty rectangle as no place on screen.
QRect EditorBox::caretRectAt(qsizetype position, int preeditOffset) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    const std::optional<qreal> top = m_view.segmentTop(segment);
    if (!row.isValid() || !top)
        return QRect();
    // offsetIn puts a position at the composition before the composed text, so adding the
    // composition's cursor moves the caret into it: offset 5 with a cursor of 2 gives 7.
    const int offset = m_layout.offsetIn(segment, position) + preeditOffset;
    const qreal x = row.cursorToX(offset);
    return QRectF(ViewportGeometry::sideMargin + x, *top + row.y(), 1, row.height())
        .toAlignedRect();
}

std::pair<qsizetype, qsizetype> EditorBox::rowAt(qsizetype position) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    if (!row.isValid())
        return {position, position};
    // Goes back through positionOf, since the row's offsets count composed text that the document
    // does not hold.
    return {m_layout.positionOf(segment, row.textStart()),
            m_layout.positionOf(segment, row.textStart() + row.textLength())};
}

QRect EditorBox::characterRect(qsizetype position) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    const std::optional<qreal> top = m_view.segmentTop(segment);
    if (!row.isValid() || !top)
        return QRect();
    // Asked for as a character, the position at the composition lies after the composed text,
    // where the character itself is drawn.
    const int offset = m_layout.offsetIn(segment, position, true);
    const qreal x = row.cursorToX(offset);
    // At the row's end there is no further offset to measure to, so the width comes out as zero
    // and is raised to one pixel below.
    const qreal end = offset < row.textStart() + row.textLength() ? row.cursorToX(offset + 1) : x;
    return QRectF(ViewportGeometry::sideMargin + x, *top + row.y(), qMax(qreal(1), end - x),
                  row.height())
        .toAlignedRect();
}

qsizetype EditorBox::positionAt(QPointF point) const
{
    return pointToText(point, QTextLine::CursorBetweenCharacters);
}

qsizetype EditorBox::pointToText(QPointF point, QTextLine::CursorPosition where) const
{
    // The ViewportGeometry::sideMargin above the top row belongs to it.
    if (point.y() >= 0 && point.y() < ViewportGeometry::topMargin)
        point.setY(ViewportGeometry::topMargin);
    Segment segment = m_view.top().segment;
    // The top segment may begin above the viewport: with a margin of 4 and an offset of 30, its
    // top is at -26.
    qreal top = ViewportGeometry::topMargin - m_view.topOffset();
    // previous moves the segment before its height is taken, so the height subtracted is that of
    // the segment stepped onto. At the first segment the walk ends and the point counts as in it.
    while (point.y() < top && m_layout.previous(segment))
        top -= m_layout.height(segment);
    while (point.y() >= top + m_layout.height(segment)) {
        Segment following = segment;
        if (!m_layout.next(following))
            break;
        // The height of the segment being left must be added before moving on.
        top += m_layout.height(segment);
        segment = following;
    }
    const QTextLayout &layout = m_layout.layout(segment);
    QTextLine row = layout.lineAt(0);
    // A point below the last row leaves the loop with that row.
    for (int i = 0; i < layout.lineCount(); ++i) {
        row = layout.lineAt(i);
        if (point.y() < top + row.y() + row.height())
            break;
    }
    const int offset = row.xToCursor(point.x() - ViewportGeometry::sideMargin, where);
    return m_document.snapped(m_layout.positionOf(segment, offset));
}

void EditorBox::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype top = m_view.topRowNumber();
    // Setting the range or value can call scrollContentsBy at once; the flag keeps it from taking
    // that for a move by the user.
    m_movingBar = true;
    // The range goes first, because a scroll bar clamps its value to the range it has.
    bar->setRange(0, int(qMin(m_view.scrollMaximum(), qsizetype(INT_MAX))));
    bar->setPageStep(m_view.visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(qMin<qsizetype>(top, INT_MAX)));
    m_movingBar = false;
    if ((m_layout.hasRowsToCount() || m_layout.hasColoursToSettle()) && !m_counting.isActive())
        m_counting.start(0, this);
}

void EditorBox::scrollContentsBy(int, int)
{
    if (m_movingBar)
        return;
    // The user moved the bar, which counts rows.
    const auto [segment, row] = m_layout.rowAt(verticalScrollBar()->value());
    // Set directly and not through scrollTo, as the bar already stands where the user put it.
    m_view.setTop(RowPlace{segment, row});
    m_lastCaret = QRect();
    viewport()->update();
}

void EditorBox::scrollRows(qsizetype rows)
{
    scrollTo(m_view.rowsFrom(m_view.top(), rows));
}

void EditorBox::scrollTo(RowPlace top)
{
    if (!m_view.setTop(top))
        return;
    // Caret rectangles taken before the move no longer point at the screen.
    m_lastCaret = QRect();
    updateScrollBar();
    viewport()->update();
}

void EditorBox::wheelEvent(QWheelEvent *event)
{
    // By rows, so that a line wrapped over many rows scrolls inside itself.
    const QPoint pixels = event->pixelDelta();
    const int steps = event->angleDelta().y();
    if (pixels.y() != 0) {
        m_wheelPixels -= pixels.y();
        const qsizetype rows = qsizetype(m_wheelPixels / m_layout.rowHeight());
        // The part of a row left over waits for the next event: 50 pixels at a row height of 20
        // scroll 2 rows and keep 10.
        m_wheelPixels -= rows * m_layout.rowHeight();
        scrollRows(rows);
    } else if (steps != 0) {
        m_wheelSteps -= steps;
        const qsizetype rows = m_wheelSteps * QApplication::wheelScrollLines() / 120;
        // A notch is 120 units. At 3 lines a notch, 50 units give 150 / 120 = 1 row, which uses up
        // 40 and keeps 10. With 0 lines no row is scrolled, and qMax avoids dividing by zero.
        m_wheelSteps -= rows * 120 / qMax(1, QApplication::wheelScrollLines());
        scrollRows(rows);
    } else {
        return event->ignore();
    }
    event->accept();
}

void EditorBox::ensureCaretVisible()
{
    scrollTo(m_view.topShowing(m_view.rowOf(m_document.caret())));
}

void EditorBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A caret in view stays in view as its line wraps into more rows or fewer.
    const bool caretShown = m_view.showsWhole(m_view.rowOf(m_document.caret()));
    // Whether the caret shows is asked before this, since a new width drops the layouts and row
    // counts. The width stays at least 1 in a viewport narrower than its margins.
    m_layout.setWidth(qMax(qreal(1), viewport()->width() - 2 * ViewportGeometry::sideMargin));
    m_view.setHeight(viewport()->height());
    m_view.normalize();
    if (caretShown)
        m_view.setTop(m_view.topShowing(m_view.rowOf(m_document.caret())));
    updateScrollBar();
}
