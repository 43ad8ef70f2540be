#pragma once

#include "text/texttree.h"

#include <QByteArray>
#include <vector>

// The text as tidy is given it: UTF-8, every line break (CR LF, a lone CR, a
// lone LF) as one LF, a lone surrogate as U+FFFD, without the control
// characters that tidy would drop. Tidy counts a lone CR's line but loses the
// column after it, and counts CR LF and LF alike: with LFs alone its lines are
// the text's lines and its columns never depend on how a line ended. Made a piece at a time, so
// that no copy of a long text is ever whole at once.
class CheckInput
{
public:
    explicit CheckInput(TextTree text) : m_text(std::move(text)) {}

    // The next piece of about `units` units of the text; empty at the end.
    QByteArray next(qsizetype units);
    bool atEnd() const { return m_position == m_text.length() && m_ended; }

    // How far into the text `bytes` bytes of the input reach.
    qsizetype unitsAt(qint64 bytes) const;

private:
    void append(char32_t c, QByteArray &into);

    TextTree m_text;
    qsizetype m_position = 0;
    bool m_ended = false;
    char16_t m_pendingHigh = 0;
    bool m_pendingCr = false;
    qint64 m_bytes = 0;
    struct Mark {
        qint64 bytes;
        qsizetype units;
    };
    std::vector<Mark> m_marks; // after each piece
};

// Tidy's lines and columns in a version of the text, both ways. Tidy numbers
// lines from 1 and columns from 1 in code points, takes a tab to the next tab
// stop, leaves out the control characters it discards (all below 32 but tab
// and the line breaks) and a byte-order mark at the very start.
class TidyColumns
{
public:
    static constexpr int tidyTabSize = 8;

    explicit TidyColumns(TextTree text) : m_text(std::move(text)) {}

    const TextTree &text() const { return m_text; }
    // The unit that tidy's line and column name; the end of the line for a
    // column past it, the end of the text for a line past it, -1 for none.
    qsizetype position(int line, int column) const;
    // Tidy's column of the unit at `position`.
    int column(qsizetype position) const;
    qsizetype lineEnd(qsizetype line) const;

private:
    struct Mark {
        qsizetype position;
        qint64 column;
    };
    // Walks the line from its nearest mark until `column` or `position` is
    // reached, whichever comes first; returns where and at which column.
    Mark walk(qsizetype line, qint64 column, qsizetype position) const;

    TextTree m_text;
    // Marks along the line walked last, so that many places on one long line
    // cost no walk from its start each.
    mutable qsizetype m_markedLine = -1;
    mutable std::vector<Mark> m_marks;
};

// A place in the text as an edit moves it: it stays on the text it named.
// When that text itself is removed the place is `gone` and stands where it was.
struct TextPlace {
    qsizetype position = -1;
    bool gone = false;
};
void movePlace(TextPlace &place, qsizetype position, qsizetype removed, qsizetype inserted);
