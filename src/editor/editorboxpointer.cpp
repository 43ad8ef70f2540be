// Mouse, drag and drop, and X11's primary selection.
#include "editor/editorbox.h"

#include "platform/clipboard.h"
#include "text/textnavigation.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <new>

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
    // A click on the partly shown lowest row brings it whole into view at once,
    // not at the next key or pointer move.
    ensureCaretVisible();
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
