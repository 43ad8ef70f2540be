/*
 * Finds a named character reference by binary search, case-sensitively, in the table from
 * htmlentitydata.inc. That table must stay sorted in the order compare defines, or names in it
 * will be missed.
 */
#include "htmlentities.h"

#include <algorithm>
#include <iterator>

namespace html
{
namespace
{
#include "htmlentitydata.inc"

// Names are ASCII letters and digits: comparing units compares bytes.
int compare(const char *name, QStringView key)
{
    qsizetype i = 0;
    for (; name[i] != 0 && i < key.size(); ++i) {
        const char16_t a = char16_t(static_cast<unsigned char>(name[i]));
        if (a != key[i].unicode())
            return a < key[i].unicode() ? -1 : 1;
    }
    // A prefix sorts before longer names: "am" against the key "amp" gives -1.
    if (name[i] == 0)
        return i == key.size() ? 0 : -1;
    return 1;
}
} // namespace

const Entity *findEntity(QStringView name)
{
    const auto found = std::lower_bound(
        std::begin(entities), std::end(entities), name,
        [](const Entity &entity, QStringView key) { return compare(entity.name, key) < 0; });
    // lower_bound gives the first name not below the key, which may be a different one.
    if (found == std::end(entities) || compare(found->name, name) != 0)
        return nullptr;
    return found;
}

int longestEntityNameLength()
{
    return longestEntityName;
}

} // namespace html
