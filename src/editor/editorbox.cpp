#include "editor/editorbox.h"

#include "editor/editorboxaccessible.h"
#include "platform/clipboard.h"
#include "text/textnavigation.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <memory>
#include <new>

namespace
{
constexpr int enterCode = 13;
constexpr qreal margin = 4;
constexpr qreal topMargin = 4;
// How much of a long line an input method is shown around the caret.
constexpr qsizetype surroundingLength = 1024;

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool hasCommandModifier(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// A character the user typed, as opposed to an editing key (Backspace,
// Delete, arrows) that Qt also reports with a text.
bool isTypedCharacter(QChar c)
{
    return c.unicode() >= 0x20 ? c.unicode() != 0x7F : c == u'\t';
}

bool isTypedText(const QKeyEvent *event)
{
    const QString typed = event->text();
    return !hasCommandModifier(event) && !typed.isEmpty() &&
           std::all_of(typed.begin(), typed.end(), isTypedCharacter);
}

} // namespace

EditorBox::EditorBox(QWidget *parent) : QAbstractScrollArea(parent), m_layout(m_document)
{
    installEditorBoxAccessibility();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    m_layout.setFont(font());
    connect(&m_document, &TextDocument::textChanged, this, &EditorBox::onTextChanged);
    m_document.setLineRoomWatcher([this](qsizetype lines) { m_layout.reserveLines(lines); });
    connect(&m_document, &TextDocument::selectionChanged, this, &EditorBox::onSelectionChanged);
    updateScrollBar();
}

void EditorBox::setText(const QString &text)
{
    m_preedit = Preedit();
    m_layout.setPreedit(m_preedit);
    // A screen reader is told what went; nobody else pays for the copy.
    if (QAccessible::isActive())
        m_replacedText = m_document.text();
    m_document.setText(text);
    m_replacedText.clear();
    m_top = Segment{};
    m_topRow = 0;
    updateScrollBar();
}

void EditorBox::replaceAll(const QString &text)
{
    m_document.replaceAll(text);
    ensureCaretVisible();
}

void EditorBox::setSelText(const QString &text)
{
    m_document.setSelText(text);
    ensureCaretVisible();
}

void EditorBox::setSelStart(qsizetype position)
{
    m_document.setSelStart(position);
}

void EditorBox::setSelLength(qsizetype length)
{
    m_document.setSelLength(length);
}

void EditorBox::undo()
{
    try {
        m_document.undo();
    } catch (const std::bad_alloc &) {
        emit undoOutOfMemory();
        return;
    }
    ensureCaretVisible();
}

void EditorBox::redo()
{
    try {
        m_document.redo();
    } catch (const std::bad_alloc &) {
        emit redoOutOfMemory();
        return;
    }
    ensureCaretVisible();
}

void EditorBox::cut()
{
    if (!m_document.hasSelection())
        return;
    try {
        // The clipboard's data first, then the removal, which is whole or
        // nothing: running out of memory leaves the text as it was.
        std::unique_ptr<QMimeData> data(mimeDataOfSelection());
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
        QGuiApplication::clipboard()->setMimeData(data.release());
    } catch (const std::bad_alloc &) {
        emit cutOutOfMemory();
        return;
    }
    ensureCaretVisible();
}

void EditorBox::copy()
{
    if (!m_document.hasSelection())
        return;
    try {
        QGuiApplication::clipboard()->setMimeData(mimeDataOfSelection());
    } catch (const std::bad_alloc &) {
        emit copyOutOfMemory();
    }
}

void EditorBox::paste()
{
    insertMimeData(QGuiApplication::clipboard()->mimeData());
}

void EditorBox::selectAll()
{
    m_document.setSelection(0, m_document.length());
    updatePrimarySelection();
}

void EditorBox::updatePrimarySelection() const
{
    // X11's primary selection: what the user selected, for a middle click elsewhere.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_document.hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(mimeDataOfSelection(), QClipboard::Selection);
}

void EditorBox::pastePrimarySelection(QPointF point)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const QMimeData *primary = clipboard->mimeData(QClipboard::Selection);
    if (!mimetext::holdsText(primary))
        return;
    m_document.setSelStart(positionAt(point));
    insertMimeData(primary);
}

QMimeData *EditorBox::mimeDataOfSelection() const
{
    return mimetext::fromDocumentText(m_document.selText());
}

void EditorBox::insertMimeData(const QMimeData *source)
{
    try {
        if (const std::optional<QString> text = mimetext::toDocumentText(source))
            setSelText(*text);
    } catch (const std::bad_alloc &) {
        emit insertOutOfMemory();
    }
}

// Layout and geometry

