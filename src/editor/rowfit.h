#pragma once

#include <QFont>
#include <QStringView>
#include <vector>

// Tells, without laying a line out, that it takes one row at a width: when
// the widest its characters can be laid out, one by one, is within it. Only
// characters whose advance cannot grow in context are measured so; a line
// with any other is left to the layout.
class RowFit
{
public:
    void setFont(const QFont &font, qreal tabStop);

    // False also where it cannot tell.
    bool fitsOneRow(QStringView line, qreal width) const;

private:
    // The advance of the unit alone, or a negative value where it may grow
    // in context (or is not a whole character).
    float advance(char16_t unit) const;

    QFont m_font;
    float m_tabStop = 0;
    mutable std::vector<float> m_advances; // by unit; NaN until measured
};
