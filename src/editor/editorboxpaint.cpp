/*
 * Paints the part of the text on screen, walking segment by segment from the view's top and
 * carrying a running y down until the viewport is full or the text ends. Plain text is drawn
 * during the walk, while coloured glyphs are gathered and drawn after it. Carets wait in a list
 * until both are down, so neither text nor selection covers them.
 */
#include "editor/editorbox.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

void EditorBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const qsizetype selectionStart = m_document.selStart();
    const qsizetype selectionEnd = selectionStart + m_document.selLength();
    m_layout.setSelection(selectionStart, selectionEnd);
    // Comes before top() and topOffset() are read, so that the segment and the y the walk starts
    // from belong to the same settled view.
    m_view.normalize();
    // Rows scrolled up do not show in the ViewportGeometry::sideMargin above the first one.
    painter.setClipRect(
        QRectF(0, ViewportGeometry::topMargin, viewport()->width(), viewport()->height()));
    const qsizetype caret = m_document.caret();
    const Segment caretSegment = m_layout.segmentOf(caret);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());

    struct Caret {
        Segment segment;
        QPointF at;
        int offset = 0;
    };
    std::vector<Caret> carets;
    Segment segment = m_view.top().segment;
    // The top row may lie inside its segment, so y can start negative: a margin of 4 and an offset
    // of 40 give -36.
    qreal y = ViewportGeometry::topMargin - m_view.topOffset();
    for (;;) {
        const QTextLayout &layout = m_layout.layout(segment);
        const qsizetype start = m_layout.segmentStart(segment);
        const qsizetype end = m_layout.segmentEnd(segment);
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to this segment: 15 to 30 over a segment from 10 to 20 marks 15 to
        // 20. An empty one gives equal offsets and adds no range.
        if (selectionEnd > start && selectionStart <= end) {
            const int from = m_layout.offsetIn(segment, qMax(selectionStart, start));
            const int to = m_layout.offsetIn(segment, qMin(selectionEnd, end));
            if (to > from)
                selections.append(QTextLayout::FormatRange{from, to - from, selected});
        }
        const QPointF at(ViewportGeometry::sideMargin, y);
        const qreal height = m_layout.height(segment);
        // A segment outside the area to repaint is not drawn, but its height still counts, or
        // those below would land too high.
        if (y + height < event->rect().top() || y > event->rect().bottom()) {
            y += height;
            if (y >= viewport()->height() || !m_layout.next(segment))
                break;
            continue;
        }
        if (m_layout.coloured())
            m_colouredGlyphs.add(painter, layout, at, m_layout.colours(segment), selections);
        else
            layout.draw(&painter, at, selections);
        // Only a line's last piece is followed by its break, and the document's last line has
        // none.
        const bool breakSelected = selectionStart <= end && selectionEnd > end &&
                                   m_layout.isLastPiece(segment) &&
                                   segment.line + 1 < m_document.lineCount();
        if (breakSelected) {
            // A selected line break shows as a space's width after the line.
            const QTextLine row = layout.lineAt(layout.lineCount() - 1);
            painter.fillRect(QRectF(ViewportGeometry::sideMargin + row.naturalTextWidth(),
                                    y + row.y(), QFontMetricsF(font()).horizontalAdvance(u' '),
                                    row.height()),
                             palette().highlight());
        }
        if (segment == caretSegment && hasFocus() && m_caretShown && m_dropCaret < 0)
            carets.push_back(
                Caret{segment, at, m_layout.offsetIn(segment, caret) + preeditCaretOffset()});
        // Shown in a window without focus too, as a drag comes in from elsewhere.
        if (m_dropCaret >= 0 && m_layout.segmentOf(m_dropCaret) == segment)
            carets.push_back(Caret{segment, at, m_layout.offsetIn(segment, m_dropCaret)});
        y += m_layout.height(segment);
        if (y >= viewport()->height() || !m_layout.next(segment))
            break;
    }
    m_colouredGlyphs.draw(painter);
    // Over the text, which a coloured paint draws last.
    for (const Caret &shown : carets)
        m_layout.layout(shown.segment).drawCursor(&painter, shown.at, shown.offset);
    m_layout.prune();
    // update() queues a later paint, so asking for one here does not recurse.
    if (m_layout.takeRecoloured())
        viewport()->update();
}
