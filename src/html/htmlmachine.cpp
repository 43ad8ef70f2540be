/*
 * Holds the parts of the tokenizer that do not depend on the sink: the lookup of elements that
 * affect tokenizing, and the mapping of numeric references to code points.
 */
#include "htmlmachine.h"

#include <iterator>

namespace html::machine
{

Element elementNamed(QStringView name)
{
    static constexpr struct {
        const char *name;
        Element element;
    } names[] = {
        {"title", Element::Title},       {"textarea", Element::Textarea},
        {"style", Element::Style},       {"xmp", Element::Xmp},
        {"iframe", Element::Iframe},     {"noembed", Element::Noembed},
        {"noframes", Element::Noframes}, {"noscript", Element::Noscript},
        {"script", Element::Script},     {"plaintext", Element::Plaintext},
        {"svg", Element::Svg},           {"math", Element::Math},
    };
    // The shortest names here, such as "svg", have 3 units and "plaintext" has 9; a longer name
    // added to the table needs a wider range.
    if (name.size() < 3 || name.size() > 9)
        return Element::None;
    for (const auto &entry : names) {
        qsizetype i = 0;
        while (entry.name[i] != 0 && i < name.size() && lower(name[i].unicode()) == entry.name[i])
            ++i;
        // Both must end together: "titles" matches five units of "title" but has one left.
        if (entry.name[i] == 0 && i == name.size())
            return entry.element;
    }
    return Element::None;
}

char32_t numericReference(char32_t number)
{
    // Windows-1252's meanings for the C1 controls, as browsers take them.
    static constexpr char16_t c1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
        return 0xFFFD;
    // For example, 0x99 takes index 25 and becomes 0x2122.
    if (number >= 0x80 && number <= 0x9F)
        return c1[number - 0x80];
    return number;
}

} // namespace html::machine