std::optional<qreal> EditorBox::segmentTop(Segment segment) const
{
    const qreal reach = 2.0 * viewport()->height() + m_layout.rowHeight();
    Segment walk = m_top;
    qreal y = topMargin - topOffset();
    if (segment < m_top) {
        while (walk != segment) {
            if (!m_layout.previous(walk) || y < -reach)
                return std::nullopt;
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

QRect EditorBox::caretRectAt(qsizetype position, int preeditOffset) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    const std::optional<qreal> top = segmentTop(segment);
    if (!row.isValid() || !top)
        return QRect();
    const int offset = m_layout.offsetIn(segment, position) + preeditOffset;
    const qreal x = row.cursorToX(offset);
    return QRectF(margin + x, *top + row.y(), 1, row.height()).toAlignedRect();
}

std::pair<qsizetype, qsizetype> EditorBox::rowAt(qsizetype position) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    if (!row.isValid())
        return {position, position};
    return {m_layout.positionOf(segment, row.textStart()),
            m_layout.positionOf(segment, row.textStart() + row.textLength())};
}

QRect EditorBox::characterRect(qsizetype position) const
{
    Segment segment;
    const QTextLine row = rowOf(position, &segment);
    const std::optional<qreal> top = segmentTop(segment);
    if (!row.isValid() || !top)
        return QRect();
    const int offset = m_layout.offsetIn(segment, position, true);
    const qreal x = row.cursorToX(offset);
    const qreal end = offset < row.textStart() + row.textLength() ? row.cursorToX(offset + 1) : x;
    return QRectF(margin + x, *top + row.y(), qMax(qreal(1), end - x), row.height())
        .toAlignedRect();
}

qsizetype EditorBox::positionAt(QPointF point) const
{
    return pointToText(point, QTextLine::CursorBetweenCharacters);
}

qsizetype EditorBox::pointToText(QPointF point, QTextLine::CursorPosition where) const
{
    // The margin above the top row belongs to it.
    if (point.y() >= 0 && point.y() < topMargin)
        point.setY(topMargin);
    Segment segment = m_top;
    qreal top = topMargin - topOffset();
    while (point.y() < top && m_layout.previous(segment))
        top -= m_layout.height(segment);
    while (point.y() >= top + m_layout.height(segment)) {
        Segment following = segment;
        if (!m_layout.next(following))
            break;
        top += m_layout.height(segment);
        segment = following;
    }
    const QTextLayout &layout = m_layout.layout(segment);
    QTextLine row = layout.lineAt(0);
    for (int i = 0; i < layout.lineCount(); ++i) {
        row = layout.lineAt(i);
        if (point.y() < top + row.y() + row.height())
            break;
    }
    const int offset = row.xToCursor(point.x() - margin, where);
    return m_document.snapped(m_layout.positionOf(segment, offset));
}

// Scrolling, by whole rows as the Windows text box scrolls

int EditorBox::visibleRows() const
{
    return qMax(1, int((viewport()->height() - topMargin) / m_layout.rowHeight()));
}

qreal EditorBox::topOffset() const
{
    const QTextLayout &layout = m_layout.layout(m_top);
    return layout.lineCount() > 0 ? layout.lineAt(qMin(m_topRow, layout.lineCount() - 1)).y() : 0;
}

EditorBox::RowPlace EditorBox::rowsFrom(RowPlace place, qsizetype rows) const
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
        rows += place.row + 1;
        place = RowPlace{before, qMax(0, m_layout.layout(before).lineCount() - 1)};
    }
    return place;
}

// The last row stays at the bottom: the top goes no lower than a page above it.
EditorBox::RowPlace EditorBox::lowestTop() const
{
    const Segment last = m_layout.segmentOf(m_document.length());
    const RowPlace end{last, qMax(0, m_layout.layout(last).lineCount() - 1)};
    return rowsFrom(end, -(visibleRows() - 1));
}

EditorBox::RowPlace EditorBox::caretRow() const
{
    Segment segment;
    const QTextLine row = rowOf(m_document.caret(), &segment);
    return RowPlace{segment, row.isValid() ? row.lineNumber() : 0};
}

void EditorBox::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const qsizetype rows = m_layout.rowCount();
    const qsizetype top = m_layout.rowsBefore(m_top) + m_topRow;
    m_movingBar = true;
    bar->setRange(0, int(qBound(qsizetype(0), rows - visibleRows(), qsizetype(INT_MAX))));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(qMin<qsizetype>(top, INT_MAX)));
    m_movingBar = false;
    if (m_layout.hasRowsToCount() && !m_counting.isActive())
        m_counting.start(0, this);
}

void EditorBox::scrollContentsBy(int, int)
{
    if (m_movingBar)
        return;
    // The user moved the bar, which counts rows.
    const auto [segment, row] = m_layout.rowAt(verticalScrollBar()->value());
    m_top = segment;
    m_topRow = row;
    m_lastCaret = QRect();
    viewport()->update();
}

void EditorBox::scrollRows(qsizetype rows)
{
    scrollTo(rowsFrom(RowPlace{m_top, m_topRow}, rows));
}

void EditorBox::scrollTo(RowPlace top)
{
    const RowPlace old{m_top, m_topRow};
    m_top = top.segment;
    m_topRow = top.row;
    normalizeTop();
    if (old == RowPlace{m_top, m_topRow})
        return;
    // Caret rectangles taken before the move no longer point at the screen.
    m_lastCaret = QRect();
    updateScrollBar();
    viewport()->update();
}

