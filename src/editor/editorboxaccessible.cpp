/*
 * Lets screen readers read, select and edit the text box through Qt's accessibility interfaces.
 * Once the factory is installed, Qt gets from it an adapter for an EditorBox. Text queries arrive
 * in reader offsets, which positionOf turns into document positions; the box or its document
 * supplies the answer, and offsetOf and folded turn it back into the reader's terms. The queries
 * for text before, at and after an offset share unitAt, which finds the unit around a position,
 * and answer, which reports it.
 */
#include "editor/editorboxaccessible.h"

#include "editor/editorbox.h"
#include "platform/linebreaks.h"
#include "text/textnavigation.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

namespace
{

// Qt's accessibility offsets are int; a document may be longer.
int clamped(qsizetype position)
{
    // A position past the int range is reported as INT_MAX instead of wrapping to a negative
    // offset, which would read as "none" or "the end".
    return int(qMin(position, qsizetype(INT_MAX)));
}

// Screen readers on Linux read LF line ends, as in Qt's own text widgets.
QString folded(QStringView text)
{
    return linebreaks::toLineFeeds(text);
}

// How much of a long line is looked at to find the sentence around a place.
constexpr qsizetype sentenceReach = 4096;

QString attributeText(const QString &text)
{
    // The backslash must be escaped first: done later, it would double the backslashes just put
    // before the other characters. A name such as a:b comes out as "a\:b", quotes included.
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
        // With several base classes, each interface lies at its own address inside the object. The
        // cast picks the right one before the type is lost in the void pointer.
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
        if (m_valueRevision != view()->revision() ||
            m_value.size() != document().foldedOffset(document().length())) {
            // The size is compared as well as the revision because the box raises its revision
            // only near the end of handling a change, and a query may come before that. The cached
            // text is folded, so its size is measured against the folded length.
            m_value = folded(view()->text());
            m_valueRevision = view()->revision();
        }
        return m_value;
    }

    void setText(QAccessible::Text kind, const QString &text) override
    {
        // Goes through the box's own setText, which clears the undo history and puts the caret at
        // the start, unlike the edits made through replaceText.
        if (kind == QAccessible::Value)
            view()->setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }

    void selection(int index, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Without a selection, or for an index other than 0, both offsets stay 0.
        if (index == 0 && document().hasSelection()) {
            *startOffset = offsetOf(document().selStart());
            *endOffset = offsetOf(document().selStart() + document().selLength());
        }
    }
    int selectionCount() const override { return document().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // The box has a single selection, so adding one replaces it.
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
            view()->document().setSelection(positionOf(startOffset), positionOf(endOffset));
    }

    int cursorPosition() const override { return offsetOf(document().caret()); }
    void setCursorPosition(int position) override
    {
        view()->document().setSelStart(positionOf(position));
    }

    QString text(int startOffset, int endOffset) const override
    {
        // Negative offsets mean the start here, so they are raised to 0 before positionOf can take
        // them for the end. A reversed range gives an empty text.
        const qsizetype from = positionOf(qMax(0, startOffset));
        const qsizetype to = qMax(from, positionOf(qMax(0, endOffset)));
        return folded(document().mid(from, to - from));
    }
    int characterCount() const override { return offsetOf(document().length()); }

