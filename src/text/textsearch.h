#pragma once

#include "text/regularexpression.h"
#include "text/textfold.h"
#include "text/texttree.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// How the find dialog compares.
struct FindOptions {
    bool matchCase = false;
    bool matchWidth = false;
    bool regularExpression = false;
};

// A place in the text that matched: [position, position + length). A match
// never starts or ends inside a CR LF: one that would takes the whole pair.
struct TextMatch {
    qsizetype position = 0;
    qsizetype length = 0;
    qsizetype end() const { return position + length; }
    bool operator==(const TextMatch &) const = default;
};

// What the user searches for, compiled once for many searches. The text is
// read a leaf or a window at a time, never copied whole. A regular
// expression's window grows for a match that goes on past it, up to
// maxWindowUnits; a longer match, or one past the expression's limits, makes
// the search give up.
class TextSearch
{
public:
    static constexpr qsizetype maxWindowUnits = 4 * 1024 * 1024;

    enum class Direction { Forward, Backward };
    enum class Outcome { Found, FoundAfterWrap, NotFound, InvalidPattern, GaveUp, Stopped };
    struct Result {
        Outcome outcome = Outcome::NotFound;
        TextMatch match;
    };
    // How a walk over the text ended: with every place looked at, or not.
    enum class End { Done, GaveUp, Stopped };
    // The one edit that replaces every match: [position, position + removed)
    // becomes `text`. Nothing when the search did not end Done.
    struct ReplaceAll {
        End end = End::Done;
        qsizetype count = 0;
        qsizetype position = 0;
        qsizetype removed = 0;
        QString text;
    };

    TextSearch(const QString &pattern, const FindOptions &options);

    // False for an empty pattern or a regular expression that does not compile.
    bool isValid() const { return m_valid; }
    QString errorText() const { return m_error; }

    // Once `stop` is set, a search ends soon with End::Stopped. It must live
    // as long as this does.
    void setStop(const std::atomic_bool *stop) { m_stop = stop; }

    // Forward: the first match from the selection's end on; backward: the
    // last that ends at or before its start. Past the end (or the start) the
    // search goes on from the other end once. An empty match at an empty
    // selection is passed over, so that finding again moves on.
    Result find(const TextTree &text, qsizetype selStart, qsizetype selLength,
                Direction direction) const;
    // The first match that starts in [from, startBefore). Where the walk did
    // not end Done before it, `end` says why and there is no match.
    std::optional<TextMatch> first(const TextTree &text, qsizetype from, qsizetype startBefore,
                                   End *end = nullptr) const;
    // The last match that ends at or before `endBy`.
    std::optional<TextMatch> last(const TextTree &text, qsizetype endBy, End *end = nullptr) const;
    // What replaces `match`: `replacement` as it is, or for a regular
    // expression with \0 to \9 for its groups, \n for a CR LF, \t and \\.
    QString replacementFor(const TextTree &text, const TextMatch &match,
                           const QString &replacement) const;
    // Every match from the start, none overlapping the one before.
    ReplaceAll replaceAll(const TextTree &text, const QString &replacement) const;

private:
    // A match as found, with a regular expression's groups as [start, end).
    struct Found {
        TextMatch match;
        std::vector<std::pair<qsizetype, qsizetype>> groups;
    };
    using Take = std::function<bool(Found &)>;

    // Every match starting in [from, startBefore) in order, until `take`
    // returns false (Done); a literal's may overlap, a regular expression's
    // do not.
    End scan(const TextTree &text, qsizetype from, qsizetype startBefore, const Take &take) const;
    End scanExact(const TextTree &text, qsizetype from, qsizetype startBefore,
                  const Take &take) const;
    End scanFolded(const TextTree &text, qsizetype from, qsizetype startBefore,
                   const Take &take) const;
    End scanRegularExpression(const TextTree &text, qsizetype from, qsizetype startBefore,
                              const Take &take) const;
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    void appendExpanded(QString &out, const TextTree &text, const Found &found,
                        const QString &replacement) const;

    // A unit of the folded needle, and the units of the text that fold to it
    // (at most four), which the search looks for before it folds anything.
    struct Anchor {
        qsizetype index = 0;
        int count = 0; // none: the text is folded whole
        std::array<char16_t, 4> units{};

        static Anchor of(QStringView needle, const TextFold &fold);
        void findIn(QStringView chunk, qsizetype base, std::vector<qsizetype> &into) const;
    };

    FindOptions m_options;
    bool m_valid = false;
    QString m_error;
    TextFold m_fold;
    QString m_needle;                       // folded unless exact
    std::pair<qsizetype, qsizetype> m_pair; // its rarest units, looked for first
    bool m_mayCutCrLf = true;               // a match may start at an LF or end at a CR
    Anchor m_anchor;
    std::optional<RegularExpression> m_expression;
    const std::atomic_bool *m_stop = nullptr;
};
