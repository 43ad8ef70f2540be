/*
 * Makes the UTF-8 input for tidy out of the editor's text and leads tidy's answers back to places
 * in that text. CheckInput::next() is called until atEnd() and notes after each piece how many
 * bytes and units are done, which unitsAt() uses to place a byte count. TidyColumns counts columns
 * by the same rules on dropped characters and surrogate pairs, so a change to one must be matched
 * in the other. movePlace() then keeps a found place right through later edits.
 */
#include "check/checktext.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr qsizetype markEvery = 1024;
constexpr qsizetype walkWindow = 4096;

bool isHigh(char16_t u)
{
    return u >= 0xD800 && u < 0xDC00;
}
bool isLow(char16_t u)
{
    return u >= 0xDC00 && u < 0xE000;
}
} // namespace

// Expects a code point that is no surrogate; next() sees to that. U+3042 becomes E3 81 82.
void CheckInput::append(char32_t c, QByteArray &into)
{
    if (c < 0x80) {
        into += char(c);
    } else if (c < 0x800) {
        into += char(0xC0 | (c >> 6));
        into += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        into += char(0xE0 | (c >> 12));
        into += char(0x80 | ((c >> 6) & 0x3F));
        into += char(0x80 | (c & 0x3F));
    } else {
        into += char(0xF0 | (c >> 18));
        into += char(0x80 | ((c >> 12) & 0x3F));
        into += char(0x80 | ((c >> 6) & 0x3F));
        into += char(0x80 | (c & 0x3F));
    }
}

QByteArray CheckInput::next(qsizetype units)
{
    QByteArray piece;
    // An empty text is not at its end until one call has set m_ended. A piece can also be empty
    // earlier, say when it holds only dropped characters, so atEnd() tells the end, not an empty
    // piece.
    if (atEnd())
        return piece;
    const qsizetype length = std::min(units, m_text.length() - m_position);
    piece.reserve(length * 3 + 4);
    m_text.chunks(m_position, length, [&](QStringView chunk) {
        for (const QChar qc : chunk) {
            const char16_t u = qc.unicode();
            // A high surrogate or a CR waits for the next unit, which may come in the next piece.
            // D83D then DE00 gives U+1F600; any other unit gives U+FFFD first and is then handled
            // itself.
            if (m_pendingHigh) {
                const char16_t high = std::exchange(m_pendingHigh, 0);
                if (isLow(u)) {
                    append(0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00), piece);
                    continue;
                }
                append(0xFFFD, piece);
            }
            if (m_pendingCr) {
                m_pendingCr = false;
                piece += '\n';
                if (u == u'\n')
                    continue;
            }
            if (u == u'\r')
                m_pendingCr = true;
            else if (u < 32 && u != u'\t' && u != u'\n')
                continue; // tidy drops them, but loses count of an ESC it reads twice
            else if (isHigh(u))
                m_pendingHigh = u;
            else if (isLow(u))
                append(0xFFFD, piece);
            else
                append(u, piece);
        }
    });
    m_position += length;
    // Nothing can follow now, so a waiting surrogate or CR is written out.
    if (m_position == m_text.length()) {
        if (m_pendingHigh)
            append(0xFFFD, piece);
        if (m_pendingCr)
            piece += '\n';
        m_pendingHigh = 0;
        m_pendingCr = false;
        m_ended = true;
    }
    m_bytes += piece.size();
    m_marks.push_back({m_bytes, m_position});
    return piece;
}

qsizetype CheckInput::unitsAt(qint64 bytes) const
{
    // Rounds up to the end of a piece: with marks at 100 bytes/100 units and 250 bytes/200 units,
    // 150 bytes give 200.
    const auto after = std::lower_bound(m_marks.begin(), m_marks.end(), bytes,
                                        [](const Mark &mark, qint64 b) { return mark.bytes < b; });
    if (after == m_marks.end())
        return m_position;
    return after->units;
}

qsizetype TidyColumns::lineEnd(qsizetype line) const
{
    if (line + 1 >= m_text.lineCount())
        return m_text.length();
    const qsizetype next = m_text.lineStart(line + 1);
    if (next >= 2 && m_text.at(next - 1) == u'\n' && m_text.at(next - 2) == u'\r')
        return next - 2;
    return next - 1;
}

TidyColumns::Mark TidyColumns::walk(qsizetype line, qint64 column, qsizetype position) const
{
    // The marks belong to one line only; another line starts afresh. As this changes members in a
    // const method, calls on one object must not overlap.
    if (m_markedLine != line) {
        m_markedLine = line;
        m_marks.assign(1, Mark{m_text.lineStart(line), 1});
    }
    // The last mark before both targets: marks grow in position and column alike.
    const auto byPosition =
        std::upper_bound(m_marks.begin(), m_marks.end(), position,
                         [](qsizetype p, const Mark &mark) { return p < mark.position; });
    const auto byColumn =
        std::upper_bound(m_marks.begin(), m_marks.end(), column,
                         [](qint64 c, const Mark &mark) { return c < mark.column; });
    const auto from = std::max(std::min(byPosition, byColumn) - 1, m_marks.begin());
    // A copy, because push_back() below may move the marks in memory.
    Mark at = *from;
    const qsizetype end = lineEnd(line);
    // Right for any start, as no mark is set between the halves of a pair.
    bool previousHigh = false;
    bool found = false;
    while (!found && at.position < end) {
        // Returning from the callback does not stop chunks(), so small windows limit what is
        // visited in vain after the place is found.
        const qsizetype window = std::min(walkWindow, end - at.position);
        m_text.chunks(at.position, window, [&](QStringView chunk) {
            for (const QChar qc : chunk) {
                if (found)
                    return;
                if (at.position >= position) {
                    found = true;
                    return;
                }
                const char16_t u = qc.unicode();
                qint64 width = 1;
                // At column 3 a tab is 6 wide and the next unit has column 9; columns 3 to 8 all
                // name the tab.
                if (u == u'\t')
                    width = tidyTabSize - (at.column - 1) % tidyTabSize;
                else if (u < 32 || (isLow(u) && previousHigh) || (u == 0xFEFF && at.position == 0))
                    width = 0;
                if (width > 0 && column < at.column + width) {
                    found = true;
                    return;
                }
                previousHigh = isHigh(u);
                at.column += width;
                ++at.position;
                // Holds only beyond the last mark, so walking a marked stretch again adds none and
                // the marks stay sorted.
                if (!previousHigh && at.position - m_marks.back().position >= markEvery)
                    m_marks.push_back(at);
            }
        });
    }
    return at;
}

qsizetype TidyColumns::position(int line, int column) const
{
    if (line < 1)
        return -1;
    if (line > m_text.lineCount())
        return m_text.length();
    if (column < 1)
        return m_text.lineStart(line - 1);
    return walk(line - 1, column, std::numeric_limits<qsizetype>::max()).position;
}

int TidyColumns::column(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.length());
    // The column target is out of reach, so the position or the line's end stops the walk; a
    // position within a line break gets the column of the line's end.
    const qint64 column =
        walk(m_text.lineOf(position), std::numeric_limits<qint64>::max(), position).column;
    return int(std::min<qint64>(column, std::numeric_limits<int>::max()));
}

void movePlace(TextPlace &place, qsizetype position, qsizetype removed, qsizetype inserted)
{
    if (place.position < position)
        return;
    // Text inserted exactly at the place pushes it on. For a place at 10, replacing 3 units at 4
    // by 5 gives 12, while removing 5 at 8 leaves it at 8, gone.
    if (place.position >= position + removed) {
        place.position += inserted - removed;
        return;
    }
    place.position = position;
    place.gone = true;
}
