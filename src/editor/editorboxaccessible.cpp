#include "editor/editorboxaccessible.h"

#include "editor/editorbox.h"
#include "text/textnavigation.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <new>

namespace
{

// Qt's accessibility offsets are int; a document may be longer.
int clamped(qsizetype position)
{
    return int(qMin(position, qsizetype(INT_MAX)));
}

// How much of a long line is looked at to find the sentence around a place.
constexpr qsizetype sentenceReach = 4096;

QString attributeText(const QString &text)
{
    QString escaped = text;
    for (const QChar c : {u'\\', u':', u',', u'=', u';', u'"'})
        escaped.replace(c, QStringLiteral("\\") + c);
    return QStringLiteral("\"%1\"").arg(escaped);
}

QString rgb(const QColor &color)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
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
        if (kind != QAccessible::Value)
            return QAccessibleWidget::text(kind);
        // A copy for each query would cost a whole document each time.
        if (m_valueRevision != view()->revision() || m_value.size() != document().length()) {
            m_value = view()->text();
            m_valueRevision = view()->revision();
        }
        return m_value;
    }

    void setText(QAccessible::Text kind, const QString &text) override
    {
        if (kind == QAccessible::Value)
            view()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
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
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return clamped(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override
    {
        view()->document().setSelStart(startIndex);
        view()->ensureCaretVisible();
    }
    // One font and one colour for the whole text, as a plain text box has.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        if (offset < 0 || offset > characterCount())
            return QString();
        *startOffset = 0;
        *endOffset = characterCount();
        const QFont font = view()->font();
        const QPalette palette = view()->palette();
        QStringList attributes{
            QStringLiteral("font-family:") + attributeText(font.families().value(0)),
            QStringLiteral("font-size:%1pt").arg(qRound(font.pointSizeF())),
            QStringLiteral("font-style:") + QLatin1String(font.italic() ? "italic" : "normal"),
            QStringLiteral("font-weight:%1").arg(font.weight()),
            QStringLiteral("color:") + rgb(palette.color(QPalette::Text)),
            QStringLiteral("background-color:") + rgb(palette.color(QPalette::Base)),
            QStringLiteral("text-align:left"),
        };
        return attributes.join(u';') + u';';
    }

    // Read from the document around the offset alone, never from a copy of
    // all of it; lines are the wrapped rows on screen.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        const qsizetype at = offsetOf(offset);
        const auto [start, end] = unitAt(at, type);
        if (start <= 0 || type == QAccessible::NoBoundary)
            return answer({-1, -1}, startOffset, endOffset);
        return answer(unitAt(textnavigation::previousCharacter(document(), start), type),
                      startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        return answer(unitAt(offsetOf(offset), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        const auto [start, end] = unitAt(offsetOf(offset), type);
        qsizetype next = end;
        const bool byLines = type == QAccessible::LineBoundary ||
                             type == QAccessible::ParagraphBoundary ||
                             type == QAccessible::SentenceBoundary;
        // A line's break belongs to no line: the next one starts after it.
        if (byLines && next < document().length() &&
            next == document().lineEnd(document().lineOf(next)))
            next = textnavigation::nextCharacter(document(), next);
        if (type == QAccessible::NoBoundary || next >= document().length())
            return answer({-1, -1}, startOffset, endOffset);
        return answer(unitAt(next, type), startOffset, endOffset);
    }

    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        view()->document().setSelection(startOffset, endOffset);
        view()->setSelText(text);
    }

private:
    EditorBox *view() const { return static_cast<EditorBox *>(widget()); }
    const TextDocument &document() const { return view()->document(); }

    // -1 is the end, as Qt's own text interfaces take it.
    qsizetype offsetOf(int offset) const
    {
        return offset < 0 ? document().length() : qMin(qsizetype(offset), document().length());
    }

    QString answer(std::pair<qsizetype, qsizetype> unit, int *startOffset, int *endOffset) const
    {
        *startOffset = unit.first < 0 ? -1 : clamped(unit.first);
        *endOffset = unit.second < 0 ? -1 : clamped(unit.second);
        if (unit.first < 0)
            return QString();
        return document().mid(unit.first, unit.second - unit.first);
    }

    std::pair<qsizetype, qsizetype> unitAt(qsizetype at, QAccessible::TextBoundaryType type) const
    {
        const TextDocument &text = document();
        const qsizetype line = text.lineOf(at);
        switch (type) {
        case QAccessible::CharBoundary:
            return {at, textnavigation::nextCharacter(text, at)};
        case QAccessible::WordBoundary:
            if (at == text.lineEnd(line))
                return {at, textnavigation::nextCharacter(text, at)};
            return textnavigation::wordRun(text, at);
        case QAccessible::SentenceBoundary:
            return sentenceAt(at);
        case QAccessible::ParagraphBoundary:
            return {text.lineStart(line), text.lineEnd(line)};
        case QAccessible::LineBoundary:
            return view()->rowAt(at);
        case QAccessible::NoBoundary:
            return {0, text.length()};
        }
        return {at, at};
    }

    std::pair<qsizetype, qsizetype> sentenceAt(qsizetype at) const
    {
        const TextDocument &text = document();
        const qsizetype line = text.lineOf(at);
        const qsizetype from = qMax(text.lineStart(line), at - sentenceReach);
        const qsizetype to = qMin(text.lineEnd(line), at + sentenceReach);
        const QString around = text.mid(from, to - from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, around);
        finder.setPosition(at - from);
        const qsizetype start = finder.isAtBoundary() ? at - from : finder.toPreviousBoundary();
        finder.setPosition(at - from);
        const qsizetype end = finder.toNextBoundary();
        return {from + qMax(qsizetype(0), start), end < 0 ? to : from + end};
    }

    mutable QString m_value;
    mutable quint64 m_valueRevision = ~quint64(0);
};

QAccessibleInterface *editorBoxFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("EditorBox") && object && object->isWidgetType())
        return new EditorBoxAccessible(static_cast<EditorBox *>(object));
    return nullptr;
}

} // namespace

void installEditorBoxAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(editorBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyTextChange(EditorBox *view, const TextChange &change,
                      const QString &removedText) noexcept
{
    if (!QAccessible::isActive())
        return;
    const int position = clamped(change.position);
    try {
        const QString inserted = view->document().mid(change.position, change.inserted);
        if (change.removed == 0) {
            QAccessibleTextInsertEvent event(view, position, inserted);
            QAccessible::updateAccessibility(&event);
        } else if (change.inserted == 0) {
            QAccessibleTextRemoveEvent event(view, position, removedText);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextUpdateEvent event(view, position, removedText, inserted);
            QAccessible::updateAccessibility(&event);
        }
        return;
    } catch (const std::bad_alloc &) {
    }
    // No room for the text itself: the caret, already after it, tells a
    // reader where to read.
    notifyCaretMove(view);
}

void notifyCaretMove(EditorBox *view) noexcept
{
    if (!QAccessible::isActive())
        return;
    try {
        QAccessibleTextCursorEvent event(view, clamped(view->document().caret()));
        QAccessible::updateAccessibility(&event);
    } catch (const std::bad_alloc &) {
    }
}

void notifySelectionChange(EditorBox *view, qsizetype start, qsizetype end) noexcept
{
    if (!QAccessible::isActive())
        return;
    try {
        QAccessibleTextSelectionEvent event(view, clamped(start), clamped(end));
        QAccessible::updateAccessibility(&event);
    } catch (const std::bad_alloc &) {
    }
}
