#pragma once

#include "reference/gapvector.h"

#include <QtGlobal>
#include <vector>

// The start of every line, line 0 starting at 0. Starts after `m_stepLine`
// still lack `m_step`: a run of edits in one place moves no later start, and
// the step is carried over the lines between one place of editing and the
// next, as Scintilla's partitions do.
class LineIndex
{
public:
    LineIndex() { reset({0}); }

    void reset(std::vector<qsizetype> starts);

    qsizetype count() const { return m_starts.size(); }
    qsizetype start(qsizetype line) const
    {
        return line > m_stepLine ? m_starts[line] + m_step : m_starts[line];
    }
    // The last line starting at or before `position`.
    qsizetype lineOf(qsizetype position) const;

    // Every start from `line` on moves by `delta`.
    void shiftFrom(qsizetype line, qsizetype delta);
    void insert(qsizetype line, const std::vector<qsizetype> &starts);
    // Room for `starts` more, so that inserting them allocates nothing.
    void reserve(qsizetype starts) { m_starts.reserve(starts); }
    void erase(qsizetype line, qsizetype count);

private:
    void applyStepUpTo(qsizetype line);
    void takeStepBackTo(qsizetype line);

    GapVector<qsizetype> m_starts;
    qsizetype m_stepLine = 0;
    qsizetype m_step = 0;
};
