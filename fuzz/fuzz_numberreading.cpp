// The table dialog's number reader and its rounding.
#include "dialogs/numberreading.h"
#include "fuzzcheck.h"

#include <QString>
#include <cmath>
#include <optional>
#include <regex>
#include <string>

namespace
{

// The input methods' forms of the characters a number is made of.
char16_t fullWidth(char16_t c)
{
    if (c == u' ')
        return 0x3000;
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')
        return char16_t(c - 0x20 + 0xFF00);
    return c;
}

// The text with full-width forms as ASCII; nothing when another character
// outside ASCII is in it, since no number holds one.
std::optional<std::string> asAscii(const QString &text)
{
    std::string out;
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        if (c == 0x3000)
            c = u' ';
        else if (c >= 0xFF01 && c <= 0xFF5E && fullWidth(char16_t(c - 0xFF00 + 0x20)) == c)
            c = char16_t(c - 0xFF00 + 0x20);
        if (c >= 0x80)
            return std::nullopt;
        out.push_back(char(c));
    }
    return out;
}

// The C library's reading of a text that has the form of a number.
std::optional<double> reference(const QString &text)
{
    static const std::regex number(" *[+-]?[0-9]+(\\.[0-9]+)? *");
    const std::optional<std::string> ascii = asAscii(text);
    if (!ascii || !std::regex_match(*ascii, number))
        return std::nullopt;
    return std::strtod(ascii->c_str(), nullptr);
}

bool sameRounding(double value)
{
    const double rounded = roundHalfEven(value);
    if (std::isnan(value))
        return std::isnan(rounded);
    // The default rounding mode is to nearest, ties to even.
    return rounded == std::nearbyint(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        FUZZ_REQUIRE(sameRounding(raw));
    }

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<double> value = readNumber(text);
    FUZZ_REQUIRE(!value || !std::isnan(*value));

    // The regular expression recurses per character: keep it to texts a field plausibly holds.
    if (text.size() <= 1000) {
        const std::optional<double> expected = reference(text);
        FUZZ_REQUIRE(value.has_value() == expected.has_value());
        if (value)
            FUZZ_REQUIRE(*value == *expected);
    }

    for (const QString &blank :
         {QStringLiteral(" "), QStringLiteral("\u3000"), QStringLiteral("  \u3000 ")}) {
        FUZZ_REQUIRE(readNumber(blank + text) == value);
        FUZZ_REQUIRE(readNumber(text + blank) == value);
    }
    QString typedWithInputMethod = text;
    for (QChar &ch : typedWithInputMethod)
        ch = QChar(fullWidth(ch.unicode()));
    FUZZ_REQUIRE(readNumber(typedWithInputMethod) == value);

    if (value) {
        FUZZ_REQUIRE(sameRounding(*value));
        const QString unsignedForm = text.trimmed();
        if (!QStringLiteral("+-\uFF0B\uFF0D").contains(unsignedForm.front()))
            FUZZ_REQUIRE(readNumber(u'-' + unsignedForm) == -*value);
    }
    return 0;
}
