/*
 * Holds a text as a tree, with a selection, an undo history and a small cache of leaves for
 * looking up lines. User edits come down to replace(), which prepares the new tree and the
 * history's room first, then swaps the tree in, updates the history and the selection, and only
 * then emits its signals. undo() and redo() build the texts they pass through in versionsOf() and
 * show them one by one through take(). Steps before m_done are done, those from it on can be
 * redone. m_openRun tells which kind of edit may still grow the last step.
 */
#include "text/textdocument.h"

#include <algorithm>

namespace
{
// A break may be CR LF, and the caret is kept from standing between the two.
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

TextChange changeBetween(const TextTree &before, const TextTree &after, qsizetype position,
                         qsizetype removed, qsizetype inserted)
{
    // Whether a line starts at s depends on the units at s - 1 and s, so the
    // starts in [position, position + removed] are the ones the edit can change.
    const qsizetype first = qMax(position, qsizetype(1));
    const qsizetype firstLine = before.lineOf(first - 1) + 1;
    return TextChange{position,
                      removed,
                      inserted,
                      firstLine - 1,
                      before.lineOf(position + removed) + 1 - firstLine,
                      after.lineOf(position + inserted) + 1 - firstLine,
                      {}};
}

// So that the push_back after it cannot fail.
template <typename T> void makeRoomForOneMore(std::vector<T> &items, std::size_t size)
{
    // `size` may be less than items.size() when the caller drops the items beyond it before
    // appending. The + 1 lets growth begin from empty.
    if (items.capacity() <= size)
        items.reserve(2 * size + 1);
}

} // namespace

TextDocument::TextDocument(QObject *parent) : TextDocument(TextTree::defaultLeafUnits, parent) {}

TextDocument::TextDocument(qsizetype leafUnits, QObject *parent)
    : QObject(parent), m_text(leafUnits), m_leafUnits(leafUnits)
{
    // Room for any leaf's breaks, so that looking up a line allocates nothing.
    for (TextTree::LeafLines &lines : m_lineCache)
        lines.ends.reserve(std::size_t(leafUnits) + 2);
}

// Every change of the text goes through here, because the cached leaves describe the old tree.
// With `kept` given, leaves wholly before the changed part stay, those after it are shifted, and
// the rest are dropped; without it all are dropped.
void TextDocument::setTree(TextTree text, const TextTree::Kept *kept)
{
    // Taken before m_text is overwritten, as both shifts compare the new text with the old.
    const qsizetype unitShift = text.length() - m_text.length();
    const qsizetype lineShift = text.lineCount() - m_text.lineCount();
    m_text = std::move(text);
    for (TextTree::LeafLines &lines : m_lineCache) {
        if (!kept || !lines.units) {
            lines.units = nullptr;
        } else if (lines.start >= kept->after) {
            // If 3 units with one break went in earlier, a leaf from 100 with 5 lines before it
            // now starts at 103 with 6 before it.
            lines.start += unitShift;
            lines.linesBefore += lineShift;
        } else if (lines.start + lines.length > kept->before) {
            lines.units = nullptr;
        }
    }
}

TextTree::LeafLines &TextDocument::lineCacheSlot() const
{
    // Slots are reused in turn, and the new one counts as the last hit because the caller fills it
    // at once.
    m_lastHit = m_nextCacheSlot;
    m_nextCacheSlot = (m_nextCacheSlot + 1) % m_lineCache.size();
    return m_lineCache[m_lastHit];
}

// The leaf asked about last first: most questions come in runs about one.
const TextTree::LeafLines *
TextDocument::cached(const std::function<bool(const TextTree::LeafLines &)> &holds) const
{
    // Null units mark an empty slot, so the check must come before `holds` looks at the rest.
    if (m_lineCache[m_lastHit].units && holds(m_lineCache[m_lastHit]))
        return &m_lineCache[m_lastHit];
    for (std::size_t i = 0; i < m_lineCache.size(); ++i) {
        if (m_lineCache[i].units && holds(m_lineCache[i])) {
            m_lastHit = i;
            return &m_lineCache[i];
        }
    }
    return nullptr;
}

