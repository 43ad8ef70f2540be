#include "files/cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace
{

#include "files/cp932data.inc"

constexpr char16_t notInCodePage = 0xFFFF;
constexpr char16_t leadByte = 0xFFFE;
constexpr char16_t noForm = 0xFFFF; // 0xFFFF is no valid sequence: its trail byte is never FF

// The NEC-selected IBM extensions repeat characters found elsewhere in the
// table; Windows never writes them when another sequence exists.
bool isNecSelected(unsigned sequence)
{
    return sequence >= 0xED40 && sequence <= 0xEEFC;
}

using EncodeTable = std::array<std::uint16_t, 0x10000>;

// Reversed from the decoding table, so every decodable character is written
// back; ascending order makes the lowest sequence win among duplicates.
EncodeTable buildEncodeTable()
{
    EncodeTable table;
    table.fill(noForm);
    auto offer = [&table](char16_t code, unsigned sequence) {
        std::uint16_t &slot = table[code];
        if (slot == noForm || (isNecSelected(slot) && !isNecSelected(sequence)))
            slot = std::uint16_t(sequence);
    };
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char16_t code = singleByteTable[byte];
        if (code != notInCodePage && code != leadByte)
            offer(code, byte);
    }
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (leadRow[lead] < 0)
            continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const char16_t code = doubleByteTable[leadRow[lead]][trail];
            if (code != notInCodePage)
                offer(code, lead << 8 | trail);
        }
    }
    return table;
}

const EncodeTable &encodeTable()
{
    static const EncodeTable table = buildEncodeTable();
    return table;
}

constexpr std::uint64_t highBits8 = 0x8080808080808080ull;
constexpr std::uint64_t nonAscii4 = 0xFF80FF80FF80FF80ull;

char *writeReference(char *out, char32_t code)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = char('0' + code % 10);
        code /= 10;
    } while (code);
    *out++ = '&';
    *out++ = '#';
    while (count)
        *out++ = digits[--count];
    *out++ = ';';
    return out;
}

} // namespace

namespace cp932
{

Decoded decode(QByteArrayView bytes)
{
    Decoded result;
    result.text.resize(bytes.size());
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = begin + bytes.size();
    const auto *in = begin;
    auto *const outBegin = reinterpret_cast<char16_t *>(result.text.data());
    char16_t *out = outBegin;
    while (in < end) {
        while (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if (word & highBits8)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = in[i];
            in += 8;
            out += 8;
        }
        if (in == end)
            break;
        const unsigned char byte = *in;
        const char16_t single = singleByteTable[byte];
        if (single < leadByte) {
            *out++ = single;
            ++in;
            continue;
        }
        if (single == leadByte && end - in >= 2) {
            const char16_t code = doubleByteTable[leadRow[byte]][in[1]];
            if (code != notInCodePage) {
                *out++ = code;
                in += 2;
                continue;
            }
        }
        result.text.clear();
        result.errorOffset = in - begin;
        return result;
    }
    result.text.resize(out - outBegin);
    return result;
}

Encoded encode(QStringView text)
{
    // The longest reference, "&#1114111;", stands for two UTF-16 units.
    constexpr qsizetype longestReference = 10;
    const EncodeTable &table = encodeTable();
    Encoded result;
    result.bytes.resize(text.size() * 2);
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    char *out = result.bytes.data();
    while (in < end) {
        while (end - in >= 4) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if (word & nonAscii4)
                break;
            for (int i = 0; i < 4; ++i)
                out[i] = char(in[i]);
            in += 4;
            out += 4;
        }
        if (in == end)
            break;
        const char16_t unit = *in;
        const std::uint16_t sequence = table[unit];
        if (sequence < 0x100) {
            *out++ = char(sequence);
            ++in;
        } else if (sequence != noForm) {
            *out++ = char(sequence >> 8);
            *out++ = char(sequence & 0xFF);
            ++in;
        } else {
            char32_t code = 0xFFFD;
            qsizetype units = 1;
            if (QChar::isHighSurrogate(unit) && end - in >= 2 && QChar::isLowSurrogate(in[1])) {
                code = QChar::surrogateToUcs4(unit, in[1]);
                units = 2;
            } else if (!QChar::isSurrogate(unit)) {
                code = unit;
            }
            in += units;
            const qsizetype written = out - result.bytes.data();
            const qsizetype needed = written + longestReference + (end - in) * 2;
            if (needed > result.bytes.size())
                result.bytes.resize(std::max(needed, result.bytes.size() * 3 / 2));
            out = writeReference(result.bytes.data() + written, code);
            ++result.unencodable;
        }
    }
    result.bytes.resize(out - result.bytes.data());
    return result;
}

} // namespace cp932