void EditorBox::normalizeTop()
{
    if (m_top.line >= m_document.lineCount())
        m_top = Segment{m_document.lineCount() - 1, 0};
    const qsizetype start = m_document.lineStart(m_top.line) + m_top.start;
    const qsizetype end = m_document.lineEnd(m_top.line);
    if (const Segment found = m_layout.segmentOf(qMin(start, end)); found != m_top) {
        m_top = found;
        m_topRow = 0;
    }
    m_topRow = qBound(0, m_topRow, qMax(0, m_layout.layout(m_top).lineCount() - 1));
    const RowPlace lowest = lowestTop();
    if (lowest < RowPlace{m_top, m_topRow}) {
        m_top = lowest.segment;
        m_topRow = lowest.row;
    }
}

void EditorBox::wheelEvent(QWheelEvent *event)
{
    // By rows, so that a line wrapped over many rows scrolls inside itself.
    const QPoint pixels = event->pixelDelta();
    const int steps = event->angleDelta().y();
    if (pixels.y() != 0) {
        m_wheelPixels -= pixels.y();
        const qsizetype rows = qsizetype(m_wheelPixels / m_layout.rowHeight());
        m_wheelPixels -= rows * m_layout.rowHeight();
        scrollRows(rows);
    } else if (steps != 0) {
        m_wheelSteps -= steps;
        const qsizetype rows = m_wheelSteps * QApplication::wheelScrollLines() / 120;
        m_wheelSteps -= rows * 120 / qMax(1, QApplication::wheelScrollLines());
        scrollRows(rows);
    } else {
        return event->ignore();
    }
    event->accept();
}

void EditorBox::ensureCaretVisible()
{
    const RowPlace caret = caretRow();
    const RowPlace top{m_top, m_topRow};
    if (caret < top)
        return scrollTo(caret);
    if (rowsFrom(top, visibleRows() - 1) < caret)
        scrollTo(rowsFrom(caret, -(visibleRows() - 1)));
}

void EditorBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_layout.setWidth(qMax(qreal(1), viewport()->width() - 2 * margin));
    normalizeTop();
    updateScrollBar();
}

void EditorBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font());
        normalizeTop();
        updateScrollBar();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void EditorBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    normalizeTop();
    // Rows scrolled up do not show in the margin above the first one.
    painter.setClipRect(QRectF(0, topMargin, viewport()->width(), viewport()->height()));
    const qsizetype selectionStart = m_document.selStart();
    const qsizetype selectionEnd = selectionStart + m_document.selLength();
    const qsizetype caret = m_document.caret();
    const Segment caretSegment = m_layout.segmentOf(caret);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());

    Segment segment = m_top;
    qreal y = topMargin - topOffset();
    for (;;) {
        const QTextLayout &layout = m_layout.layout(segment);
        const qsizetype start = m_layout.segmentStart(segment);
        const qsizetype end = m_layout.segmentEnd(segment);
        QList<QTextLayout::FormatRange> selections;
        if (selectionEnd > start && selectionStart <= end) {
            const int from = m_layout.offsetIn(segment, qMax(selectionStart, start));
            const int to = m_layout.offsetIn(segment, qMin(selectionEnd, end));
            selections.append(QTextLayout::FormatRange{from, to - from, selected});
        }
        const QPointF at(margin, y);
        const qreal height = m_layout.height(segment);
        if (y + height < event->rect().top() || y > event->rect().bottom()) {
            y += height;
            if (y >= viewport()->height() || !m_layout.next(segment))
                break;
            continue;
        }
        layout.draw(&painter, at, selections);
        const bool breakSelected = selectionStart <= end && selectionEnd > end &&
                                   m_layout.isLastPiece(segment) &&
                                   segment.line + 1 < m_document.lineCount();
        if (breakSelected) {
            // A selected line break shows as a space's width after the line.
            const QTextLine row = layout.lineAt(layout.lineCount() - 1);
            painter.fillRect(QRectF(margin + row.naturalTextWidth(), y + row.y(),
                                    QFontMetricsF(font()).horizontalAdvance(u' '), row.height()),
                             palette().highlight());
        }
        if (segment == caretSegment && hasFocus() && m_caretShown && m_dropCaret < 0)
            layout.drawCursor(&painter, at,
                              m_layout.offsetIn(segment, caret) + preeditCaretOffset());
        // Shown in a window without focus too, as a drag comes in from elsewhere.
        if (m_dropCaret >= 0 && m_layout.segmentOf(m_dropCaret) == segment)
            layout.drawCursor(&painter, at, m_layout.offsetIn(segment, m_dropCaret));
        y += m_layout.height(segment);
        if (y >= viewport()->height() || !m_layout.next(segment))
            break;
    }
    m_layout.prune();
}

// Changes from the document

