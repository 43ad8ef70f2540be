#include "text/textdocument.h"

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

std::vector<qsizetype> lineStartsOf(const QString &text)
{
    std::vector<qsizetype> starts{0};
    // Not utf16(), which copies a text that shares raw data.
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] == lf || (units[i] == cr && (i + 1 == n || units[i + 1] != lf)))
            starts.push_back(i + 1);
    }
    return starts;
}
} // namespace

TextDocument::TextDocument(QObject *parent) : QObject(parent) {}

QString TextDocument::mid(qsizetype position, qsizetype length) const
{
    return m_buffer.mid(position, length);
}

void TextDocument::setText(const QString &text)
{
    const TextChange before{0, length(), text.size(), 0, lineCount() - 1, 0};
    m_buffer.reset(text);
    std::vector<qsizetype> starts = lineStartsOf(text);
    const qsizetype lines = qsizetype(starts.size());
    m_lines.reset(std::move(starts));
    m_steps.clear();
    m_done = 0;
    m_typingOpen = false;
    const bool moved = m_anchor != 0 || m_caret != 0;
    m_anchor = m_caret = 0;
    emit textChanged(TextChange{before.position, before.removed, before.inserted, 0,
                                before.linesRemoved, lines - 1});
    if (moved)
        emit selectionChanged();
}

qsizetype TextDocument::lineEnd(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) : length();
    if (end > start && at(end - 1) == QChar(lf))
        --end;
    if (end > start && at(end - 1) == QChar(cr))
        --end;
    return end;
}

QString TextDocument::lineText(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    return mid(start, lineEnd(line) - start);
}

qsizetype TextDocument::snapped(qsizetype position) const
{
    position = qBound(qsizetype(0), position, length());
    if (position > 0 && position < length() && at(position - 1) == QChar(cr) &&
        at(position) == QChar(lf))
        --position;
    return position;
}

void TextDocument::moveSelection(qsizetype anchor, qsizetype caret)
{
    if (anchor == m_anchor && caret == m_caret)
        return;
    m_anchor = anchor;
    m_caret = caret;
    emit selectionChanged();
}

void TextDocument::setSelection(qsizetype anchor, qsizetype caret)
{
    moveSelection(snapped(anchor), snapped(caret));
}

QString TextDocument::selText() const
{
    return mid(selStart(), selLength());
}

void TextDocument::setSelText(const QString &text)
{
    replaceSelection(text, EditKind::Action);
}

void TextDocument::setSelStart(qsizetype position)
{
    const qsizetype at = snapped(position);
    moveSelection(at, at);
}

void TextDocument::setSelLength(qsizetype length)
{
    const qsizetype start = selStart();
    moveSelection(start, snapped(start + qMax(qsizetype(0), length)));
}

void TextDocument::replaceSelection(const QString &text, EditKind kind)
{
    replace(selStart(), selLength(), text, kind);
}

bool TextDocument::joinsLastStep(qsizetype position, qsizetype length, EditKind kind) const
{
    if (kind != EditKind::Typing || !m_typingOpen || length != 0 || m_done == 0)
        return false;
    const Step &last = m_steps[m_done - 1];
    const Edit &edit = last.edits.back();
    return last.caretAfter == position && edit.position + edit.inserted.size() == position;
}

void TextDocument::replace(qsizetype position, qsizetype length, const QString &text, EditKind kind)
{
    if (length == 0 && text.isEmpty())
        return;
    Edit edit{position, mid(position, length), text};
    const bool joins = m_actionDepth == 0 && joinsLastStep(position, length, kind);
    const qsizetype anchorBefore = m_anchor;
    const qsizetype caretBefore = m_caret;
    // The text first: an edit too big for the memory left changes nothing.
    apply(position, length, text, edit.removed);
    if (m_actionDepth > 0 && m_actionStarted) {
        m_steps[m_done - 1].edits.push_back(std::move(edit));
    } else if (joins) {
        m_steps[m_done - 1].edits.back().inserted += text;
    } else {
        m_steps.erase(m_steps.begin() + qsizetype(m_done), m_steps.end());
        m_steps.push_back(Step{{std::move(edit)}, anchorBefore, caretBefore});
        ++m_done;
        m_actionStarted = m_actionDepth > 0;
        m_typingOpen = m_actionDepth == 0 && kind == EditKind::Typing;
    }
    const qsizetype caret = snapped(position + text.size());
    moveSelection(caret, caret);
    Step &step = m_steps[m_done - 1];
    step.anchorAfter = m_anchor;
    step.caretAfter = m_caret;
}

void TextDocument::beginAction()
{
    if (m_actionDepth++ == 0)
        m_actionStarted = false;
}

void TextDocument::endAction()
{
    if (--m_actionDepth == 0 && m_actionStarted) {
        Step &step = m_steps[m_done - 1];
        step.anchorAfter = m_anchor;
        step.caretAfter = m_caret;
        m_typingOpen = false;
    }
}

void TextDocument::undo()
{
    if (!canUndo() || m_actionDepth > 0)
        return;
    const Step &step = m_steps[--m_done];
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit)
        apply(edit->position, edit->inserted.size(), edit->removed, edit->inserted);
    m_typingOpen = false;
    moveSelection(step.anchorBefore, step.caretBefore);
}

void TextDocument::redo()
{
    if (!canRedo() || m_actionDepth > 0)
        return;
    const Step &step = m_steps[m_done++];
    for (const Edit &edit : step.edits)
        apply(edit.position, edit.removed.size(), edit.inserted, edit.removed);
    m_typingOpen = false;
    moveSelection(step.anchorAfter, step.caretAfter);
}

void TextDocument::apply(qsizetype position, qsizetype length, QStringView text,
                         const QString &removed)
{
    // Whether a line starts at s depends on the units at s - 1 and s, so the
    // starts in [position, position + length] are the ones the edit can change.
    const qsizetype first = qMax(position, qsizetype(1));
    const qsizetype firstLine = m_lines.lineOf(first - 1) + 1;
    const qsizetype linesRemoved = m_lines.lineOf(position + length) + 1 - firstLine;
    // The new starts are found before anything changes, so that running out
    // of memory on the way leaves the document as it was.
    const qsizetype newLength = this->length() - length + text.size();
    const auto unitAfter = [&](qsizetype s) {
        if (s < position)
            return at(s);
        if (s < position + text.size())
            return text[s - position];
        return at(s - text.size() + length);
    };
    std::vector<qsizetype> starts;
    for (qsizetype s = first; s <= position + text.size(); ++s) {
        const QChar before = unitAfter(s - 1);
        if (before == QChar(lf) ||
            (before == QChar(cr) && (s == newLength || unitAfter(s) != QChar(lf))))
            starts.push_back(s);
    }
    m_buffer.replace(position, length, text);
    m_lines.erase(firstLine, linesRemoved);
    m_lines.shiftFrom(firstLine, text.size() - length);
    m_lines.insert(firstLine, starts);
    emit textChanged(TextChange{position, length, text.size(), firstLine - 1, linesRemoved,
                                qsizetype(starts.size()), removed});
}
