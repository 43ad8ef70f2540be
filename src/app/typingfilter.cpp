#include "app/typingfilter.h"

#include "platform/form1fields.h"

#include <array>
#include <utility>

namespace
{
// Tested in this order; the first match wins, so no code is exchanged twice.
constexpr std::array<std::pair<int, int>, 4> exchanges{{
    {u'<', u','},
    {u',', u'<'},
    {u'>', u'.'},
    {u'.', u'>'},
}};
constexpr int enterCode = 13;
} // namespace

TypedCharacter filterTypedCharacter(int code, qint16 ENTOP, qint16 OP)
{
    TypedCharacter result{code, ENTOP == -1 && code == enterCode};
    if (OP == True) {
        for (const auto &[typed, becomes] : exchanges) {
            if (code == typed) {
                result.code = becomes;
                break;
            }
        }
    }
    return result;
}
