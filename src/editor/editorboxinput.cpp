/*
 * Applies what an input method sends to the document and answers what it asks about the text. An
 * event first edits the document within one action, then rebuilds the preedit from scratch and
 * hands it to the layout, which shows it without its being document text. Queries describe a
 * window of the caret's line, and both directions take its start from surroundingStart(), so
 * offsets the input method returns can be turned back into document positions.
 */
#include "editor/editorbox.h"

#include <QGuiApplication>
#include <QInputMethodEvent>

namespace
{
// How much of a long line an input method is shown around the caret.
constexpr qsizetype surroundingLength = 1024;
} // namespace

void EditorBox::inputMethodEvent(QInputMethodEvent *event)
{
    // The input method counts a selection it asks for from the start of the
    // text it was shown, before this event's commit moved the caret.
    const qsizetype shownFrom = surroundingStart();
    // A replacement length with an empty commit string is a deletion, so it counts as a change
    // too.
    const bool changesText = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // The same test closes the action below; m_preedit must keep its old value until then, or
    // begin and end would not pair up.
    if (changesText || event->preeditString() != m_preedit.text)
        m_document.beginAction();
    if (changesText) {
        // An input method's commit is not typing: it passes no filter.
        if (m_document.hasSelection())
            m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
        // Read only after the selection is gone, since the replacement is counted from the caret
        // that leaves. With the caret at 10, a start of -2 and a length of 2 replace 8 to 10.
        const qsizetype caret = m_document.caret();
        const qsizetype from = m_document.snapped(caret + event->replacementStart());
        const qsizetype to =
            m_document.snapped(qMax(from, from + qsizetype(event->replacementLength())));
        m_document.replace(from, to - from, event->commitString(), TextDocument::EditKind::Action);
    } else if (!event->preeditString().isEmpty() && m_document.hasSelection()) {
        // Composing over a selection removes it at once, before anything is committed.
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
    }
    if (changesText || event->preeditString() != m_preedit.text)
        m_document.endAction();

    Preedit preedit;
    preedit.text = event->preeditString();
    // -1 stands for no preedit; otherwise it sits at the caret as the edits above left it.
    preedit.position = preedit.text.isEmpty() ? -1 : m_document.caret();
    preedit.cursor = int(preedit.text.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                preedit.formats.append(
                    QTextLayout::FormatRange{attribute.start, attribute.length, format});
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            // Overrides the default place at the end of the preedit; a length of 0 hides the
            // caret.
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
    // With the caret at 5000, a line starting at 0 gives 3976, while one starting at 4500 gives
    // 4500.
    return qMax(m_document.lineStart(m_document.lineOf(caret)), caret - surroundingLength);
}

QVariant EditorBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype caret = m_document.caret();
    const qsizetype line = m_document.lineOf(caret);
    const qsizetype from = surroundingStart();
    const qsizetype to = qMin(m_document.lineEnd(line), caret + surroundingLength);
    // The rectangles are in viewport coordinates, but the answer is expected in the widget's.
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
        // An anchor outside the window is clamped to its nearer edge, so the offset stays within
        // the surrounding text.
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
