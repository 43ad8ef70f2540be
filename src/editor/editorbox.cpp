#include "editor/editorbox.h"

#include "platform/clipboard.h"
#include "platform/linebreaks.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <memory>
#include <new>

namespace
{
// Qt's accessibility offsets are int; a document may be longer.
int clamped(qsizetype position)
{
    return int(qMin(position, qsizetype(INT_MAX)));
}

// Screen readers on Linux read LF line ends, as in Qt's own text widgets.
QString folded(QStringView text)
{
    return linebreaks::toLineFeeds(text);
}
} // namespace

EditorBox::EditorBox(QWidget *parent)
    : QAbstractScrollArea(parent), m_layout(m_document), m_view(m_document, m_layout)
{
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
    m_layout.setColoured(true);
    connect(&m_document, &TextDocument::textChanged, this, &EditorBox::onTextChanged);
    m_document.setLineRoomWatcher([this](qsizetype lines) { m_layout.reserveLines(lines); });
    connect(&m_document, &TextDocument::selectionChanged, this, &EditorBox::onSelectionChanged);
    m_view.setHeight(viewport()->height());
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
    m_view.setTop(RowPlace{});
    updateScrollBar();
}

void EditorBox::replaceAll(const QString &text)
{
    m_document.replaceAll(text);
    ensureCaretVisible();
}

void EditorBox::setColoured(bool coloured)
{
    m_layout.setColoured(coloured);
    updateScrollBar();
    viewport()->update();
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

void EditorBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font());
        m_view.normalize();
        updateScrollBar();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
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
    // The lines after the edit that it colours otherwise, as far as a
    // moment reaches; the rest in the background.
    QElapsedTimer settling;
    settling.start();
    m_layout.settleColours(settling, 1);
    const bool recoloured = m_layout.takeRecoloured();
    m_view.textChanged(change);
    m_desiredX = -1;
    updateScrollBar();
    std::optional<QRectF> line;
    if (before && !recoloured && m_layout.segmentOf(change.position) == before->first &&
        m_layout.isLastPiece(before->first) && m_layout.height(before->first) == before->second) {
        if (const std::optional<qreal> top = m_view.segmentTop(before->first))
            line = QRectF(0, *top, viewport()->width(), before->second);
    }
    if (line)
        viewport()->update(line->toAlignedRect().adjusted(0, -1, 0, 1));
    else
        viewport()->update();
    ++m_revision;
    tellScreenReaders(change, change.removedText.isEmpty() ? m_replacedText : change.removedText);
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
    tellScreenReadersOfTheCaret();
    const std::pair selection{m_document.selStart(),
                              m_document.selStart() + m_document.selLength()};
    if (selection != m_notifiedSelection &&
        (selection.first != selection.second ||
         m_notifiedSelection.first != m_notifiedSelection.second))
        tellScreenReadersOfTheSelection(selection);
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
        const qreal above = ViewportGeometry::topMargin - m_dragPoint.y();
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
        // Colours first: a view far ahead waits for them.
        QElapsedTimer clock;
        clock.start();
        m_layout.settleColours(clock, 8);
        if (m_layout.takeRecoloured())
            viewport()->update();
        // States derived in the background are looked for now and then;
        // rows are counted once they are in, so as not to take their cores.
        constexpr int derivedLookedFor = 5;
        if (m_layout.derivingColours())
            m_counting.start(derivedLookedFor, this);
        else if (m_layout.countRows(clock, 8) || m_layout.hasColoursToSettle())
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

QMenu *EditorBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [this, menu](const QString &label, bool enabled, const char *name, auto slot) {
        QAction *action = menu->addAction(label);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    // Qt's own words, without shortcut hints, as the Windows text box's
    // menu: here Ctrl+Z and others belong to the window's menus. Qt's two
    // without an access letter take the Windows box's words.
    const auto qts = [](const char *label) {
        return QCoreApplication::translate("QWidgetTextControl", label);
    };
    const bool selection = m_document.hasSelection();
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    const bool canPaste = mimetext::holdsText(clipboard);
    add(qts("&Undo"), m_document.canUndo(), "edit-undo", [this] { undo(); });
    add(qts("&Redo"), m_document.canRedo(), "edit-redo", [this] { redo(); });
    menu->addSeparator();
    add(qts("Cu&t"), selection, "edit-cut", [this] { cut(); });
    add(qts("&Copy"), selection, "edit-copy", [this] { copy(); });
    add(qts("&Paste"), canPaste, "edit-paste", [this] { paste(); });
    add(QStringLiteral("削除(&D)"), selection, "edit-delete", [this] {
        m_document.replaceSelection(QString(), TextDocument::EditKind::Action);
        ensureCaretVisible();
    });
    menu->addSeparator();
    add(QStringLiteral("すべて選択(&A)"), m_document.length() > 0, "select-all",
        [this] { selectAll(); });
    return menu;
}

void EditorBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Screen readers hear of every edit, as of Qt's own text widgets' edits. The
// document has changed by then, so nothing here may fail: where there is no
// room to tell a change whole, a reader hears only where the caret went.
void EditorBox::tellScreenReaders(const TextChange &change, const QString &removedText) noexcept
{
    if (!QAccessible::isActive())
        return;
    try {
        const int position = readerOffset(change.position);
        const QString inserted = folded(m_document.mid(change.position, change.inserted));
        const QString removed = folded(removedText);
        if (change.removed == 0) {
            QAccessibleTextInsertEvent event(this, position, inserted);
            QAccessible::updateAccessibility(&event);
        } else if (change.inserted == 0) {
            QAccessibleTextRemoveEvent event(this, position, removed);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(this, position, removed, inserted);
            QAccessible::updateAccessibility(&event);
        }
        return;
    } catch (const std::bad_alloc &) {
    }
    tellScreenReadersOfTheCaret();
}

void EditorBox::tellScreenReadersOfTheCaret() noexcept
{
    if (!QAccessible::isActive())
        return;
    try {
        QAccessibleTextCursorEvent event(this, readerOffset(m_document.caret()));
        QAccessible::updateAccessibility(&event);
    } catch (const std::bad_alloc &) {
    }
}

void EditorBox::tellScreenReadersOfTheSelection(std::pair<qsizetype, qsizetype> selection) noexcept
{
    if (!QAccessible::isActive())
        return;
    try {
        QAccessibleTextSelectionEvent event(this, readerOffset(selection.first),
                                            readerOffset(selection.second));
        QAccessible::updateAccessibility(&event);
    } catch (const std::bad_alloc &) {
    }
}

int EditorBox::readerOffset(qsizetype position) const
{
    return clamped(m_document.foldedOffset(position));
}