void EditorBox::onTextChanged(const TextChange &change)
{
    // An edit inside a short line that leaves it as high as it was repaints
    // that line alone.
    const bool insideLine = change.linesRemoved == 0 && change.linesInserted == 0;
    auto before = insideLine ? m_layout.laidOutAt(change.position) : std::nullopt;
    if (before && before->first.start != 0)
        before.reset();
    const qsizetype topStart = m_top.start;
    m_layout.changed(change);
    if (!m_preedit.text.isEmpty()) {
        // The text being composed stays beside the text it was typed after.
        qsizetype &at = m_preedit.position;
        if (change.position + change.removed <= at)
            at += change.inserted - change.removed;
        else if (change.position < at)
            at = change.position + change.inserted;
        m_layout.setPreedit(m_preedit);
    }
    const qsizetype lastChanged = change.line + change.linesRemoved;
    if (m_top.line > lastChanged) {
        m_top.line += change.linesInserted - change.linesRemoved;
    } else if (m_top.line >= change.line) {
        if (m_top.line != change.line) {
            m_top = Segment{change.line, 0};
            m_topRow = 0;
        }
        const qsizetype lineStart = m_document.lineStart(m_top.line);
        m_top = m_layout.segmentOf(qMin(lineStart + topStart, m_document.lineEnd(m_top.line)));
    }
    m_desiredX = -1;
    normalizeTop();
    updateScrollBar();
    std::optional<qreal> top;
    if (before && m_layout.segmentOf(change.position) == before->first &&
        m_layout.isLastPiece(before->first) && m_layout.height(before->first) == before->second)
        top = segmentTop(before->first);
    if (top)
        viewport()->update(QRectF(0, *top, viewport()->width(), before->second)
                               .toAlignedRect()
                               .adjusted(0, -1, 0, 1));
    else
        viewport()->update();
    ++m_revision;
    notifyTextChange(this, change,
                     change.removedText.isEmpty() ? m_replacedText : change.removedText);
}

void EditorBox::onSelectionChanged()
{
    restartBlink();
    // A caret that moves without a selection before or after repaints where
    // it was and where it is.
    const QRect caret = caretRect();
    if (m_document.hasSelection() || m_hadSelection || m_lastCaret.isNull() || caret.isNull()) {
        viewport()->update();
    } else {
        viewport()->update(m_lastCaret.adjusted(-2, -2, 2, 2));
        viewport()->update(caret.adjusted(-2, -2, 2, 2));
    }
    m_lastCaret = caret;
    m_hadSelection = m_document.hasSelection();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    notifyCaretMove(this);
    const std::pair selection{m_document.selStart(),
                              m_document.selStart() + m_document.selLength()};
    if (selection != m_notifiedSelection &&
        (selection.first != selection.second ||
         m_notifiedSelection.first != m_notifiedSelection.second))
        notifySelectionChange(this, selection.first, selection.second);
    m_notifiedSelection = selection;
}

void EditorBox::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus())
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void EditorBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_autoScroll.timerId()) {
        // The farther the pointer is from the box, the faster the rows go by.
        const qreal above = topMargin - m_dragPoint.y();
        const qreal below = m_dragPoint.y() - viewport()->height();
        const qreal distance = qMax(above, below);
        if (distance > 0) {
            const qsizetype rows = 1 + qsizetype(distance / m_layout.rowHeight());
            scrollRows(above > 0 ? -rows : rows);
        }
        extendSelection(m_dragPoint);
        return;
    }
    if (event->timerId() == m_counting.timerId()) {
        // Rows of lines not yet shown are counted a slice at a time, so that
        // the bar comes to count them exactly without a pause.
        if (const qint64 delay = m_layout.countingDelay(); delay > 0) {
            m_counting.start(int(delay), this);
            return;
        }
        QElapsedTimer clock;
        clock.start();
        if (m_layout.countRows(clock, 8))
            m_counting.start(0, this);
        else
            m_counting.stop();
        // The thumb the user holds is not moved under the pointer.
        if (!verticalScrollBar()->isSliderDown())
            updateScrollBar();
        return;
    }
    if (event->timerId() != m_blink.timerId())
        return QAbstractScrollArea::timerEvent(event);
    m_caretShown = !m_caretShown;
    viewport()->update(caretRect().adjusted(-2, -2, 2, 2));
}

void EditorBox::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void EditorBox::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// Caret movement

qsizetype EditorBox::rowTarget(int rows) const
{
    Segment segment;
    const qsizetype caret = m_document.caret();
    QTextLine row = rowOf(caret, &segment);
    const qreal x = m_desiredX >= 0 ? m_desiredX : row.cursorToX(m_layout.offsetIn(segment, caret));
    int index = row.lineNumber() + rows;
    if (index < 0) {
        if (!m_layout.previous(segment))
            return caret;
        index = m_layout.layout(segment).lineCount() - 1;
    } else if (index >= m_layout.layout(segment).lineCount()) {
        if (!m_layout.next(segment))
            return caret;
        index = 0;
    }
    row = m_layout.layout(segment).lineAt(index);
    return m_document.snapped(m_layout.positionOf(segment, row.xToCursor(x)));
}

