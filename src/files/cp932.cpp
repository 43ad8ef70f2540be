#include "files/cp932.h"

#include "files/asciirun.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace
{

#include "files/cp932data.inc"

constexpr char16_t notInCodePage = 0xFFFF;
constexpr char16_t leadByte = 0xFFFE;
constexpr std::uint16_t noForm = 0xFFFF; // no trail byte is FF

// The NEC-selected IBM extensions repeat characters found elsewhere in the
// table; Windows never writes them when another sequence exists.
bool isNecSelected(unsigned sequence)
{
    return sequence >= 0xED40 && sequence <= 0xEEFC;
}

// By character: the bytes to write, the first in the low half and the trail
// byte, if any, in the high half; trail bytes are 40 or more, so an entry
// above FF is a pair.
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
    for (std::uint16_t &slot : table) {
        if (slot != noForm && slot > 0xFF)
            slot = std::uint16_t(slot >> 8 | (slot & 0xFF) << 8);
    }
    return table;
}

const EncodeTable &encodeTable()
{
    static const EncodeTable table = buildEncodeTable();
    return table;
}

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

// Writes the reference for the character at `in`, growing the buffer as
// needed; returns where reading and writing go on. Kept out of the loop so
// that the loop's pointers stay in registers.
std::pair<const char16_t *, char *> writeUnencodable(cp932::Encoded &result, const char16_t *in,
                                                     const char16_t *end, char *out)
{
    // The longest reference, "&#1114111;", stands for two UTF-16 units.
    constexpr qsizetype longestReference = 10;
    const char16_t unit = *in;
    char32_t code = 0xFFFD;
    qsizetype units = 1;
    if (QChar::isHighSurrogate(unit) && end - in >= 2 && QChar::isLowSurrogate(in[1])) {
        code = QChar::surrogateToUcs4(unit, in[1]);
        units = 2;
    } else if (!QChar::isSurrogate(unit)) {
        code = unit;
    }
    in += units;
    const qsizetype done = out - result.bytes.data();
    const qsizetype needed = done + longestReference + (end - in) * 2;
    if (needed > result.bytes.size())
        result.bytes.resize(std::max(needed, result.bytes.size() * 3 / 2));
    ++result.unencodable;
    return {in, writeReference(result.bytes.data() + done, code)};
}

} // namespace

namespace cp932
{

Decoded decode(QByteArrayView bytes)
{
    Decoded result;
    // Exactly sized: resize() would reserve half as much again.
    result.text = QString(bytes.size(), Qt::Uninitialized);
    const DecodedInto into = decodeInto(bytes, reinterpret_cast<char16_t *>(result.text.data()));
    result.errorOffset = into.errorOffset;
    result.text.resize(into.ok() ? into.length : 0);
    return result;
}

DecodedInto decodeInto(QByteArrayView bytes, char16_t *outBegin)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const auto *in = begin;
    char16_t *out = outBegin;
    while (in < end) {
        if (*in < 0x80)
            widenAsciiRun(in, end, out);
        // Up to the next ASCII byte: mostly pairs.
        while (in < end && *in >= 0x80) {
            const unsigned byte = *in;
            const char16_t single = singleByteTable[byte];
            char16_t code = single;
            int length = 1;
            if (single == leadByte) {
                code = end - in >= 2 ? doubleByteTable[leadRow[byte]][in[1]] : notInCodePage;
                length = 2;
            }
            if (code == notInCodePage)
                return {out - outBegin, in - begin, in - begin};
            *out++ = code;
            in += length;
        }
    }
    return {out - outBegin, -1, bytes.size()};
}

DecodedInto decodePieceInto(QByteArrayView bytes, char16_t *out, bool last)
{
    DecodedInto into = decodeInto(bytes, out);
    if (!last && into.errorOffset == bytes.size() - 1)
        into.errorOffset = -1;
    return into;
}

Encoded encode(QStringView text)
{
    const EncodeTable &table = encodeTable();
    Encoded result;
    result.bytes = QByteArray(text.size() * 2, Qt::Uninitialized);
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    char *out = result.bytes.data();
    while (in < end) {
        const std::uint16_t written = table[*in];
        if (written == noForm) {
            std::tie(in, out) = writeUnencodable(result, in, end, out);
            continue;
        }
        // Both bytes are stored and the output steps over one or two, so
        // single and double bytes take the same path.
        out[0] = char(written & 0xFF);
        out[1] = char(written >> 8);
        out += written > 0xFF ? 2 : 1;
        ++in;
    }
    result.bytes.resize(out - result.bytes.data());
    return result;
}

} // namespace cp932
