/*
 * Moves line starts lazily, keeping one pending shift and settling only some lines when the place
 * of editing changes. Inserting and erasing first push the shift past the lines they touch, then
 * move its boundary by the number of lines. Lookup is a binary search that reads through the
 * shift.
 */
#include "reference/lineindex.h"

void LineIndex::reset(std::vector<qsizetype> starts)
{
    m_starts.assign(std::move(starts));
    m_stepLine = m_starts.size() - 1;
    m_step = 0;
}

qsizetype LineIndex::lineOf(qsizetype position) const
{
    qsizetype low = 0;
    qsizetype high = count() - 1;
    while (low < high) {
        // Rounded up so that `low = middle` advances when two lines are left: 3 and 4 give 4,
        // where 3 would loop for ever.
        const qsizetype middle = (low + high + 1) / 2;
        if (start(middle) <= position)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void LineIndex::applyStepUpTo(qsizetype line)
{
    for (qsizetype i = m_stepLine + 1; i <= line; ++i)
        m_starts[i] += m_step;
    m_stepLine = line;
}

void LineIndex::takeStepBackTo(qsizetype line)
{
    for (qsizetype i = line + 1; i <= m_stepLine; ++i)
        m_starts[i] -= m_step;
    m_stepLine = line;
}

void LineIndex::shiftFrom(qsizetype line, qsizetype delta)
{
    const qsizetype last = line - 1; // starts after `last` move
    if (delta == 0)
        return;
    if (m_step == 0) {
        m_stepLine = last;
        m_step = delta;
        return;
    }
    if (last >= m_stepLine)
        applyStepUpTo(last);
    else if (last >= m_stepLine - count() / 10)
        takeStepBackTo(last);
    else {
        applyStepUpTo(count() - 1);
        m_stepLine = last;
        m_step = 0;
    }
    m_step += delta;
}

void LineIndex::insert(qsizetype line, const std::vector<qsizetype> &starts)
{
    if (starts.empty())
        return;
    if (m_stepLine < line - 1)
        applyStepUpTo(line - 1);
    // The new starts are stored as they are, so they must lie at or before the step.
    m_starts.insert(line, starts.data(), qsizetype(starts.size()));
    m_stepLine += qsizetype(starts.size());
}

void LineIndex::erase(qsizetype line, qsizetype count)
{
    if (count <= 0)
        return;
    if (m_stepLine < line + count - 1)
        applyStepUpTo(line + count - 1);
    m_starts.erase(line, count);
    m_stepLine -= count;
}
