/*
 * Precomputes a table with one folded unit for each of the 65536 UTF-16 units, then runs text
 * through it. What a table cannot express, a half-width kana followed by its sound mark, is
 * settled while folding: the unit already written is rewritten in place. The caller carries the
 * last source unit from call to call, so a pair split between two appends to the same vector still
 * joins. Reverse lookup and the pair test use the same kana rules, so they agree with the folding.
 */
#include "text/textfold.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr char16_t voicedMark = 0xFF9E;
constexpr char16_t semiVoicedMark = 0xFF9F;

// Half-width katakana U+FF61 to U+FF9F in their full-width forms.
constexpr char16_t halfWidthKana[] =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
    u"マミムメモヤユヨラリルレロワン゛゜";
// The array's size counts the terminating zero: 63 kana plus 1 is 64, hence the + 1.
static_assert(std::size(halfWidthKana) == 0xFFA0 - 0xFF61 + 1);

// Full-width signs U+FFE0 to U+FFE6.
constexpr char16_t fullWidthSigns[] = u"¢£¬¯¦¥₩";

char16_t widthFolded(char16_t c)
{
    // Ａ, U+FF21, gives 0xFF21 - 0xFF01 + 0x21 = 0x41, which is A.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFF01 + 0x21);
    if (c == 0x3000)
        return u' ';
    if (c >= 0xFF61 && c <= 0xFF9F)
        return halfWidthKana[c - 0xFF61];
    if (c >= 0xFFE0 && c <= 0xFFE6)
        return fullWidthSigns[c - 0xFFE0];
    return c;
}

// The kana a sound mark turns `base` (full-width) into, or 0.
char16_t marked(char16_t base, char16_t mark)
{
    // The small ッ between チ and ツ shifts the parity, so the even steps are counted afresh from ツ.
    if (mark == voicedMark) {
        if (base == u'ウ')
            return u'ヴ';
        // カ to ト alternate with their voiced forms, ハ to ホ step by three.
        if ((base >= u'カ' && base <= u'チ' && (base - u'カ') % 2 == 0) ||
            (base >= u'ツ' && base <= u'ト' && (base - u'ツ') % 2 == 0))
            return char16_t(base + 1);
        if (base >= u'ハ' && base <= u'ホ' && (base - u'ハ') % 3 == 0)
            return char16_t(base + 1);
    } else if (mark == semiVoicedMark && base >= u'ハ' && base <= u'ホ' &&
               (base - u'ハ') % 3 == 0) {
        return char16_t(base + 2);
    }
    return 0;
}
} // namespace

TextFold::TextFold(bool foldCase, bool foldWidth)
    : m_foldCase(foldCase), m_foldWidth(foldWidth), m_table(0x10000)
{
    // The counter is wider than 16 bits because a char16_t would wrap to 0 and never reach the
    // bound.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Width goes first so that case folding sees the ASCII letter: Ａ becomes A, then a.
        char16_t folded = m_foldWidth ? widthFolded(char16_t(c)) : char16_t(c);
        // Surrogates stay: a pair's case is left alone.
        if (m_foldCase && !QChar::isSurrogate(folded))
            folded = char16_t(QChar::toCaseFolded(char32_t(folded)));
        m_table[c] = folded;
    }
}

std::vector<char16_t> TextFold::unfolded(char16_t folded) const
{
    std::vector<char16_t> units;
    for (char32_t c = 0; c < 0x10000; ++c) {
        // For ガ this adds half-width ｶ, whose own table entry is カ and would not match.
        const bool beforeMark = m_foldWidth && c >= 0xFF61 && c <= 0xFF9F &&
                                (marked(halfWidthKana[c - 0xFF61], voicedMark) == folded ||
                                 marked(halfWidthKana[c - 0xFF61], semiVoicedMark) == folded);
        if (m_table[c] == folded || beforeMark)
            units.push_back(char16_t(c));
    }
    return units;
}

bool TextFold::joins(char16_t first, char16_t second) const
{
    return m_foldWidth && first >= 0xFF61 && first <= 0xFF9F &&
           marked(halfWidthKana[first - 0xFF61], second) != 0;
}

char16_t *TextFold::fold(QStringView from, char16_t &previous, char16_t *into,
                         const char16_t *begin, std::vector<qsizetype> &pairs) const
{
    const char16_t *units = reinterpret_cast<const char16_t *>(from.data());
    const char16_t *table = m_table.data();
    const qsizetype n = from.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Eight ASCII units at a time: only their case folds.
        if (i + 8 <= n) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            const __m128i high = _mm_and_si128(eight, _mm_set1_epi16(short(0xFF80)));
            // Signed comparisons below are sound because all eight units are now known to be under
            // 0x80.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                __m128i folded = eight;
                if (m_foldCase) {
                    const __m128i upper =
                        _mm_and_si128(_mm_cmpgt_epi16(eight, _mm_set1_epi16(u'A' - 1)),
                                      _mm_cmplt_epi16(eight, _mm_set1_epi16(u'Z' + 1)));
                    folded = _mm_or_si128(eight, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(into), folded);
                into += 8;
                i += 8;
                // Without this, a kana from before the block would seem to stand next to a mark
                // after it, and the mark would overwrite an ASCII unit.
                previous = units[i - 1];
                continue;
            }
        }
#endif
        // At most eight units go one by one before the fast path is tried again.
        for (const qsizetype stop = std::min(n, i + 8); i < stop; ++i) {
            const char16_t c = units[i];
            // At the start of the run there is no written unit to rewrite, so a mark there folds
            // by the table even if `previous` would take it.
            if ((c == voicedMark || c == semiVoicedMark) && into != begin && joins(previous, c)) {
                // For ｶﾞ the table already wrote カ; it becomes ガ, and nothing is added to the
                // output.
                into[-1] = marked(halfWidthKana[previous - 0xFF61], c);
                pairs.push_back(into - begin - 1);
                previous = 0; // a second mark joins nothing
                continue;
            }
            *into++ = table[c];
            previous = c;
        }
    }
    return into;
}

void TextFold::append(QStringView from, char16_t &previous, std::vector<char16_t> &into,
                      std::vector<qsizetype> &pairs) const
{
    const std::size_t size = into.size();
    // Folding never lengthens text, so this room is enough; joined pairs leave a surplus that the
    // last resize cuts off.
    into.resize(size + std::size_t(from.size()));
    char16_t *end = fold(from, previous, into.data() + size, into.data(), pairs);
    into.resize(std::size_t(end - into.data()));
}

QString TextFold::folded(QStringView text) const
{
    std::vector<char16_t> units;
    std::vector<qsizetype> pairs;
    units.reserve(std::size_t(text.size()));
    char16_t previous = 0;
    append(text, previous, units, pairs);
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}
