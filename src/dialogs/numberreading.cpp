/*
 * Reads a decimal number typed in ASCII or full-width characters, and rounds to whole numbers with
 * halves going to the even neighbour. readNumber converts the text to ASCII, checks its form by
 * hand and gives std::from_chars only the unsigned digits. No value means the text is not a
 * number; one too large becomes infinity.
 */
#include "dialogs/numberreading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// The ASCII form of a character that may appear in a number, or 0.
char asciiForm(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c < 0x80)
        return static_cast<char>(c);
    // For example, U+FF13 is 3 past U+FF10 and becomes '3'.
    if (c >= 0xFF10 && c <= 0xFF19)
        return static_cast<char>('0' + (c - 0xFF10));
    switch (c) {
    case 0x3000:
        return ' ';
    case 0xFF0B:
        return '+';
    case 0xFF0D:
        return '-';
    case 0xFF0E:
        return '.';
    default:
        return 0;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> readNumber(QStringView text)
{
    std::string ascii;
    ascii.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        const char c = asciiForm(ch);
        if (c == 0)
            return std::nullopt;
        ascii.push_back(c);
    }

    size_t i = 0;
    const size_t n = ascii.size();
    while (i < n && ascii[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (ascii[i] == '+' || ascii[i] == '-')) {
        negative = ascii[i] == '-';
        ++i;
    }
    const size_t digitsBegin = i;
    while (i < n && isDigit(ascii[i]))
        ++i;
    const size_t integerEnd = i;
    // A digit is required before the point, so ".5" is refused; the check further down refuses
    // "5." likewise.
    if (integerEnd == digitsBegin)
        return std::nullopt;
    if (i < n && ascii[i] == '.') {
        ++i;
        const size_t fractionBegin = i;
        while (i < n && isDigit(ascii[i]))
            ++i;
        if (i == fractionBegin)
            return std::nullopt;
    }
    const size_t digitsEnd = i;
    while (i < n && ascii[i] == ' ')
        ++i;
    if (i != n)
        return std::nullopt;

    double magnitude = 0;
    const char *first = ascii.data() + digitsBegin;
    const char *last = ascii.data() + digitsEnd;
    const auto result = std::from_chars(first, last, magnitude, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large, or so small that it underflows to zero.
        const bool integerPartIsZero = ascii.find_first_not_of('0', digitsBegin) >= integerEnd;
        // from_chars leaves magnitude untouched here, so the integer part decides: a 1 followed by
        // 400 zeros gives infinity, while "0." with 400 zeros and a 1 gives 0.
        magnitude = integerPartIsZero ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    // 2.5 gives 2 and 3.5 gives 4; for -2.5, below is -3, which is odd, so the result is -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}
