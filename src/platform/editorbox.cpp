#include "platform/editorbox.h"

#include "platform/clipboard.h"
#include "platform/editortext.h"
#include "platform/linebreaks.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace
{
constexpr int enterCode = 13;
const QString lineBreak = QStringLiteral("\r\n");

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool hasCommandModifier(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// Ctrl+Tab and Ctrl+Shift+Tab leave the box, since Tab types a TAB.
bool isFocusKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers command =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return command == Qt::ControlModifier &&
           (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab);
}

// A character the user typed, as opposed to an editing key (Backspace,
// Delete, arrows) that Qt also reports with a text.
bool isTypedCharacter(QChar c)
{
    return c.unicode() >= 0x20 ? c.unicode() != 0x7F : c == u'\t';
}
} // namespace

EditorBox::EditorBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    updateTabStops();
    connect(document(), &QTextDocument::contentsChange, this, [this] { ++m_edits; });
}

void EditorBox::updateTabStops()
{
    // Windows text boxes stop every eight average character widths.
    setTabStopDistance(8 * QFontMetricsF(font()).averageCharWidth());
}

void EditorBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateTabStops();
    QPlainTextEdit::changeEvent(event);
}

QString EditorBox::text() const
{
    return editortext::read(*document());
}

void EditorBox::setText(const QString &text)
{
    if (linebreaks::loneLineFeeds(text).isEmpty()) {
        setPlainText(text);
    } else {
        setPlainText(QString());
        QTextDocument *doc = document();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        editortext::insert(cursor, text);
        doc->setUndoRedoEnabled(true);
    }
    moveCursor(QTextCursor::Start);
}

QString EditorBox::selText() const
{
    return editortext::read(textCursor());
}

void EditorBox::setSelText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    editortext::insert(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

int EditorBox::selStart() const
{
    return crLfPosition(textCursor().selectionStart());
}

void EditorBox::setSelStart(int position)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(documentPosition(position));
    setTextCursor(cursor);
}

int EditorBox::selLength() const
{
    const QTextCursor cursor = textCursor();
    return crLfPosition(cursor.selectionEnd()) - crLfPosition(cursor.selectionStart());
}

void EditorBox::setSelLength(int length)
{
    QTextCursor cursor = textCursor();
    const int start = crLfPosition(cursor.selectionStart());
    cursor.setPosition(documentPosition(start));
    cursor.setPosition(documentPosition(start + qMax(0, length)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

int EditorBox::textLength() const
{
    const QTextDocument *doc = document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

// Every block before the one holding `documentPosition` ends in one U+2029
// that stands for two characters, CR LF.
int EditorBox::crLfPosition(int documentPosition) const
{
    return documentPosition + document()->findBlock(documentPosition).blockNumber();
}

int EditorBox::documentPosition(int crLfPosition) const
{
    const QTextDocument *doc = document();
    if (crLfPosition <= 0)
        return 0;
    int low = 0;
    int high = doc->blockCount() - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (doc->findBlockByNumber(middle).position() + middle <= crLfPosition)
            low = middle;
        else
            high = middle - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(low);
    // A position between the CR and the LF of a line break stays at the line's end.
    const int offset = qMin(crLfPosition - block.position() - low, block.length() - 1);
    return block.position() + offset;
}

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
    if (event->type() == QEvent::ShortcutOverride &&
        isMenuShortcut(static_cast<QKeyEvent *>(event))) {
        // Left unaccepted, the key goes to the menu's shortcut.
        event->ignore();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void EditorBox::keyPressEvent(QKeyEvent *event)
{
    if (isMenuShortcut(event)) {
        // A disabled or absent action must not fall through to the box's own key.
        event->accept();
        return;
    }
    if (isFocusKey(event)) {
        // QPlainTextEdit's own focusNextPrevChild refuses while Tab types.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                    !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (!hasCommandModifier(event) && isEnterKey(event)) {
        typeCharacter(enterCode);
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (!hasCommandModifier(event) && !typed.isEmpty() &&
        std::all_of(typed.begin(), typed.end(), isTypedCharacter)) {
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (typed[i].isHighSurrogate() && i + 1 < typed.size()) {
                // Outside the 16-bit range there is no code to filter.
                insertTyped(typed.mid(i, 2), false);
                ++i;
            } else {
                typeCharacter(typed[i].unicode());
            }
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditorBox::typeCharacter(int code)
{
    const quint64 editsBefore = m_edits;
    if (m_keyPress)
        m_keyPress(code);
    // What the handler inserted first and the character make one undo step.
    const bool handlerEdited = m_edits != editsBefore;
    if (code == 0)
        return;
    insertTyped(code == enterCode ? lineBreak : QString(QChar(static_cast<char16_t>(code))),
                handlerEdited);
}

// An Enter is an undo step of its own. A typed character joins the step of
// the character typed just before it at the caret, as the widget's own typing
// does, and no other step: left to the widget, it would also join a snippet
// or a paste right before it.
void EditorBox::insertTyped(const QString &text, bool joinPreviousStep)
{
    QTextCursor cursor = textCursor();
    const bool breaksLine = text == lineBreak;
    const bool continuesTyping = !breaksLine && !cursor.hasSelection() &&
                                 m_typingEnd == TypingEnd{m_edits, cursor.position()};
    if (joinPreviousStep || continuesTyping)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    editortext::insert(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    if (breaksLine || joinPreviousStep)
        m_typingEnd.reset();
    else
        m_typingEnd = TypingEnd{m_edits, cursor.position()};
}

QMimeData *EditorBox::createMimeDataFromSelection() const
{
    return mimetext::fromDocumentText(selText());
}

bool EditorBox::canInsertFromMimeData(const QMimeData *source) const
{
    return mimetext::holdsText(source);
}

void EditorBox::insertFromMimeData(const QMimeData *source)
{
    const std::optional<QString> text = mimetext::toDocumentText(source);
    if (!text)
        return;
    setSelText(*text);
    ensureCursorVisible();
}
