/*
 * Checks, decodes and encodes UTF-8, with fast paths for common runs and a slower path for the
 * rest. decodeInto() works until a sequence fails its checks, then has scan() measure the bad
 * bytes from that point. decodePieceInto() wraps it and drops the report when cutOff() finds that
 * the piece merely ends inside a character. encodeInto() looks up each UTF-16 unit in a table and
 * turns to writeSurrogates() for the units the table cannot answer. The output buffers are the
 * caller's, and their room is not checked here.
 */
#include "files/utf8.h"

#include "files/asciirun.h"

#include <QChar>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace utf8
{

namespace
{

// By UTF-16 unit: its UTF-8 bytes from the lowest, and their count in the
// top byte; 0 for a surrogate, which needs its neighbour.
using EncodeTable = std::array<std::uint32_t, 0x10000>;

const EncodeTable &encodeTable()
{
    // Built once, on the first call. U+3042 becomes 0x038281E3: bytes E3 81 82 from the lowest,
    // count 3 on top. Even U+0000 has a nonzero entry, because its count is 1, so 0 can only mean
    // a surrogate.
    static const EncodeTable table = [] {
        EncodeTable built;
        for (char32_t code = 0; code < 0x10000; ++code) {
            std::uint32_t &entry = built[code];
            if (code < 0x80)
                entry = code | 1u << 24;
            else if (code < 0x800)
                entry = (0xC0 | code >> 6) | (0x80 | (code & 0x3F)) << 8 | 2u << 24;
            else if (QChar::isSurrogate(code))
                entry = 0;
            else
                entry = (0xE0 | code >> 12) | (0x80 | (code >> 6 & 0x3F)) << 8 |
                        (0x80 | (code & 0x3F)) << 16 | 3u << 24;
        }
        return built;
    }();
    return table;
}

// A pair as its four bytes, a lone surrogate as U+FFFD; kept out of the loop
// so that the loop's pointers stay in registers.
std::pair<const char16_t *, char *> writeSurrogates(Encoded &encoded, const char16_t *in,
                                                    const char16_t *end, char *out)
{
    // The length is tested before in[1] is read, so a high surrogate that ends the text counts as
    // lone. D83D DE00 gives U+1F600, written F0 9F 98 80.
    if (QChar::isHighSurrogate(*in) && end - in >= 2 && QChar::isLowSurrogate(in[1])) {
        const char32_t code = QChar::surrogateToUcs4(in[0], in[1]);
        *out++ = char(0xF0 | code >> 18);
        *out++ = char(0x80 | (code >> 12 & 0x3F));
        *out++ = char(0x80 | (code >> 6 & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
        return {in + 2, out};
    }
    // Only one unit is consumed, so whatever follows a lone surrogate is still encoded by itself.
    // Three bytes for one unit stay within the room the caller must provide.
    ++encoded.loneSurrogates;
    *out++ = char(0xEF);
    *out++ = char(0xBF);
    *out++ = char(0xBD);
    return {in + 1, out};
}

} // namespace

Scan scan(QByteArrayView bytes)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const auto *in = begin;
    Scan result;
    while (in < end) {
        // Eight ASCII bytes at a time, as most of any HTML is.
        while (end - in >= 8) {
            // Copied with memcpy because `in` may be unaligned. The mask tests the top bit of each
            // byte, so byte order does not matter.
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080ull)
                break;
            in += 8;
        }
        while (in < end && *in < 0x80)
            ++in;
        while (in < end && *in >= 0x80) {
            const unsigned lead = *in;
            // The range of the second byte depends on the first; the later
            // ones are always 80 to BF.
            int length = 0;
            // The narrowed ranges reject overlong forms after E0 and F0, surrogates after ED, and
            // values above U+10FFFF after F4.
            unsigned low = 0x80;
            unsigned high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            // Counts the lead and the trail bytes that fit it, which becomes the length of the bad
            // sequence. E3 81 41 gives 2 and leaves the 41 out; a byte that cannot lead gives 1.
            int good = 1;
            if (length > 0 && end - in > 1 && in[1] >= low && in[1] <= high) {
                good = 2;
                while (good < length && end - in > good && in[good] >= 0x80 && in[good] <= 0xBF)
                    ++good;
            }
            if (length == 0 || good < length) {
                result.bad = {in - begin, good};
                return result;
            }
            result.multiByte = true;
            in += length;
        }
    }
    return result;
}

Decoded decodeInto(QByteArrayView bytes, char16_t *outBegin)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const auto *in = begin;
    char16_t *out = outBegin;
    Decoded decoded;
    // `in` moves only after a sequence has passed, so here it still points at the start of the
    // failed one. scan() therefore fails at its own offset 0, which is then shifted to count from
    // the start of `bytes`.
    auto stop = [&] {
        decoded.length = out - outBegin;
        decoded.scan.multiByte = decoded.length < in - begin;
        // The scan tells how long the broken sequence is.
        decoded.scan.bad = scan(bytes.sliced(in - begin)).bad;
        decoded.scan.bad.offset += in - begin;
        decoded.taken = in - begin;
        return decoded;
    };
    auto isTrail = [](unsigned byte) { return (byte & 0xC0) == 0x80; };
    while (in < end) {
        widenAsciiRun(in, end, out);
        while (in < end && *in >= 0x80) {
            // Runs of three-byte characters, as kana and kanji are.
            if constexpr (std::endian::native == std::endian::little) {
                // Three bytes checked as one word; the fourth may be anything.
                while (end - in >= 4) {
                    // Four bytes are read for a three-byte character, so one that ends the input
                    // is left to the checks below. For E3 81 82 the parts are 0x3000, 0x40 and
                    // 0x02, together U+3042.
                    std::uint32_t word;
                    std::memcpy(&word, in, 4);
                    if ((word & 0xC0C0F0) != 0x8080E0)
                        break;
                    const char16_t code =
                        char16_t((word & 0x0F) << 12 | (word >> 2 & 0x0FC0) | (word >> 16 & 0x3F));
                    if (code < 0x800 || (code & 0xF800) == 0xD800)
                        return stop();
                    *out++ = code;
                    in += 3;
                }
            }
            // The word loop may have used up the input or stopped at an ASCII byte, so both are
            // checked before the lead is read.
            if (in == end || *in < 0x80)
                break;
            const unsigned lead = *in;
            if (lead < 0xE0) {
                // Below C2 lie stray trail bytes and the leads C0 and C1, which could only begin
                // overlong forms.
                if (lead < 0xC2 || end - in < 2 || !isTrail(in[1]))
                    return stop();
                *out++ = char16_t((lead & 0x1F) << 6 | (in[1] & 0x3F));
                in += 2;
            } else if (lead < 0xF0) {
                if (end - in < 3 || !isTrail(in[1]) || !isTrail(in[2]))
                    return stop();
                const char32_t code = (lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F);
                if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
                    return stop();
                *out++ = char16_t(code);
                in += 3;
            } else {
                if (lead > 0xF4 || end - in < 4 || !isTrail(in[1]) || !isTrail(in[2]) ||
                    !isTrail(in[3]))
                    return stop();
                const char32_t code = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                                      (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
                // The lead alone does not settle the range: F0 80 80 80 would give 0 and F4 90 80
                // 80 would give 0x110000, and both are refused.
                if (code < 0x10000 || code > 0x10FFFF)
                    return stop();
                *out++ = QChar::highSurrogate(code);
                *out++ = QChar::lowSurrogate(code);
                in += 4;
            }
        }
    }
    decoded.length = out - outBegin;
    // Every sequence of two or more bytes gives fewer characters than bytes.
    decoded.scan.multiByte = decoded.length < bytes.size();
    decoded.taken = bytes.size();
    return decoded;
}

// Call it only with bad bytes that were found, since bad.offset is used as an index. A final E3 81
// is cut off; a final stray 80 is not, because no more bytes could make it a character.
bool cutOff(QByteArrayView bytes, const fileencoding::BadBytes &bad)
{
    const auto lead = static_cast<unsigned char>(bytes[bad.offset]);
    return lead >= 0xC2 && lead <= 0xF4 && bad.offset + bad.length == bytes.size();
}

Decoded decodePieceInto(QByteArrayView bytes, char16_t *out, bool last)
{
    Decoded decoded = decodeInto(bytes, out);
    // `taken` already stops before the cut character, so the caller must put those bytes at the
    // front of the next piece. With `last` set they stay reported as bad.
    if (!last && decoded.scan.bad.found() && cutOff(bytes, decoded.scan.bad))
        decoded.scan.bad = {};
    return decoded;
}

Encoded encodeInto(QStringView text, char *outBegin)
{
    const EncodeTable &table = encodeTable();
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    char *out = outBegin;
    Encoded encoded;
    while (in < end) {
        // Each character's bytes stored as one word, of which the next
        // character overwrites what is not this one's.
        const std::uint32_t entry = table[*in];
        if (Q_UNLIKELY(entry == 0)) {
            std::tie(in, out) = writeSurrogates(encoded, in, end, out);
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // Stores four bytes even where fewer count: "A" writes 41 00 00 01 and advances by
            // one. After the last character the surplus lands in the spare room that the caller
            // must leave.
            std::memcpy(out, &entry, 4);
        } else {
            // On a big-endian machine a plain copy would put the count first, so the bytes are
            // taken out by shifts.
            out[0] = char(entry);
            out[1] = char(entry >> 8);
            out[2] = char(entry >> 16);
        }
        out += entry >> 24;
        ++in;
    }
    encoded.length = out - outBegin;
    return encoded;
}

} // namespace utf8
