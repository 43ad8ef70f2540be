/*
 * Lets assistive tools read and edit an EditorBox through Qt's accessibility classes. Once
 * installEditorBoxAccessibility has registered the factory, Qt gets an adapter from it for an
 * EditorBox; the adapter keeps no text or caret of its own and passes its calls on to the box and
 * its TextDocument. In the other direction, the two notify functions report text changes and caret
 * moves to Qt while accessibility is active.
 */
#include "platform/editorboxaccessible.h"

#include "platform/editorbox.h"

#include <QAccessibleWidget>

namespace
{

// Qt's accessibility offsets are int; a document may be longer.
int clamped(qsizetype position)
{
    // The smaller value is picked before narrowing, so position 3,000,000,000 becomes
    // 2,147,483,647 instead of wrapping to a negative number.
    return int(qMin(position, qsizetype(INT_MAX)));
}

class EditorBoxAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit EditorBoxAccessible(EditorBox *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter: with several base classes each interface sits at its own address
        // inside the object, and the void pointer must hold the address of the one asked for.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The value is the whole text; names, descriptions and the other kinds stay with the base
        // class.
        if (kind == QAccessible::Value)
            return view()->text();
        return QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString &text) override
    {
        // This replaces the whole text and clears the undo history, unlike replaceText, which
        // leaves one undo step.
        if (kind == QAccessible::Value)
            view()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // There is one selection at most, so its index is 0; any other index, or no selection,
        // yields the range 0 to 0.
        if (index == 0 && document().hasSelection()) {
            *startOffset = clamped(document().selStart());
            *endOffset = clamped(document().selStart() + document().selLength());
        }
    }
    int selectionCount() const override { return document().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        // The caret's own position is passed, so that dropping the selection does not move the
        // caret.
        if (index == 0)
            view()->document().setSelStart(document().caret());
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            view()->document().setSelection(startOffset, endOffset);
    }

    int cursorPosition() const override { return clamped(document().caret()); }
    void setCursorPosition(int position) override { view()->document().setSelStart(position); }

    QString text(int startOffset, int endOffset) const override
    {
        // Both ends are forced into the document and the end is never before the start. With a
        // length of 10, the range -2 to 4 reads 0 to 4, and 5 to 3 reads nothing.
        const qsizetype from = qBound(qsizetype(0), qsizetype(startOffset), document().length());
        const qsizetype to = qBound(from, qsizetype(endOffset), document().length());
        return document().mid(from, to - from);
    }
    int characterCount() const override { return clamped(document().length()); }

    QRect characterRect(int offset) const override
    {
        const QRect rect = view()->characterRect(offset);
        if (rect.isNull())
            return rect;
        // The box answers in viewport coordinates, while accessibility works in screen
        // coordinates; offsetAtPoint converts the other way.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return clamped(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override
    {
        // The view follows the caret, so scrolling moves the caret to the start of the range; the
        // end is ignored.
        view()->document().setSelStart(startIndex);
        view()->ensureCaretVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // Insertion and deletion come through here too: an insertion selects an empty range, a
        // deletion puts an empty text in place of its range.
        view()->document().setSelection(startOffset, endOffset);
        view()->setSelText(text);
    }

private:
    EditorBox *view() const { return static_cast<EditorBox *>(widget()); }
    const TextDocument &document() const { return view()->document(); }
};

QAccessibleInterface *editorBoxFactory(const QString &className, QObject *object)
{
    // The class name is checked before the cast, which relies on it. A null result tells Qt that
    // this factory has nothing for the object.
    if (className == QLatin1String("EditorBox") && object && object->isWidgetType())
        return new EditorBoxAccessible(static_cast<EditorBox *>(object));
    return nullptr;
}

} // namespace

void installEditorBoxAccessibility()
{
    // The static's initializer runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(editorBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyTextChange(EditorBox *view, const TextChange &change)
{
    if (!QAccessible::isActive())
        return;
    // Whole texts of a huge document are not sent: the reader asks for what it reads.
    QAccessibleTextUpdateEvent event(view, clamped(change.position), QString(), QString());
    // A change that removed nothing sends the inserted text, read back from the document, so this
    // must be called after the change is applied. Any other change sends its position with both
    // texts empty.
    if (change.removed == 0) {
        QAccessibleTextInsertEvent inserted(view, clamped(change.position),
                                            view->document().mid(change.position, change.inserted));
        QAccessible::updateAccessibility(&inserted);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

void notifyCaretMove(EditorBox *view)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(view, clamped(view->document().caret()));
    QAccessible::updateAccessibility(&event);
}
