/*
 * Edits text by moving a gap to the change and copying the new units into it. Reads on one side of
 * the gap come from one stretch; a copy across it is joined from two. Strings shared with callers
 * stay intact, since writes go through QString's detaching data() or into a fresh string.
 */
#include "reference/textbuffer.h"

#include <algorithm>
#include <cstring>

void TextBuffer::reset(const QString &text)
{
    m_data = text;
    m_gapStart = text.size();
    m_gapLength = 0;
}

QString TextBuffer::mid(qsizetype position, qsizetype length) const
{
    const QChar *data = m_data.constData();
    if (position + length <= m_gapStart)
        return QString(data + position, length);
    if (position >= m_gapStart)
        return QString(data + position + m_gapLength, length);
    QString out(length, Qt::Uninitialized);
    const qsizetype before = m_gapStart - position;
    std::memcpy(out.data(), data + position, size_t(before) * sizeof(QChar));
    std::memcpy(out.data() + before, data + m_gapStart + m_gapLength,
                size_t(length - before) * sizeof(QChar));
    return out;
}

QString TextBuffer::text() const
{
    if (m_gapLength == 0)
        return m_data;
    return mid(0, size());
}

QStringView TextBuffer::view(qsizetype position, qsizetype length) const
{
    const QChar *data = m_data.constData();
    if (position + length <= m_gapStart)
        return QStringView(data + position, length);
    if (position >= m_gapStart)
        return QStringView(data + position + m_gapLength, length);
    // The gap splits the range, so no single stretch holds it and the view is null; mid() can
    // still copy it.
    return QStringView();
}

void TextBuffer::moveGapTo(qsizetype position)
{
    if (position == m_gapStart)
        return;
    QChar *data = m_data.data();
    // The ranges overlap when the move is longer than the gap, hence memmove.
    if (position < m_gapStart)
        std::memmove(data + position + m_gapLength, data + position,
                     size_t(m_gapStart - position) * sizeof(QChar));
    else
        std::memmove(data + m_gapStart, data + m_gapStart + m_gapLength,
                     size_t(position - m_gapStart) * sizeof(QChar));
    m_gapStart = position;
}

void TextBuffer::grow(qsizetype needed)
{
    // The gap grows with the text, so that a long run of inserts copies the
    // text a bounded number of times.
    const qsizetype length = size();
    // This is the whole new gap, not an addition to the old one: 8000 units get max(needed, 6096).
    const qsizetype gap = std::max(needed, qsizetype(4096) + length / 4);
    QString grown(length + gap, Qt::Uninitialized);
    const QChar *data = m_data.constData();
    const qsizetype after = length - m_gapStart;
    std::memcpy(grown.data(), data, size_t(m_gapStart) * sizeof(QChar));
    std::memcpy(grown.data() + m_gapStart + gap, data + m_gapStart + m_gapLength,
                size_t(after) * sizeof(QChar));
    m_data = std::move(grown);
    m_gapLength = gap;
}

void TextBuffer::reserve(qsizetype units)
{
    if (m_gapLength < units)
        grow(units);
    else
        m_data.detach(); // a text still shared with reset()'s caller is copied now
}

void TextBuffer::replace(qsizetype position, qsizetype length, QStringView text)
{
    // The replaced units join the gap and count as room: with a gap of 3, putting 10 units over 4
    // finds only 7, so a gap of at least 6 is asked for. `text` must not view this buffer, whose
    // units can move before the copy.
    if (m_gapLength + length < text.size())
        grow(text.size() - length);
    moveGapTo(position);
    m_gapLength += length;
    // An empty view can hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.isEmpty())
        std::memcpy(m_data.data() + m_gapStart, text.data(), size_t(text.size()) * sizeof(QChar));
    m_gapStart += text.size();
    m_gapLength -= text.size();
}