qsizetype EditorBox::pageTarget(int direction)
{
    ensureCaretVisible();
    const QPointF caret = QRectF(caretRect()).center();
    scrollRows(direction * visibleRows());
    // The caret keeps its place on the screen; at the first or last page it
    // goes to the start or the end.
    const qsizetype to = positionAt(caret);
    if (to != m_document.caret())
        return to;
    return direction > 0 ? m_document.length() : 0;
}

qsizetype EditorBox::target(Move move) const
{
    const qsizetype caret = m_document.caret();
    switch (move) {
    case Move::NextCharacter:
        return textnavigation::nextCharacter(m_document, caret);
    case Move::PreviousCharacter:
        return textnavigation::previousCharacter(m_document, caret);
    case Move::NextWord:
        return textnavigation::wordBoundary(m_document, caret, true);
    case Move::PreviousWord:
        return textnavigation::wordBoundary(m_document, caret, false);
    case Move::NextRow:
        return rowTarget(1);
    case Move::PreviousRow:
        return rowTarget(-1);
    case Move::RowStart:
    case Move::RowEnd: {
        Segment segment;
        const QTextLine row = rowOf(caret, &segment);
        if (move == Move::RowStart)
            return m_layout.positionOf(segment, row.textStart());
        int end = row.textStart() + row.textLength();
        // A wrapped row ends before the blank it broke at.
        if (row.lineNumber() + 1 < m_layout.layout(segment).lineCount() && end > row.textStart() &&
            m_layout.layout(segment).text().at(end - 1).isSpace())
            --end;
        return m_layout.positionOf(segment, end);
    }
    case Move::DocumentStart:
        return 0;
    case Move::DocumentEnd:
        return m_document.length();
    case Move::NextPage:
    case Move::PreviousPage:
        break;
    }
    return caret;
}

void EditorBox::moveCaret(Move move, bool select)
{
    const bool vertical = move == Move::NextRow || move == Move::PreviousRow ||
                          move == Move::NextPage || move == Move::PreviousPage;
    if (vertical && m_desiredX < 0) {
        Segment segment;
        const QTextLine row = rowOf(m_document.caret(), &segment);
        m_desiredX = row.cursorToX(m_layout.offsetIn(segment, m_document.caret()));
    }
    qsizetype to;
    if (!select && m_document.hasSelection() &&
        (move == Move::NextCharacter || move == Move::PreviousCharacter))
        to = move == Move::NextCharacter ? m_document.selStart() + m_document.selLength()
                                         : m_document.selStart();
    else if (move == Move::NextPage || move == Move::PreviousPage)
        to = pageTarget(move == Move::NextPage ? 1 : -1);
    else
        to = target(move);
    // Shift with Up on the first row or Down on the last selects to the
    // start or the end, as in the Windows text box.
    if (select && to == m_document.caret() && move == Move::PreviousRow)
        to = 0;
    else if (select && to == m_document.caret() && move == Move::NextRow)
        to = m_document.length();
    const qreal desiredX = m_desiredX;
    m_document.setSelection(select ? m_document.anchor() : to, to);
    m_desiredX = vertical ? desiredX : -1;
    ensureCaretVisible();
    if (select)
        updatePrimarySelection();
}

// Keys

bool EditorBox::isMenuShortcut(const QKeyEvent *event) const
{
    const QKeySequence pressed(event->keyCombination());
    for (const QKeySequence &shortcut : m_menuShortcuts) {
        if (shortcut == pressed)
            return true;
    }
    return false;
}