// Positions and lines outside the text are clamped: a line at or past lineCount() starts at
// length().
qsizetype TextDocument::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line >= lineCount())
        return length();
    // The leaf wanted is the one with the break that ends just before `line`. A leaf whose
    // linesBefore equals `line` does not have it; the start lies in an earlier leaf.
    const TextTree::LeafLines *lines = cached([line](const TextTree::LeafLines &leaf) {
        return line > leaf.linesBefore && line <= leaf.linesBefore + qsizetype(leaf.ends.size());
    });
    if (!lines) {
        TextTree::LeafLines &slot = lineCacheSlot();
        m_text.leafLinesOfLine(line, slot);
        lines = &slot;
    }
    return lines->start + lines->ends[std::size_t(line - lines->linesBefore - 1)];
}

QChar TextDocument::at(qsizetype position) const
{
    // A miss is answered by the tree and leaves the cache as it was.
    const TextTree::LeafLines *lines = cached([position](const TextTree::LeafLines &leaf) {
        return position >= leaf.start && position < leaf.start + leaf.length;
    });
    return lines ? QChar(lines->units[position - lines->start]) : m_text.at(position);
}

qsizetype TextDocument::lineOf(qsizetype position) const
{
    if (length() == 0)
        return 0;
    position = qBound(qsizetype(0), position, length());
    // The end of a leaf is included, since a break ending exactly there is among the leaf's own.
    const TextTree::LeafLines *lines = cached([position](const TextTree::LeafLines &leaf) {
        return position >= leaf.start && position <= leaf.start + leaf.length;
    });
    if (!lines) {
        TextTree::LeafLines &slot = lineCacheSlot();
        m_text.leafLinesAt(position, slot);
        lines = &slot;
    }
    const auto after =
        std::upper_bound(lines->ends.begin(), lines->ends.end(), position - lines->start);
    return lines->linesBefore + qsizetype(after - lines->ends.begin());
}

QString TextDocument::mid(qsizetype position, qsizetype length) const
{
    return m_text.mid(position, length);
}

void TextDocument::setText(const QString &text)
{
    // The old length and line count are noted before the tree is replaced.
    const TextChange before{0, length(), text.size(), 0, lineCount() - 1, 0, {}};
    setTree(TextTree(text, m_leafUnits));
    const qsizetype lines = m_text.lineCount();
    // The history goes, but m_lastSerial does not start over, so numbers of dropped steps are not
    // given out again.
    m_steps.clear();
    m_done = 0;
    m_openRun = EditKind::Action;
    const bool moved = m_anchor != 0 || m_caret != 0;
    m_anchor = m_caret = 0;
    emit textChanged(TextChange{
        before.position, before.removed, before.inserted, 0, before.linesRemoved, lines - 1, {}});
    if (moved)
        emit selectionChanged();
}

void TextDocument::replaceAll(const QString &text)
{
    replace(0, length(), text, EditKind::Action);
    moveSelection(0, 0);
}

void TextDocument::replaceKeepingSelection(qsizetype position, qsizetype length,
                                           const QString &text)
{
    // With 4 units at 10 replaced by 6, a position of 5 stays, 12 goes to 10 and 20 becomes 22.
    // For a pure insertion, a position right at it goes after the new text.
    const auto moved = [&](qsizetype at) {
        if (at < position)
            return at;
        return at >= position + length ? at - length + text.size() : position;
    };
    // Worked out first, because replace() moves the selection.
    const qsizetype anchor = moved(m_anchor);
    const qsizetype caret = moved(m_caret);
    // The action makes endAction() record the restored selection in the undo step, so that redo()
    // brings it back too.
    beginAction();
    replace(position, length, text, EditKind::Action);
    setSelection(anchor, caret);
    endAction();
}

qsizetype TextDocument::lineEnd(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) : length();
    // LF is taken off before CR, which covers CR LF as well as either alone. The test against
    // `start` keeps an empty line from reaching into the one before.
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

// Clamps to the text and keeps out of the middle of a CR LF: in "a\r\nb" position 2 becomes 1.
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
    // Setting the same selection again emits nothing. Positions are taken as they are, so snapping
    // is up to the caller.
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
    // The anchor goes to the start and the caret to the end. A negative length counts as 0, and an
    // end inside a CR LF moves back before it.
    moveSelection(start, snapped(start + qMax(qsizetype(0), length)));
}

void TextDocument::replaceSelection(const QString &text, EditKind kind)
{
    replace(selStart(), selLength(), text, kind);
}

