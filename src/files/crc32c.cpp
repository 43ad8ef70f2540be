/*
 * Computes a CRC-32C that can be continued over several blocks. extend() turns the previous
 * checksum back into the running register, feeds the bytes through the SSE 4.2 instruction or a
 * table, and inverts the result; both ways give the same value.
 */
#include "files/crc32c.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define QUILLNEST_CRC32C_SSE42 1
#endif

namespace crc32c
{

namespace
{
constexpr quint32 polynomial = 0x82F63B78; // reflected

// Each entry is the effect of shifting one byte out of the register, low bit first as the
// reflected polynomial requires.
constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = c & 1 ? (c >> 1) ^ polynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> table = makeTable();

quint32 byTable(quint32 crc, const unsigned char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef QUILLNEST_CRC32C_SSE42
// Call only after hasInstruction() has returned true; other processors fault on these
// instructions. 19 bytes go as two words and three single bytes.
__attribute__((target("sse4.2"))) quint32 byInstruction(quint32 crc, const unsigned char *data,
                                                        std::size_t size)
{
    std::uint64_t c = crc;
    for (; size >= 8; size -= 8, data += 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        c = _mm_crc32_u64(c, word);
    }
    quint32 c32 = quint32(c);
    for (; size > 0; --size, ++data)
        c32 = _mm_crc32_u8(c32, *data);
    return c32;
}

bool hasInstruction()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif
} // namespace

quint32 extend(quint32 previous, QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto size = std::size_t(bytes.size());
    // Undoes the final inversion of the previous call, so two blocks in turn give the checksum of
    // both joined. A start of 0 becomes all ones.
    quint32 crc = ~previous;
#ifdef QUILLNEST_CRC32C_SSE42
    if (hasInstruction())
        return ~byInstruction(crc, data, size);
#endif
    return ~byTable(crc, data, size);
}

} // namespace crc32c
