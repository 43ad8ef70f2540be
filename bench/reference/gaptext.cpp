/*
 * Keeps a gap buffer of characters and an index of line starts describing the same text. Setting a
 * text scans all of it; an edit rescans only the units around the change, then patches both.
 */
#include "reference/gaptext.h"

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

std::vector<qsizetype> lineStartsOf(const QString &text)
{
    std::vector<qsizetype> starts{0};
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] == lf || (units[i] == cr && (i + 1 == n || units[i + 1] != lf)))
            starts.push_back(i + 1);
    }
    return starts;
}
} // namespace

void GapText::setText(const QString &text)
{
    m_buffer.reset(text);
    m_lines.reset(lineStartsOf(text));
}

void GapText::replace(qsizetype position, qsizetype length, QStringView text)
{
    // Whether a line starts at s depends on units s - 1 and s, so only starts from `position` to
    // the edit's end can change, and start 0 stays. Inserting LF at 2 in "a\rb" drops start 2 and
    // adds 3.
    const qsizetype first = qMax(position, qsizetype(1));
    const qsizetype firstLine = m_lines.lineOf(first - 1) + 1;
    const qsizetype linesRemoved = m_lines.lineOf(position + length) + 1 - firstLine;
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
    // Shifted before the insert, because the new starts already hold their final positions.
    m_lines.shiftFrom(firstLine, text.size() - length);
    m_lines.insert(firstLine, starts);
}