bool TextDocument::joinsLastStep(qsizetype position, qsizetype length, const QString &text,
                                 EditKind kind) const
{
    // undo(), redo(), setText() and an action that made an edit leave m_openRun at Action, which
    // closes the run.
    if (kind == EditKind::Action || kind != m_openRun || m_done == 0)
        return false;
    const Step &last = m_steps[m_done - 1];
    const Edit &edit = last.edits.back();
    switch (kind) {
    case EditKind::Typing:
        // Typing joins only as a pure insertion right at the end of the last one: after two units
        // typed at 5, the next must go in at 7.
        return length == 0 && last.caretAfter == position &&
               edit.position + edit.inserted.size() == position;
    case EditKind::DeletionBackward:
        // Backspace moves towards the start: after a run down to position 7, erasing [6, 7) joins
        // since 6 + 1 is 7. The caret differs from the edit's position where snapping moved it off
        // a CR LF, and then the run ends.
        return text.isEmpty() && length > 0 && last.caretAfter == edit.position &&
               position + length == edit.position;
    case EditKind::DeletionForward:
        // Delete leaves the position where it is, so the next edit must start at the same place.
        return text.isEmpty() && length > 0 && last.caretAfter == edit.position &&
               position == edit.position;
    case EditKind::Action:
        break;
    }
    return false;
}

void TextDocument::replace(qsizetype position, qsizetype length, const QString &text, EditKind kind)
{
    if (length == 0 && text.isEmpty())
        return;
    // Within an action the first edit makes the step and later ones are added to it. Joining by
    // kind applies only outside actions.
    const bool intoAction = m_actionDepth > 0 && m_actionStarted;
    const bool joins = m_actionDepth == 0 && joinsLastStep(position, length, text, kind);
    // Whatever may run out of memory comes before the text changes, so that a
    // failed edit changes nothing.
    TextTree::Kept kept;
    const TextTree after = m_text.replaced(position, length, text, &kept);
    // Copied from the old text while m_text still holds it; undo needs it, and listeners get it as
    // removedText.
    Edit edit{position, mid(position, length), text};
    TextChange change = changeBetween(m_text, after, position, length, text.size());
    change.removedText = edit.removed;
    Step step;
    QString erasedRun; // a run of Backspace's text, this edit's before the run's
    if (intoAction) {
        makeRoomForOneMore(m_steps[m_done - 1].edits, m_steps[m_done - 1].edits.size());
    } else if (joins && kind == EditKind::DeletionBackward) {
        // Text erased earlier in the run lies after this edit's, so the new piece goes in front.
        // The joined string is built here and only swapped in later.
        erasedRun = edit.removed + m_steps[m_done - 1].edits.back().removed;
    } else if (joins) {
        // Room ahead, so that the append below cannot fail; doubling keeps a
        // long run of typing or Delete from copying its text again at every key.
        Edit &last = m_steps[m_done - 1].edits.back();
        QString &grown = kind == EditKind::Typing ? last.inserted : last.removed;
        const QString &added = kind == EditKind::Typing ? text : edit.removed;
        // A string sharing its data would be copied at the append, so it is given a buffer of its
        // own here.
        if (grown.capacity() < grown.size() + added.size() || !grown.isDetached())
            grown.reserve(2 * (grown.size() + added.size()));
    } else {
        step.edits.reserve(1);
        step.anchorBefore = m_anchor;
        step.caretBefore = m_caret;
        // A step made inside an action counts as Action whatever its first edit was, so later keys
        // never join it.
        step.kind = m_actionDepth == 0 ? kind : EditKind::Action;
        makeRoomForOneMore(m_steps, m_done);
    }
    // Told the coming line count while the document is still the old one, so that a failure in the
    // watcher leaves everything unchanged.
    if (m_lineRoomWatcher)
        m_lineRoomWatcher(after.lineCount());

    // From here on the document changes; the history below uses the room made above.
    setTree(after, &kept);
    if (intoAction) {
        m_steps[m_done - 1].edits.push_back(std::move(edit));
    } else if (joins) {
        // The step keeps its selection from before the first edit of the run, so one undo goes
        // back to where the run began.
        Edit &last = m_steps[m_done - 1].edits.back();
        if (kind == EditKind::Typing) {
            last.inserted += text;
        } else if (kind == EditKind::DeletionForward) {
            last.removed += edit.removed;
        } else {
            last.position = position;
            last.removed.swap(erasedRun);
        }
    } else {
        step.edits.push_back(std::move(edit));
        step.serial = ++m_lastSerial;
        // A new step drops the undone ones. The other branches have none to drop: undo() closes
        // the run, and a started action has already dropped them.
        m_steps.erase(m_steps.begin() + qsizetype(m_done), m_steps.end());
        m_steps.push_back(std::move(step));
        ++m_done;
        m_actionStarted = m_actionDepth > 0;
        m_openRun = m_actionDepth == 0 ? kind : EditKind::Action;
    }
    // The document is whole, caret and undo step included, before anyone
    // hears of the change.
    const qsizetype caret = snapped(position + text.size());
    const bool moved = m_anchor != caret || m_caret != caret;
    m_anchor = m_caret = caret;
    Step &last = m_steps[m_done - 1];
    last.anchorAfter = m_anchor;
    last.caretAfter = m_caret;
    emit textChanged(change);
    if (moved)
        emit selectionChanged();
}

