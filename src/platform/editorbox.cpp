#include "platform/editorbox.h"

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
} // namespace

EditorBox::EditorBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    updateTabStops();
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
    return linebreaks::fromWidget(document()->toRawText());
}

void EditorBox::setText(const QString &text)
{
    setPlainText(linebreaks::toWidget(text));
    moveCursor(QTextCursor::Start);
}

QString EditorBox::selText() const
{
    return linebreaks::fromWidget(textCursor().selectedText());
}

void EditorBox::setSelText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(linebreaks::toWidget(text));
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
                insertPlainText(typed.mid(i, 2));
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
    if (m_keyPress)
        m_keyPress(code);
    if (code == 0)
        return;
    QTextCursor cursor = textCursor();
    if (code == enterCode)
        cursor.insertBlock();
    else
        cursor.insertText(QString(QChar(static_cast<char16_t>(code))));
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData *EditorBox::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(linebreaks::toLineFeeds(selText()));
    return data;
}

bool EditorBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void EditorBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    setSelText(linebreaks::toCrLf(source->text()));
    ensureCursorVisible();
}