bool EditorBox::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isMenuShortcut(key)) {
            // Left unaccepted, the key goes to the menu's shortcut.
            event->ignore();
            return true;
        }
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
        // A typed character is the box's, as in Qt's own text widgets; left to
        // the shortcut map, a Windows VK_PACKET key (SendInput's Unicode input)
        // counts as the start of a shortcut and it and the next key are lost.
        if (isTypedText(key)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Tab types a TAB; Ctrl+Tab leaves the box, as in Qt's own text widgets.
            if (control || m_tabChangesFocus)
                focusNextPrevChild(key->key() == Qt::Key_Tab &&
                                   !(key->modifiers() & Qt::ShiftModifier));
            else
                keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool EditorBox::handleStandardKey(QKeyEvent *event)
{
    struct Binding {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::NextCharacter, false},
        {QKeySequence::MoveToPreviousChar, Move::PreviousCharacter, false},
        {QKeySequence::MoveToNextWord, Move::NextWord, false},
        {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
        {QKeySequence::MoveToNextLine, Move::NextRow, false},
        {QKeySequence::MoveToPreviousLine, Move::PreviousRow, false},
        {QKeySequence::MoveToStartOfLine, Move::RowStart, false},
        {QKeySequence::MoveToEndOfLine, Move::RowEnd, false},
        {QKeySequence::MoveToStartOfDocument, Move::DocumentStart, false},
        {QKeySequence::MoveToEndOfDocument, Move::DocumentEnd, false},
        {QKeySequence::MoveToNextPage, Move::NextPage, false},
        {QKeySequence::MoveToPreviousPage, Move::PreviousPage, false},
        {QKeySequence::SelectNextChar, Move::NextCharacter, true},
        {QKeySequence::SelectPreviousChar, Move::PreviousCharacter, true},
        {QKeySequence::SelectNextWord, Move::NextWord, true},
        {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
        {QKeySequence::SelectNextLine, Move::NextRow, true},
        {QKeySequence::SelectPreviousLine, Move::PreviousRow, true},
        {QKeySequence::SelectStartOfLine, Move::RowStart, true},
        {QKeySequence::SelectEndOfLine, Move::RowEnd, true},
        {QKeySequence::SelectStartOfDocument, Move::DocumentStart, true},
        {QKeySequence::SelectEndOfDocument, Move::DocumentEnd, true},
        {QKeySequence::SelectNextPage, Move::NextPage, true},
        {QKeySequence::SelectPreviousPage, Move::PreviousPage, true},
    };
    for (const Binding &binding : bindings) {
        if (event->matches(binding.key)) {
            moveCaret(binding.move, binding.select);
            return true;
        }
    }
    if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo))
        redo();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Delete))
        deleteForward();
    else if (event->matches(QKeySequence::DeleteStartOfWord) ||
             event->matches(QKeySequence::DeleteEndOfWord)) {
        const bool forward = event->matches(QKeySequence::DeleteEndOfWord);
        if (!m_document.hasSelection())
            m_document.setSelection(
                m_document.caret(),
                textnavigation::wordBoundary(m_document, m_document.caret(), forward));
        deleteForward();
    } else if (event->key() == Qt::Key_Backspace && !hasCommandModifier(event))
        deleteBackward();
    else if (event->key() != Qt::Key_Insert || event->modifiers() != Qt::NoModifier)
        return false; // Insert does nothing: there is no overwrite mode, as in the Windows text box
    return true;
}

void EditorBox::keyPressEvent(QKeyEvent *event)
{
    if (isMenuShortcut(event)) {
        // A disabled or absent action must not fall through to the box's own key.
        event->accept();
        return;
    }
    if (!hasCommandModifier(event) && isEnterKey(event)) {
        typeCharacter(enterCode);
        event->accept();
        return;
    }
    if (handleStandardKey(event)) {
        event->accept();
        return;
    }
    if (isTypedText(event)) {
        const QString typed = event->text();
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (typed[i].isHighSurrogate() && i + 1 < typed.size()) {
                // Outside the 16-bit range there is no code to filter.
                typeText(typed.mid(i, 2));
                ++i;
            } else {
                typeCharacter(typed[i].unicode());
            }
        }
        event->accept();
        return;
    }
    event->ignore();
}

void EditorBox::typeCharacter(int code)
{
    // Enter and the "<br>" the hook may put before it are one undo step.
    const bool enter = code == enterCode;
    if (enter)
        m_document.beginAction();
    if (m_keyPress)
        m_keyPress(code);
    if (code == enterCode)
        typeText(QStringLiteral("\r\n"));
    else if (code != 0)
        typeText(QString(QChar(static_cast<char16_t>(code))));
    if (enter)
        m_document.endAction();
}

void EditorBox::typeText(const QString &text)
{
    m_document.replaceSelection(text, TextDocument::EditKind::Typing);
    ensureCaretVisible();
}

void EditorBox::deleteBackward()
{
    if (m_document.hasSelection()) {
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
    } else {
        const qsizetype caret = m_document.caret();
        qsizetype from = caret - 1;
        if (from < 0)
            return;
        // A line break or a surrogate pair goes whole; a character with its
        // marks goes mark by mark, as in Qt's own text boxes.
        if (from > 0 &&
            ((m_document.at(from) == u'\n' && m_document.at(from - 1) == u'\r') ||
             (m_document.at(from).isLowSurrogate() && m_document.at(from - 1).isHighSurrogate())))
            --from;
        m_document.replace(from, caret - from, QString(), TextDocument::EditKind::Action);
    }
    ensureCaretVisible();
}

void EditorBox::deleteForward()
{
    if (m_document.hasSelection()) {
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
    } else {
        const qsizetype caret = m_document.caret();
        m_document.replace(caret, textnavigation::nextCharacter(m_document, caret) - caret,
                           QString(), TextDocument::EditKind::Action);
    }
    ensureCaretVisible();
}

// Input methods