void TextDocument::beginAction()
{
    // Actions nest, and only the outermost begins a step. No step is made until the first edit, so
    // an action without edits leaves no trace in the history.
    if (m_actionDepth++ == 0)
        m_actionStarted = false;
}

void TextDocument::endAction()
{
    if (--m_actionDepth == 0 && m_actionStarted) {
        Step &step = m_steps[m_done - 1];
        // Replaces the selection noted at the last edit by the one the action ends with, which
        // redo() restores.
        step.anchorAfter = m_anchor;
        step.caretAfter = m_caret;
        m_openRun = EditKind::Action;
    }
}

// Builds all texts before the document is touched, so running out of memory here changes nothing.
std::vector<TextDocument::Version> TextDocument::versionsOf(const std::vector<Edit> &edits,
                                                            bool backwards) const
{
    std::vector<Version> versions;
    versions.reserve(edits.size());
    TextTree text = m_text;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // An edit's position refers to the text as it was when made, so undoing goes from the last
        // edit to the first. After two units went in at 0 and one was taken out at 10, undoing the
        // insertion first would put that unit back two places too far on.
        const Edit &edit = edits[backwards ? edits.size() - 1 - i : i];
        const QString &removed = backwards ? edit.inserted : edit.removed;
        const QString &inserted = backwards ? edit.removed : edit.inserted;
        TextTree after = text.replaced(edit.position, removed.size(), inserted);
        TextChange change =
            changeBetween(text, after, edit.position, removed.size(), inserted.size());
        change.removedText = removed;
        text = after;
        versions.push_back(Version{std::move(after), change});
    }
    if (m_lineRoomWatcher) {
        // Listeners see each text in between, so room is asked for the one with the most lines,
        // not just the final one.
        qsizetype most = 0;
        for (const Version &version : versions)
            most = qMax(most, version.text.lineCount());
        m_lineRoomWatcher(most);
    }
    return versions;
}

void TextDocument::take(std::vector<Version> &versions)
{
    // Each tree is in place before its change is announced, so a listener reads the text that the
    // change describes.
    for (Version &version : versions) {
        setTree(std::move(version.text));
        emit textChanged(version.change);
    }
}

bool TextDocument::isDone(quint64 step) const
{
    // Serials rise along m_steps, which allows the binary search. Only done steps are searched, so
    // an undone one is not found.
    const auto done = m_steps.begin() + qsizetype(m_done);
    const auto found =
        std::lower_bound(m_steps.begin(), done, step,
                         [](const Step &each, quint64 serial) { return each.serial < serial; });
    return found != done && found->serial == step;
}

void TextDocument::undo()
{
    if (!canUndo() || m_actionDepth > 0)
        return;
    const Step &step = m_steps[m_done - 1];
    // The step stays in m_steps for redo(). m_done moves before the signals, so listeners already
    // see the new state of the history.
    std::vector<Version> versions = versionsOf(step.edits, true);
    --m_done;
    take(versions);
    m_openRun = EditKind::Action;
    if (step.kind == EditKind::DeletionForward) {
        // The caret goes after the text Delete took, as in Qt's own text boxes.
        const Edit &edit = step.edits.front();
        // A run of Delete is a single edit: with 3 units taken at 5, the caret goes to 8.
        const qsizetype after = edit.position + edit.removed.size();
        moveSelection(after, after);
    } else {
        moveSelection(step.anchorBefore, step.caretBefore);
    }
}

void TextDocument::redo()
{
    if (!canRedo() || m_actionDepth > 0)
        return;
    // The first undone step stands at m_done; its edits are applied in the order they were made.
    const Step &step = m_steps[m_done];
    std::vector<Version> versions = versionsOf(step.edits, false);
    ++m_done;
    take(versions);
    m_openRun = EditKind::Action;
    moveSelection(step.anchorAfter, step.caretAfter);
}
