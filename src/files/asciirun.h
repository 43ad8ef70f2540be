#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Widens the run of ASCII bytes at the input's start and steps both pointers
// past it. Eight bytes go at a time: all eight are widened, and the output
// advances past the ASCII ones only; since the output never runs ahead of the
// input, a buffer of one character per byte holds the eight.
inline void widenAsciiRun(const unsigned char *&in, const unsigned char *end, char16_t *&out)
{
    while (end - in >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        for (int i = 0; i < 8; ++i)
            out[i] = in[i];
        if (const std::uint64_t high = word & 0x8080808080808080ull) {
            const int ascii =
                (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                            : std::countl_zero(high)) /
                8;
            in += ascii;
            out += ascii;
            return;
        }
        in += 8;
        out += 8;
    }
    while (in < end && *in < 0x80)
        *out++ = *in++;
}
