#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <utility>

struct pcre2_real_code_16;
struct pcre2_real_match_context_16;
struct pcre2_real_match_data_16;
struct pcre2_real_jit_stack_16;

// A regular expression of PCRE2 over UTF-16, compiled once and matched on any
// number of threads, each through a Matcher of its own. Every match runs
// under fixed limits: past one of them the search gives up, and says so,
// rather than running on or taking that for "no match".
class RegularExpression
{
public:
    // Steps of matching from one starting place, as PCRE2 counts them.
    static constexpr std::uint32_t matchLimit = 10'000'000;
    // Backtracking points held at once, and their memory, where the pattern
    // cannot be compiled to machine code.
    static constexpr std::uint32_t depthLimit = 1'000'000;
    static constexpr std::uint32_t heapLimitKiB = 64 * 1024;
    // The stack of the compiled pattern: 8 MiB holds the groups repeated over
    // a few hundred thousand characters.
    static constexpr std::size_t jitStackBytes = 8 * 1024 * 1024;

    // `pattern` is compiled with ^ and $ at every line, Unicode classes, and
    // without case when `caseless`.
    RegularExpression(const QString &pattern, bool caseless);

    bool isValid() const { return m_code != nullptr; }
    QString errorText() const { return m_error; }

    enum class Outcome { Match, NoMatch, Partial, GaveUp };

    // One thread's means of matching. Throws std::bad_alloc where there is
    // no room for them.
    class Matcher
    {
    public:
        explicit Matcher(const RegularExpression &expression);
        ~Matcher();
        Matcher(const Matcher &) = delete;
        Matcher &operator=(const Matcher &) = delete;

        // The first match of `subject` that starts in [from, lastStart]. With
        // `mayGoOn` the subject is not the whole text: a match that might go
        // on past its end is Partial. Throws std::bad_alloc where PCRE2 runs
        // out of memory.
        Outcome match(QStringView subject, qsizetype from, qsizetype lastStart, bool mayGoOn);
        // The groups of the last match, the whole match first: their number,
        // and each as [start, end), or {-1, -1} where it took no part. A
        // partial match has the one, to the subject's end.
        int groups() const { return m_groups; }
        std::pair<qsizetype, qsizetype> group(int index) const;

    private:
        void release();

        std::shared_ptr<pcre2_real_code_16> m_code;
        pcre2_real_match_context_16 *m_context = nullptr;
        pcre2_real_match_data_16 *m_data = nullptr;
        pcre2_real_jit_stack_16 *m_stack = nullptr;
        int m_groups = 0;
    };

private:
    std::shared_ptr<pcre2_real_code_16> m_code;
    QString m_error;
};