    QRect characterRect(int offset) const override
    {
        const QRect rect = view()->characterRect(positionOf(offset));
        // A null rectangle is passed on as it is, so that it does not pick up a screen position
        // from the mapping.
        if (rect.isNull())
            return rect;
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return offsetOf(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override
    {
        // The box scrolls to its caret, so the caret has to move to the start of the substring
        // first. The end index is not used.
        view()->document().setSelStart(positionOf(startIndex));
        view()->ensureCaretVisible();
    }
    // One font and one colour for the whole text, as a plain text box has.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        // The offset just after the last character is accepted, so a caret at the end of the text
        // still gets attributes. Here -1 does not stand for the end.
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
        // Finds the unit around the offset, then the unit around the character before its start.
        // For paragraphs in "ab\r\ncd", offset 3 is position 4, the start of "cd"; the character
        // before it is the line break, which belongs to the first line, so the answer is "ab" with
        // offsets 0 and 2.
        const qsizetype at = positionOf(offset);
        const auto [start, end] = unitAt(at, type);
        if (start <= 0 || type == QAccessible::NoBoundary)
            return answer({-1, -1}, startOffset, endOffset);
        return answer(unitAt(textnavigation::previousCharacter(document(), start), type),
                      startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        return answer(unitAt(positionOf(offset), type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        const auto [start, end] = unitAt(positionOf(offset), type);
        // A wrapped row that ends inside its line is followed at once by the next row, so its end
        // is already the right place. Only an end that falls on the line's break needs the step
        // below.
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
        // The range becomes the selection and is then replaced, so the edit takes the box's usual
        // path and the caret is scrolled into view. Equal offsets select nothing and make this an
        // insertion; -1 for both appends at the end.
        view()->document().setSelection(positionOf(startOffset), positionOf(endOffset));
        view()->setSelText(text);
    }

private:
    // The cast holds because the factory creates this adapter for an EditorBox alone.
    EditorBox *view() const { return static_cast<EditorBox *>(widget()); }
    const TextDocument &document() const { return view()->document(); }

    // A reader's offsets count a CR LF as one character; -1 is the end, as
    // Qt's own text interfaces take it.
    qsizetype positionOf(int offset) const
    {
        return offset < 0 ? document().length() : document().positionOfFolded(offset);
    }
    // The inverse of positionOf: in "a\r\nb" the b is at position 3 and at reader offset 2.
    int offsetOf(qsizetype position) const { return clamped(document().foldedOffset(position)); }

    // Takes a unit in document positions, end excluded, and gives its text and reader offsets. A
    // unit of {-1, -1} means there is none: both offsets become -1 and the text is empty.
    QString answer(std::pair<qsizetype, qsizetype> unit, int *startOffset, int *endOffset) const
    {
        *startOffset = unit.first < 0 ? -1 : offsetOf(unit.first);
        *endOffset = unit.second < 0 ? -1 : offsetOf(unit.second);
        if (unit.first < 0)
            return QString();
        return folded(document().mid(unit.first, unit.second - unit.first));
    }

    std::pair<qsizetype, qsizetype> unitAt(qsizetype at, QAccessible::TextBoundaryType type) const
    {
        const TextDocument &text = document();
        const qsizetype line = text.lineOf(at);
        switch (type) {
        case QAccessible::CharBoundary:
            return {at, textnavigation::nextCharacter(text, at)};
        case QAccessible::WordBoundary:
            // At the end of a line the unit is the line break, not a run of word characters.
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
        // A boundary type not handled above gets an empty unit at the place asked about.
        return {at, at};
    }

    std::pair<qsizetype, qsizetype> sentenceAt(qsizetype at) const
    {
        const TextDocument &text = document();
        const qsizetype line = text.lineOf(at);
        // Only a window around the place is copied, which bounds the cost on a very long line; a
        // sentence reaching beyond the window is cut at its edge. For position 5000 in a line from
        // 0 to 20000 the window is 904 to 9096, and the finder starts at 4096 within it.
        const qsizetype from = qMax(text.lineStart(line), at - sentenceReach);
        const qsizetype to = qMin(text.lineEnd(line), at + sentenceReach);
        const QString around = text.mid(from, to - from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, around);
        finder.setPosition(at - from);
        // A place that already starts a sentence is kept, since stepping back from it would give
        // the sentence before.
        const qsizetype start = finder.isAtBoundary() ? at - from : finder.toPreviousBoundary();
        // The search for the start may have moved the finder, so it is put back before looking for
        // the end.
        finder.setPosition(at - from);
        const qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no further boundary; the window's own start or end is
        // used then.
        return {from + qMax(qsizetype(0), start), end < 0 ? to : from + end};
    }

    mutable QString m_value;
    // The box counts revisions from 0, so this start value makes the first query take a copy.
    mutable quint64 m_valueRevision = ~quint64(0);
};

QAccessibleInterface *editorBoxFactory(const QString &className, QObject *object)
{
    // The name and widget checks are what permit the cast. For other objects the null result
    // leaves Qt to look elsewhere for an interface.
    if (className == QLatin1String("EditorBox") && object && object->isWidgetType())
        return new EditorBoxAccessible(static_cast<EditorBox *>(object));
    return nullptr;
}

} // namespace

void installEditorBoxAccessibility()
{
    // The static's initializer runs on the first call only, so repeated calls do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(editorBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
