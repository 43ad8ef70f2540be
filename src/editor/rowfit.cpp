#include "editor/rowfit.h"

#include <QFontMetricsF>
#include <cmath>
#include <limits>

namespace
{
constexpr float unmeasured = std::numeric_limits<float>::quiet_NaN();

// Scripts that join, reorder or stack change their advances in context.
bool keepsItsAdvance(QChar character)
{
    switch (character.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        break;
    default:
        return false;
    }
    return character.category() != QChar::Other_Format && !character.isNonCharacter();
}
} // namespace

void RowFit::setFont(const QFont &font, qreal tabStop)
{
    m_font = font;
    m_tabStop = float(tabStop);
    m_advances.assign(0x10000, unmeasured);
}

float RowFit::advance(char16_t unit) const
{
    float &known = m_advances[unit];
    if (!std::isnan(known))
        return known;
    const QChar character(unit);
    if (unit == u'\t')
        known = m_tabStop; // at most to the next stop
    else if (unit < 0x20 || character.isSurrogate() || (unit >= 0x7f && unit < 0xa0) ||
             !keepsItsAdvance(character))
        known = -1;
    else
        // Measured through the fallback fonts, as the layout would take them.
        known = float(QFontMetricsF(m_font).horizontalAdvance(QString(character)));
    return known;
}

bool RowFit::fitsOneRow(QStringView line, qreal width) const
{
    if (m_advances.empty())
        return false;
    // Room for rounding, and for the kerning of a pair that pushes it apart.
    const float room = float(width) * 0.98f - 1;
    float used = 0;
    for (const QChar character : line) {
        const float each = advance(character.unicode());
        used += each;
        if (each < 0 || used > room)
            return false;
    }
    return true;
}