void EditorBox::inputMethodEvent(QInputMethodEvent *event)
{
    // The input method counts a selection it asks for from the start of the
    // text it was shown, before this event's commit moved the caret.
    const qsizetype shownFrom = surroundingStart();
    const bool changesText = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (changesText || event->preeditString() != m_preedit.text)
        m_document.beginAction();
    if (changesText) {
        // An input method's commit is not typing: it passes no filter.
        if (m_document.hasSelection())
            m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
        const qsizetype caret = m_document.caret();
        const qsizetype from = m_document.snapped(caret + event->replacementStart());
        const qsizetype to =
            m_document.snapped(qMax(from, from + qsizetype(event->replacementLength())));
        m_document.replace(from, to - from, event->commitString(), TextDocument::EditKind::Action);
    } else if (!event->preeditString().isEmpty() && m_document.hasSelection()) {
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
    }
    if (changesText || event->preeditString() != m_preedit.text)
        m_document.endAction();

    Preedit preedit;
    preedit.text = event->preeditString();
    preedit.position = preedit.text.isEmpty() ? -1 : m_document.caret();
    preedit.cursor = int(preedit.text.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                preedit.formats.append(
                    QTextLayout::FormatRange{attribute.start, attribute.length, format});
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            preedit.cursor = attribute.start;
            preedit.cursorVisible = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::Selection && preedit.text.isEmpty()) {
            m_document.setSelection(
                m_document.snapped(shownFrom + attribute.start),
                m_document.snapped(shownFrom + attribute.start + attribute.length));
        }
    }
    m_preedit = preedit;
    m_layout.setPreedit(preedit);
    ensureCaretVisible();
    viewport()->update();
    event->accept();
}

qsizetype EditorBox::surroundingStart() const
{
    // The caret's line, or the part of a long line around the caret.
    const qsizetype caret = m_document.caret();
    return qMax(m_document.lineStart(m_document.lineOf(caret)), caret - surroundingLength);
}

QVariant EditorBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype caret = m_document.caret();
    const qsizetype line = m_document.lineOf(caret);
    const qsizetype from = surroundingStart();
    const qsizetype to = qMin(m_document.lineEnd(line), caret + surroundingLength);
    const QPoint toWidget = viewport()->geometry().topLeft();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return caretRect().translated(toWidget);
    case Qt::ImAnchorRectangle:
        return characterRect(m_document.anchor()).translated(toWidget);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caret - from);
    case Qt::ImAnchorPosition:
        return int(qBound(from, m_document.anchor(), to) - from);
    case Qt::ImAbsolutePosition:
        return qlonglong(caret);
    case Qt::ImSurroundingText:
        return m_document.mid(from, to - from);
    case Qt::ImCurrentSelection:
        return m_document.selText();
    case Qt::ImTextBeforeCursor:
        return m_document.mid(from, caret - from);
    case Qt::ImTextAfterCursor:
        return m_document.mid(caret, to - caret);
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return int(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImReadOnly:
        return false;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Mouse, menu, drag and drop

void EditorBox::mousePressEvent(QMouseEvent *event)
{
    if (!m_preedit.text.isEmpty())
        QGuiApplication::inputMethod()->commit(); // as Qt's own text widgets do
    if (event->button() != Qt::LeftButton)
        return;
    m_selectingWords = false;
    const qsizetype position = positionAt(event->position());
    m_pressPoint = event->position().toPoint();
    m_pressPosition = position;
    if (m_sinceDoubleClick.isValid() &&
        m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (m_pressPoint - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_sinceDoubleClick.invalidate();
        {
            const auto [start, end] = textnavigation::lineAt(m_document, position);
            m_document.setSelection(start, end);
        }
        return;
    }
    const bool inSelection = m_document.hasSelection() && position >= m_document.selStart() &&
                             position < m_document.selStart() + m_document.selLength();
    m_mightDrag = inSelection && !(event->modifiers() & Qt::ShiftModifier);
    if (m_mightDrag)
        return;
    m_selecting = true;
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    m_document.setSelection(extend ? m_document.anchor() : position, position);
    m_desiredX = -1;
}

void EditorBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_mightDrag) {
        if ((event->position().toPoint() - m_pressPoint).manhattanLength() >=
            QApplication::startDragDistance()) {
            m_mightDrag = false;
            startDrag();
        }
        return;
    }
    if (m_selecting) {
        m_dragPoint = event->position();
        extendSelection(m_dragPoint);
        ensureCaretVisible();
        // Above or below the box the selection goes on growing while the button is held.
        if (viewport()->rect().contains(m_dragPoint.toPoint()))
            m_autoScroll.stop();
        else if (!m_autoScroll.isActive())
            m_autoScroll.start(50, this);
    }
}

void EditorBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton)
        return pastePrimarySelection(event->position());
    if (event->button() != Qt::LeftButton)
        return;
    if (m_mightDrag)
        m_document.setSelStart(m_pressPosition);
    else
        updatePrimarySelection();
    m_mightDrag = false;
    m_selecting = false;
    m_selectingWords = false;
    m_autoScroll.stop();
}

