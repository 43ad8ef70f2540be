#pragma once

#include <QStringView>

// The named character references a browser knows.
namespace html
{

struct Entity {
    const char *name; // without the semicolon
    char32_t first;
    char32_t second;       // 0 when the name stands for one code point
    bool withoutSemicolon; // the old names also taken without one
};

// The entity of exactly `name` (no semicolon), or null.
const Entity *findEntity(QStringView name);

// The longest name, and the longest of those taken without a semicolon.
int longestEntityNameLength();
constexpr int longestNameWithoutSemicolon = 6;

} // namespace html
