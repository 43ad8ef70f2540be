/*
 * Stores elements in one vector with an unused stretch that indexing skips. Inserting and erasing
 * first bring that stretch to the place of change; inserting then fills it from the front, and
 * erasing widens it over the elements that follow. Nothing checks indexes, so callers must stay
 * within size().
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// A sequence with a gap at the place of the last change, so that a run of
// changes in one place costs no more than the elements they touch.
template <typename T> class GapVector
{
public:
    std::ptrdiff_t size() const { return std::ptrdiff_t(m_data.size()) - m_gapLength; }

    T operator[](std::ptrdiff_t index) const
    {
        return m_data[std::size_t(index < m_gapStart ? index : index + m_gapLength)];
    }
    T &operator[](std::ptrdiff_t index)
    {
        return m_data[std::size_t(index < m_gapStart ? index : index + m_gapLength)];
    }

    void assign(std::vector<T> values)
    {
        m_data = std::move(values);
        m_gapStart = std::ptrdiff_t(m_data.size());
        m_gapLength = 0;
    }

    // `values` must not point into this sequence: moving the gap or growing can overwrite or free
    // them before the copy.
    void insert(std::ptrdiff_t at, const T *values, std::ptrdiff_t count)
    {
        if (count <= 0)
            return;
        moveGapTo(at);
        if (m_gapLength < count)
            grow(count);
        std::copy(values, values + count, m_data.begin() + m_gapStart);
        m_gapStart += count;
        m_gapLength -= count;
    }

    // Room for `count` more, so that inserting them allocates nothing.
    void reserve(std::ptrdiff_t count)
    {
        if (m_gapLength < count)
            grow(count);
    }

    void erase(std::ptrdiff_t at, std::ptrdiff_t count)
    {
        if (count <= 0)
            return;
        moveGapTo(at);
        m_gapLength += count;
    }

private:
    void moveGapTo(std::ptrdiff_t at)
    {
        const auto begin = m_data.begin();
        // Source and target can overlap, so elements going right are moved last one first, and
        // those going left first one first.
        if (at < m_gapStart)
            std::move_backward(begin + at, begin + m_gapStart, begin + m_gapStart + m_gapLength);
        else if (at > m_gapStart)
            std::move(begin + m_gapStart + m_gapLength, begin + at + m_gapLength,
                      begin + m_gapStart);
        m_gapStart = at;
    }

    void grow(std::ptrdiff_t needed)
    {
        // With 100 elements and no gap, inserting one adds max(1, 66) slots and leaves 65 spare.
        const std::ptrdiff_t extra = std::max<std::ptrdiff_t>(needed, size() / 2 + 16);
        m_data.insert(m_data.begin() + m_gapStart + m_gapLength, std::size_t(extra), T());
        m_gapLength += extra;
    }

    std::vector<T> m_data;
    std::ptrdiff_t m_gapStart = 0;
    std::ptrdiff_t m_gapLength = 0;
};