void EditorBox::extendSelection(QPointF point)
{
    if (!m_selectingWords) {
        m_document.setSelection(m_document.anchor(), positionAt(point));
        return;
    }
    // After a double click the selection grows by whole words, keeping the first.
    const auto [start, end] =
        textnavigation::wordAt(m_document, pointToText(point, QTextLine::CursorOnCharacter));
    if (start < m_firstWord.first)
        m_document.setSelection(m_firstWord.second, start);
    else
        m_document.setSelection(m_firstWord.first, qMax(end, m_firstWord.second));
}

void EditorBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word of the character under the pointer, not of the nearest caret place.
    m_firstWord = textnavigation::wordAt(
        m_document, pointToText(event->position(), QTextLine::CursorOnCharacter));
    m_document.setSelection(m_firstWord.first, m_firstWord.second);
    m_sinceDoubleClick.start();
    m_doubleClickPoint = event->position().toPoint();
    m_selecting = true;
    m_selectingWords = true;
    m_mightDrag = false;
}

void EditorBox::startDrag()
{
    QMimeData *data = nullptr;
    try {
        data = mimeDataOfSelection();
    } catch (const std::bad_alloc &) {
        return; // no drag starts, and nothing has changed
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    m_droppedInside = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved to another program: the text goes from here.
    if (action == Qt::MoveAction && !m_droppedInside)
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
}

void EditorBox::setDropCaret(qsizetype position)
{
    if (position == m_dropCaret)
        return;
    for (const qsizetype at : {m_dropCaret, position}) {
        if (at >= 0)
            viewport()->update(caretRectAt(at).adjusted(-2, -2, 2, 2));
    }
    m_dropCaret = position;
}

void EditorBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (!mimetext::holdsText(event->mimeData()))
        return event->ignore();
    setDropCaret(positionAt(event->position()));
    event->acceptProposedAction();
}

void EditorBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!mimetext::holdsText(event->mimeData())) {
        event->ignore();
        return;
    }
    // A caret of its own shows where the text would go; the selection, the
    // text being dragged, stays as it is.
    setDropCaret(positionAt(event->position()));
    event->acceptProposedAction();
}

void EditorBox::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropCaret(-1);
    QAbstractScrollArea::dragLeaveEvent(event);
}

void EditorBox::dropEvent(QDropEvent *event)
{
    setDropCaret(-1);
    const qsizetype at = positionAt(event->position());
    const bool fromHere = event->source() == this;
    const bool move = fromHere && event->dropAction() == Qt::MoveAction;
    const qsizetype start = m_document.selStart();
    const qsizetype length = m_document.selLength();
    if (fromHere && at >= start && at <= start + length) {
        // Dropped on the text it came from: nothing moves, as in the Windows
        // text box.
        m_droppedInside = true;
        event->acceptProposedAction();
        return;
    }
    QString text;
    try {
        text = mimetext::toDocumentText(event->mimeData()).value_or(QString());
        // The room for the text before anything moves, so that a drop too
        // big for the memory left changes nothing.
        m_document.reserve(text.size());
    } catch (const std::bad_alloc &) {
        event->ignore();
        emit insertOutOfMemory();
        return;
    }
    // A move is one undo step: the text leaves its place and arrives at the drop.
    m_document.beginAction();
    qsizetype insertAt = at;
    bool removed = false;
    // The drag's source removes nothing, whether the drop goes through or not.
    m_droppedInside = move;
    try {
        if (move) {
            m_document.replace(start, length, QString(), TextDocument::EditKind::Action);
            removed = true;
            if (at > start)
                insertAt -= length;
        }
        m_document.replace(insertAt, 0, text, TextDocument::EditKind::Action);
    } catch (const std::bad_alloc &) {
        // Each edit is whole or nothing; a move whose removal went through
        // takes it back, or leaves it to the user's undo where even that fails.
        m_document.endAction();
        try {
            if (removed)
                m_document.undo();
        } catch (const std::bad_alloc &) {
        }
        event->ignore();
        emit insertOutOfMemory();
        return;
    }
    m_document.setSelection(insertAt, insertAt + text.size());
    m_document.endAction();
    event->acceptProposedAction();
    ensureCaretVisible();
    setFocus();
}

QMenu *EditorBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [this, menu](const char *label, bool enabled, const char *name, auto slot) {
        // Qt's own words, without shortcut hints, as the Windows text box's
        // menu: here Ctrl+Z and others belong to the window's menus.
        QAction *action = menu->addAction(QCoreApplication::translate("QWidgetTextControl", label));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool selection = m_document.hasSelection();
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    const bool canPaste = mimetext::holdsText(clipboard);
    add("&Undo", m_document.canUndo(), "edit-undo", [this] { undo(); });
    add("&Redo", m_document.canRedo(), "edit-redo", [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", selection, "edit-cut", [this] { cut(); });
    add("&Copy", selection, "edit-copy", [this] { copy(); });
    add("&Paste", canPaste, "edit-paste", [this] { paste(); });
    add("Delete", selection, "edit-delete", [this] {
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
        ensureCaretVisible();
    });
    menu->addSeparator();
    add("Select All", m_document.length() > 0, "select-all", [this] { selectAll(); });
    return menu;
}

void EditorBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
