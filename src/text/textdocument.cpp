#include "text/textdocument.h"

#include <algorithm>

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

// At most this many line starts an edit inserting `text` makes: one after
// each break in it, and one where it begins.
qsizetype startsBound(QStringView text)
{
    qsizetype bound = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == QChar(lf) ||
            (text[i] == QChar(cr) && (i + 1 == n || text[i + 1] != QChar(lf))))
            ++bound;
    }
    return bound;
}

// Room for the element at `size`, grown by half so that a long run stays linear.
template <typename T> void roomAt(std::vector<T> &values, std::size_t size)
{
    if (values.capacity() <= size)
        values.reserve(std::max<std::size_t>(16, size + size / 2 + 1));
}

// Room for `more` units after the first `size`, grown likewise.
void roomFor(QString &text, qsizetype more)
{
    const qsizetype needed = text.size() + more;
    if (!text.isDetached() || text.capacity() < needed)
        text.reserve(std::max(needed, text.size() + text.size() / 2));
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
    // The line starts first: running out of memory for them changes nothing.
    std::vector<qsizetype> starts = lineStartsOf(text);
    const qsizetype lines = qsizetype(starts.size());
    m_buffer.reset(text);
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

void TextDocument::replaceAll(const QString &text)
{
    replace(0, length(), text, EditKind::Action);
    moveSelection(0, 0);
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
    // Every allocation first: an edit too big for the memory left changes
    // neither the text, the line index, the selection nor the history.
    Edit edit{position, mid(position, length), text};
    const bool joins = m_actionDepth == 0 && joinsLastStep(position, length, kind);
    const bool addsToAction = m_actionDepth > 0 && m_actionStarted;
    std::vector<qsizetype> starts;
    const qsizetype bound = startsBound(text);
    starts.reserve(std::size_t(bound));
    reserveFor(text.size() - length, bound - linesRemovedBy(position, length));
    Step step{{}, m_anchor, m_caret};
    if (addsToAction) {
        std::vector<Edit> &edits = m_steps[m_done - 1].edits;
        roomAt(edits, edits.size());
    } else if (joins) {
        roomFor(m_steps[m_done - 1].edits.back().inserted, text.size());
    } else {
        roomAt(m_steps, m_done);
        step.edits.reserve(1);
    }

    const TextChange change = changeText(position, length, text, edit.removed, starts);
    if (addsToAction) {
        m_steps[m_done - 1].edits.push_back(std::move(edit));
    } else if (joins) {
        m_steps[m_done - 1].edits.back().inserted += text;
    } else {
        step.edits.push_back(std::move(edit));
        m_steps.erase(m_steps.begin() + qsizetype(m_done), m_steps.end());
        m_steps.push_back(std::move(step));
        ++m_done;
        m_actionStarted = m_actionDepth > 0;
        m_typingOpen = m_actionDepth == 0 && kind == EditKind::Typing;
    }
    const qsizetype caret = snapped(position + text.size());
    Step &last = m_steps[m_done - 1];
    last.anchorAfter = caret;
    last.caretAfter = caret;
    emit textChanged(change);
    moveSelection(caret, caret);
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
    const Step &step = m_steps[m_done - 1];
    std::vector<qsizetype> starts = roomForStep(step, true);
    --m_done;
    applyStep(step, true, starts);
    m_typingOpen = false;
    moveSelection(step.anchorBefore, step.caretBefore);
}

void TextDocument::redo()
{
    if (!canRedo() || m_actionDepth > 0)
        return;
    const Step &step = m_steps[m_done];
    std::vector<qsizetype> starts = roomForStep(step, false);
    ++m_done;
    applyStep(step, false, starts);
    m_typingOpen = false;
    moveSelection(step.anchorAfter, step.caretAfter);
}

void TextDocument::reserveFor(qsizetype units, qsizetype starts)
{
    m_buffer.reserve(units);
    m_lines.reserve(starts);
    if (m_lineRoomWatcher)
        m_lineRoomWatcher(m_lines.count() + qMax(starts, qsizetype(0)));
}

std::vector<qsizetype> TextDocument::roomForStep(const Step &step, bool backwards)
{
    // Room for all of the step's edits before the first, so that it is
    // undone or done again whole or not at all.
    qsizetype units = 0;
    qsizetype starts = 0;
    qsizetype widest = 0;
    for (const Edit &edit : step.edits) {
        const QString &added = backwards ? edit.removed : edit.inserted;
        const QString &taken = backwards ? edit.inserted : edit.removed;
        units += qMax(qsizetype(0), added.size() - taken.size());
        const qsizetype bound = startsBound(added);
        starts += bound;
        widest = qMax(widest, bound);
    }
    // A lone edit frees the lines it removes before it inserts; for more,
    // what each removes depends on the ones before it, so none is counted.
    if (step.edits.size() == 1) {
        const Edit &edit = step.edits.front();
        starts -= linesRemovedBy(edit.position, (backwards ? edit.inserted : edit.removed).size());
    }
    std::vector<qsizetype> newStarts;
    newStarts.reserve(std::size_t(widest));
    reserveFor(units, starts);
    return newStarts;
}

void TextDocument::applyStep(const Step &step, bool backwards, std::vector<qsizetype> &starts)
{
    const auto apply = [&](const Edit &edit) {
        const QString &added = backwards ? edit.removed : edit.inserted;
        const QString &taken = backwards ? edit.inserted : edit.removed;
        emit textChanged(changeText(edit.position, taken.size(), added, taken, starts));
    };
    if (backwards)
        std::for_each(step.edits.rbegin(), step.edits.rend(), apply);
    else
        std::for_each(step.edits.begin(), step.edits.end(), apply);
}

qsizetype TextDocument::firstLineChangedBy(qsizetype position) const
{
    // Whether a line starts at s depends on the units at s - 1 and s, so the
    // starts in [position, position + length] are the ones an edit can change.
    return m_lines.lineOf(qMax(position, qsizetype(1)) - 1) + 1;
}

qsizetype TextDocument::linesRemovedBy(qsizetype position, qsizetype length) const
{
    return m_lines.lineOf(position + length) + 1 - firstLineChangedBy(position);
}

TextChange TextDocument::changeText(qsizetype position, qsizetype length, QStringView text,
                                    const QString &removed, std::vector<qsizetype> &starts)
{
    const qsizetype first = qMax(position, qsizetype(1));
    const qsizetype firstLine = firstLineChangedBy(position);
    const qsizetype linesRemoved = linesRemovedBy(position, length);
    // The new starts are found before anything changes, into room the
    // caller took.
    const qsizetype newLength = this->length() - length + text.size();
    const auto unitAfter = [&](qsizetype s) {
        if (s < position)
            return at(s);
        if (s < position + text.size())
            return text[s - position];
        return at(s - text.size() + length);
    };
    starts.clear();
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
    return TextChange{position,      length,       text.size(),
                      firstLine - 1, linesRemoved, qsizetype(starts.size()),
                      removed};
}
