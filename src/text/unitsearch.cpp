#include "text/unitsearch.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace
{
// Where `needle` (two units or more) occurs in units[i, n) at a place where
// its two rarest units stand, checked one place at a time; or -1.
qsizetype indexFrom(const char16_t *units, qsizetype i, qsizetype n, const char16_t *wanted,
                    qsizetype m, std::pair<qsizetype, qsizetype> pair)
{
    const auto [p, q] = pair;
    for (; i + m <= n; ++i) {
        if (units[i + p] == wanted[p] && units[i + q] == wanted[q] &&
            std::memcmp(units + i, wanted, std::size_t(m) * sizeof(char16_t)) == 0)
            return i;
    }
    return -1;
}

// The first place from `i` that a compare mask of two-byte units marks
// where the whole needle stands; or -1.
qsizetype wholeAt(unsigned mask, const char16_t *units, qsizetype i, const char16_t *wanted,
                  qsizetype m)
{
    while (mask != 0) {
        const int bit = std::countr_zero(mask);
        const qsizetype at = i + bit / 2;
        if (std::memcmp(units + at, wanted, std::size_t(m) * sizeof(char16_t)) == 0)
            return at;
        mask &= ~(3u << bit);
    }
    return -1;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define QUILLNEST_AVX2 1
// The same sixteen places at a time, on processors that have AVX2.
__attribute__((target("avx2"))) qsizetype indexAvx2(const char16_t *units, qsizetype i, qsizetype n,
                                                    const char16_t *wanted, qsizetype m,
                                                    std::pair<qsizetype, qsizetype> pair)
{
    const auto [p, q] = pair;
    const __m256i firsts = _mm256_set1_epi16(short(wanted[p]));
    const __m256i seconds = _mm256_set1_epi16(short(wanted[q]));
    for (; i + m + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + i + p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + i + q));
        unsigned mask = unsigned(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi16(a, firsts), _mm256_cmpeq_epi16(b, seconds))));
        if (const qsizetype at = wholeAt(mask, units, i, wanted, m); at >= 0)
            return at;
    }
    return indexFrom(units, i, n, wanted, m, pair);
}

// Asked while statics are made, so the processor's features are read first.
const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
} // namespace

// How often a unit turns up in HTML text, roughly: the search looks for the
// two rarest units of what it seeks and compares the rest only there.
int commonness(char16_t c)
{
    if (c >= 0x80)
        return c >= 0x3040 && c <= 0x30FF ? 6 : 2; // kana, or a rarer character
    if (c == u' ' || c == u'e')
        return 10;
    if (QStringView(u"taoinsrhl").contains(QChar(c)))
        return 9;
    if (QStringView(u"dcumpfgwyb<>/\"=\r\n").contains(QChar(c)))
        return 7;
    if (c >= u'a' && c <= u'z')
        return 5;
    return 3;
}

// The two places of the needle whose units are rarest, the first before the second.
std::pair<qsizetype, qsizetype> rarestPair(QStringView needle)
{
    qsizetype a = 0;
    for (qsizetype i = 1; i < needle.size(); ++i) {
        if (commonness(needle[i].unicode()) < commonness(needle[a].unicode()))
            a = i;
    }
    qsizetype b = a == 0 ? 1 : 0;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (i != a && commonness(needle[i].unicode()) < commonness(needle[b].unicode()))
            b = i;
    }
    return std::minmax(a, b);
}

// Where `needle` (two units or more) next occurs in `hay` from `from`, or -1.
// Looks for its two rarest units many places at a time, and compares the
// whole only where both stand.
qsizetype indexIn(QStringView hay, QStringView needle, std::pair<qsizetype, qsizetype> pair,
                  qsizetype from)
{
    const qsizetype n = hay.size();
    const qsizetype m = needle.size();
    if (m == 1)
        return hay.indexOf(needle.front(), from);
    const char16_t *units = reinterpret_cast<const char16_t *>(hay.data());
    const char16_t *wanted = reinterpret_cast<const char16_t *>(needle.data());
#if defined(QUILLNEST_AVX2)
    if (hasAvx2)
        return indexAvx2(units, from, n, wanted, m, pair);
#endif
    qsizetype i = from;
#if defined(__SSE2__)
    const auto [p, q] = pair;
    const __m128i firsts = _mm_set1_epi16(short(wanted[p]));
    const __m128i seconds = _mm_set1_epi16(short(wanted[q]));
    for (; i + m + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i + q));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, seconds))));
        if (const qsizetype at = wholeAt(mask, units, i, wanted, m); at >= 0)
            return at;
    }
#endif
    return indexFrom(units, i, n, wanted, m, pair);
}

// The places in `chunk` (at `base` in the text) that hold one of the units.
void findUnits(QStringView chunk, qsizetype base, const std::array<char16_t, 4> &wanted,
               std::vector<qsizetype> &into)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(chunk.data());
    const qsizetype n = chunk.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i w0 = _mm_set1_epi16(short(wanted[0]));
    const __m128i w1 = _mm_set1_epi16(short(wanted[1]));
    const __m128i w2 = _mm_set1_epi16(short(wanted[2]));
    const __m128i w3 = _mm_set1_epi16(short(wanted[3]));
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, w0), _mm_cmpeq_epi16(a, w1)),
                         _mm_or_si128(_mm_cmpeq_epi16(a, w2), _mm_cmpeq_epi16(a, w3)));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0;) {
            const int bit = std::countr_zero(mask);
            into.push_back(base + i + bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i < n; ++i) {
        if (std::find(wanted.begin(), wanted.end(), units[i]) != wanted.end())
            into.push_back(base + i);
    }
}
