#include "text/regularexpression.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <new>

namespace
{
PCRE2_SPTR16 unitsOf(QStringView text)
{
    return reinterpret_cast<PCRE2_SPTR16>(text.utf16());
}
} // namespace

RegularExpression::RegularExpression(const QString &pattern, bool caseless)
{
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_USE_OFFSET_LIMIT;
    if (caseless)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorAt = 0;
    pcre2_code *code = pcre2_compile(unitsOf(pattern), PCRE2_SIZE(pattern.size()), options, &error,
                                     &errorAt, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(error, message, sizeof message / sizeof *message) < 0)
            m_error = QStringLiteral("error %1").arg(error);
        else
            m_error = QString::fromUtf16(reinterpret_cast<const char16_t *>(message));
        return;
    }
    // Where the pattern cannot be compiled to machine code it is interpreted,
    // under the depth and heap limits instead of the stack's.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
    m_code = std::shared_ptr<pcre2_code>(code, pcre2_code_free);
}

RegularExpression::Matcher::Matcher(const RegularExpression &expression) : m_code(expression.m_code)
{
    m_context = pcre2_match_context_create(nullptr);
    m_data = pcre2_match_data_create_from_pattern(m_code.get(), nullptr);
    m_stack = pcre2_jit_stack_create(32 * 1024, jitStackBytes, nullptr);
    if (!m_context || !m_data || !m_stack) {
        release();
        throw std::bad_alloc();
    }
    pcre2_jit_stack_assign(m_context, nullptr, m_stack);
    pcre2_set_match_limit(m_context, matchLimit);
    pcre2_set_depth_limit(m_context, depthLimit);
    pcre2_set_heap_limit(m_context, heapLimitKiB);
}

RegularExpression::Matcher::~Matcher()
{
    release();
}

void RegularExpression::Matcher::release()
{
    pcre2_jit_stack_free(m_stack);
    pcre2_match_data_free(m_data);
    pcre2_match_context_free(m_context);
}

RegularExpression::Outcome RegularExpression::Matcher::match(QStringView subject, qsizetype from,
                                                             qsizetype lastStart, bool mayGoOn)
{
    pcre2_set_offset_limit(m_context, PCRE2_SIZE(lastStart));
    // The caller has made every unit a whole character.
    const std::uint32_t options = PCRE2_NO_UTF_CHECK | (mayGoOn ? PCRE2_PARTIAL_HARD : 0);
    const int result = pcre2_match(m_code.get(), unitsOf(subject), PCRE2_SIZE(subject.size()),
                                   PCRE2_SIZE(from), options, m_data, m_context);
    // A partial match tells where it starts, as the whole match's group.
    m_groups = result > 0 ? result : result == PCRE2_ERROR_PARTIAL ? 1 : 0;
    switch (result) {
    case PCRE2_ERROR_NOMATCH:
        return Outcome::NoMatch;
    case PCRE2_ERROR_PARTIAL:
        return Outcome::Partial;
    case PCRE2_ERROR_NOMEMORY:
        throw std::bad_alloc();
    default:
        // The match, depth, heap and stack limits, and any other failure
        // that leaves it unknown whether there is a match.
        return result > 0 ? Outcome::Match : Outcome::GaveUp;
    }
}

std::pair<qsizetype, qsizetype> RegularExpression::Matcher::group(int index) const
{
    const PCRE2_SIZE *pairs = pcre2_get_ovector_pointer(m_data);
    if (index >= m_groups || pairs[2 * index] == PCRE2_UNSET)
        return {-1, -1};
    return {qsizetype(pairs[2 * index]), qsizetype(pairs[2 * index + 1])};
}
