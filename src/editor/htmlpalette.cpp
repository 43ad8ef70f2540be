/*
 * Gives each kind of HTML text a fixed colour and a text format that draws in it. The switch in
 * htmlColour is the one source of the colours; htmlFormat builds its table from it on first use
 * and then only indexes it.
 */
#include "editor/htmlpalette.h"

#include <array>

QColor htmlColour(html::Kind kind)
{
    switch (kind) {
    case html::Kind::Text:
        return QColor(0x00, 0x00, 0x00);
    case html::Kind::Tag:
        return QColor(0x00, 0x00, 0xDD);
    case html::Kind::AttributeName:
        return QColor(0xB3, 0x47, 0x00);
    case html::Kind::AttributeValue:
        return QColor(0xC0, 0x10, 0x8F);
    case html::Kind::Comment:
        return QColor(0x2E, 0x7D, 0x32);
    case html::Kind::Doctype:
        return QColor(0x47, 0x47, 0x47);
    case html::Kind::CharacterReference:
        return QColor(0x00, 0x77, 0xCC);
    case html::Kind::RawText:
        return QColor(0x00, 0x44, 0x66);
    }
    return QColor(0x00, 0x00, 0x00);
}

const QTextCharFormat &htmlFormat(html::Kind kind)
{
    // Indexed by the kind's number, so the kinds must run from 0 to kindCount - 1 without gaps.
    static const std::array<QTextCharFormat, html::kindCount> formats = [] {
        std::array<QTextCharFormat, html::kindCount> made;
        for (std::size_t index = 0; index < made.size(); ++index)
            made[index].setForeground(htmlColour(html::Kind(index)));
        return made;
    }();
    return formats[std::size_t(kind)];
}
