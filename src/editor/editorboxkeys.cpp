// Keys and the caret moves and edits they command.
#include "editor/editorbox.h"

#include "text/textnavigation.h"

#include <QKeyEvent>

namespace
{
constexpr int enterCode = 13;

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

// Ctrl+Z is the window's; the box undoes on the Windows text box's key and
// redoes on the keys other programs take for it.
bool isUndoKey(const QKeyEvent *event)
{
    return event->keyCombination() == QKeyCombination(Qt::AltModifier, Qt::Key_Backspace);
}

bool isRedoKey(const QKeyEvent *event)
{
    const QKeyCombination pressed = event->keyCombination();
    return pressed == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           pressed == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

} // namespace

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
    const RowPlace before = m_view.top();
    const RowPlace wanted = direction > 0 ? m_view.pageDown() : m_view.pageUp();
    scrollTo(wanted);
    // A whole page keeps the caret's place on the screen. Short of one, at
    // the last page or the first, the caret goes to the last row or the
    // first at its column, as in Qt's and the Windows text boxes.
    const bool wholePage = direction > 0 ? m_view.top() == wanted && wanted != before
                                         : m_view.top() != before && m_view.pageDown() == before;
    if (wholePage)
        return positionAt(caret);
    const RowPlace end = m_view.rowOf(direction > 0 ? m_document.length() : 0);
    const QTextLine row = m_layout.layout(end.segment).lineAt(end.row);
    return m_document.snapped(m_layout.positionOf(end.segment, row.xToCursor(m_desiredX)));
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
        // A wrapped row ends before the blank it broke at, as in Qt's own
        // text boxes: after it stands the next row's start. The last row of
        // a piece that is not the line's last is such a row too.
        const bool wrapped = row.lineNumber() + 1 < m_layout.layout(segment).lineCount() ||
                             !m_layout.isLastPiece(segment);
        if (wrapped && end > row.textStart() &&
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
        if (isUndoKey(key) || isRedoKey(key) || key->matches(QKeySequence::Undo) ||
            key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
            key->matches(QKeySequence::SelectAll)) {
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
    if (isUndoKey(event) || event->matches(QKeySequence::Undo))
        undo();
    else if (isRedoKey(event))
        redo();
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
        m_document.replace(from, caret - from, QString(), TextDocument::EditKind::DeletionBackward);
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
                           QString(), TextDocument::EditKind::DeletionForward);
    }
    ensureCaretVisible();
}
