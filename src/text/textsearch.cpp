#include "text/textsearch.h"

#include "text/unitsearch.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

// The text is read this many units at a time.
constexpr qsizetype blockUnits = 65536;
// Past so many places to look at in a block, folding the whole block is
// quicker (bench_find).
constexpr qsizetype denseCandidates = blockUnits / 256;
// Units before a regular expression's start, for its look-behinds and \b.
constexpr qsizetype contextUnits = 1024;
// A regular expression is tried from so many starting places at a time, at
// first; the number halves or doubles so that each try takes a few
// milliseconds and a stop is soon seen.
constexpr qsizetype firstStarts = 4096;
constexpr auto quickTry = std::chrono::milliseconds(2);
constexpr auto slowTry = std::chrono::milliseconds(20);

// True only between the two units; both bounds are tested before at(), so 0 and the text's end may
// be asked about.
bool insideCrLf(const TextTree &text, qsizetype position)
{
    return position > 0 && position < text.length() && text.at(position - 1) == QChar(cr) &&
           text.at(position) == QChar(lf);
}

// With a CR at 4 and its LF at 5, a match of the LF alone, [5, 6), becomes [4, 6). An empty match
// at 5 moves at both ends and takes the whole pair.
TextMatch widened(const TextTree &text, qsizetype start, qsizetype end)
{
    if (insideCrLf(text, start))
        --start;
    if (insideCrLf(text, end))
        ++end;
    return {start, end - start};
}

// Full-width letters and signs of a pattern become what the folded text
// holds; one that folds to ASCII is written as its code, so that a full-width
// "（" stays a literal and never becomes a group.
QString foldedPattern(const QString &pattern, const TextFold &fold)
{
    QString out;
    // True while the unit before is a backslash that is not itself escaped.
    bool escaped = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (i + 1 < pattern.size() && fold.joins(c.unicode(), pattern[i + 1].unicode())) {
            // Takes both units: i steps once here and once more in the loop, so the second is not
            // folded again on its own.
            out += fold.folded(QStringView(pattern).sliced(i++, 2));
            escaped = false;
            continue;
        }
        const char16_t folded = fold.unit(c.unicode());
        // A full-width "（" that folds to 0x28 goes out as \x{28}, which the expression reads as a
        // character and not as syntax.
        if (!escaped && folded != c.unicode() && folded < 0x80)
            out += QStringLiteral("\\x{%1}").arg(int(folded), 0, 16);
        else
            out += escaped ? c : QChar(folded);
        // The pattern's own unit is tested, not the folded one, so a full-width backslash escapes
        // nothing. The second of two backslashes is escaped and so does not escape what follows.
        escaped = !escaped && c == u'\\';
    }
    return out;
}

// The folded units of [from, to) of the text, and where they came from.
struct FoldedWindow {
    std::vector<char16_t> units;
    // In rising order, as textAt() looks through them by halves.
    std::vector<qsizetype> pairs; // indexes of units made of two
    // The text position of the first folded unit.
    qsizetype start = 0;

    void fill(const TextTree &text, const TextFold &fold, qsizetype from, qsizetype to)
    {
        // Room for the case where no two units join; cut down to what was written once the fold is
        // done.
        units.resize(std::size_t(to - from));
        pairs.clear();
        start = from;
        // Declared outside the lambda, as `into` is, so that folding carries on from one leaf to
        // the next and a pair split between two chunks can still join.
        char16_t previous = 0;
        char16_t *into = units.data();
        text.chunks(from, to - from, [&](QStringView chunk) {
            into = fold.fold(chunk, previous, into, units.data(), pairs);
        });
        units.resize(std::size_t(into - units.data()));
        // A surrogate without its other half becomes U+FFFD, so that the
        // regular expression may take the units unchecked.
        for (std::size_t i = 0; i < units.size(); ++i) {
            // One unit is put in place of one, so the indexes in `pairs` still hold afterwards.
            if (!QChar::isSurrogate(units[i]))
                continue;
            if (QChar::isHighSurrogate(units[i]) && i + 1 < units.size() &&
                QChar::isLowSurrogate(units[i + 1]))
                ++i;
            else
                units[i] = QChar::ReplacementCharacter;
        }
    }
    QStringView view() const
    {
        return QStringView(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
    }
    // The text position where folded unit `index` starts (or the end, past the last).
    qsizetype textAt(qsizetype index) const
    {
        // A pair before `index` took one more unit of the text than of the window. With start 100
        // and a pair at 2, index 2 is at 102 and index 3 at 104.
        const auto before = std::lower_bound(pairs.begin(), pairs.end(), index);
        return start + index + qsizetype(before - pairs.begin());
    }
    // The way back from textAt(): one less for a pair that ends before `position`. With start 100
    // and a pair at 2, both 104 and 103, the middle of the pair, give 3, the unit after it.
    qsizetype foldedAt(qsizetype position) const
    {
        qsizetype index = position - start;
        for (const qsizetype pair : pairs) {
            if (textAt(pair) + 1 >= position)
                break;
            --index;
        }
        return index;
    }
};
} // namespace

// Picks the needle's unit that the fewest units of text fold to, and among equals the one with the
// lower commonness(), so that scanFolded() gets few candidates. If nothing folds to a unit it is
// passed over; if that goes for the whole needle, count stays 0 and the blocks are folded whole.
TextSearch::Anchor TextSearch::Anchor::of(QStringView needle, const TextFold &fold)
{
    Anchor best;
    // One more than the array holds, so that a first usable unit beats it.
    std::size_t fewest = best.units.size() + 1;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const std::vector<char16_t> units = fold.unfolded(needle[i].unicode());
        const bool rarer = units.size() == fewest && commonness(needle[i].unicode()) <
                                                         commonness(needle[best.index].unicode());
        if (units.empty() || (units.size() > fewest || (units.size() == fewest && !rarer)))
            continue;
        fewest = units.size();
        best.index = i;
        best.count = int(units.size());
        // The places left over repeat the first unit, so findIn() can hand over the full array
        // without looking at the count.
        best.units.fill(units[0]);
        std::copy(units.begin(), units.end(), best.units.begin());
    }
    return best;
}

void TextSearch::Anchor::findIn(QStringView chunk, qsizetype base,
                                std::vector<qsizetype> &into) const
{
    findUnits(chunk, base, units, into);
}

TextSearch::TextSearch(const QString &pattern, const FindOptions &options)
    : m_options(options),
      m_fold(!options.matchCase && !options.regularExpression, !options.matchWidth)
{
    if (pattern.isEmpty())
        return;
    if (!options.regularExpression) {
        m_needle = m_fold.folds() ? m_fold.folded(pattern) : pattern;
        if (m_needle.size() > 1)
            m_pair = rarestPair(m_needle);
        if (m_fold.folds())
            m_anchor = Anchor::of(m_needle, m_fold);
        m_mayCutCrLf = m_needle.startsWith(u'\n') || m_needle.endsWith(u'\r');
        m_valid = true;
        return;
    }
    // Any of CR LF, CR and LF ends a line for ^, $ and the dot.
    m_expression.emplace(QStringLiteral("(*ANYCRLF)") +
                             (m_fold.folds() ? foldedPattern(pattern, m_fold) : pattern),
                         !options.matchCase);
    m_valid = m_expression->isValid();
    if (!m_valid)
        m_error = m_expression->errorText();
}

TextSearch::End TextSearch::scan(const TextTree &text, qsizetype from, qsizetype startBefore,
                                 const Take &take) const
{
    if (!m_valid)
        return End::Done;
    // Found as the pattern meets it, widened past a CR LF it cuts (a regular
    // expression's scan widens its own).
    const Take widening = [&](Found &found) {
        if (m_mayCutCrLf && !m_options.regularExpression)
            found.match = widened(text, found.match.position, found.match.end());
        if (found.match.position >= startBefore)
            return false;
        return take(found);
    };
    const qsizetype before = std::min(startBefore + 1, text.length() + 1);
    if (m_options.regularExpression)
        return scanRegularExpression(text, from, before, widening);
    if (m_fold.folds())
        return scanFolded(text, from, before, widening);
    return scanExact(text, from, before, widening);
}

TextSearch::End TextSearch::scanExact(const TextTree &text, qsizetype from, qsizetype startBefore,
                                      const Take &take) const
{
    const qsizetype m = m_needle.size();
    const qsizetype end = std::min(text.length(), startBefore + m - 1);
    // The last units before the chunk, for a match across a seam of leaves.
    QString seam;
    seam.reserve(2 * m);
    qsizetype carried = 0;
    qsizetype base = from;
    bool going = true;
    const auto tell = [&take](qsizetype position, qsizetype length) {
        Found found{{position, length}, {}};
        return take(found);
    };
    for (qsizetype block = from; going && block < end; block += blockUnits) {
        if (stopped())
            return End::Stopped;
        text.chunks(block, std::min(blockUnits, end - block), [&](QStringView chunk) {
            if (!going)
                return;
            if (carried > 0) {
                seam.resize(carried);
                seam.append(chunk.first(std::min(m - 1, chunk.size())));
                for (qsizetype i = indexIn(seam, m_needle, m_pair, 0);
                     going && i >= 0 && i < carried; i = indexIn(seam, m_needle, m_pair, i + 1))
                    going = tell(base - carried + i, m);
            }
            for (qsizetype i = indexIn(chunk, m_needle, m_pair, 0); going && i >= 0;
                 i = indexIn(chunk, m_needle, m_pair, i + 1))
                going = tell(base + i, m);
            if (chunk.size() >= m - 1) {
                seam.resize(0);
                seam.append(chunk.last(m - 1));
            } else {
                seam.resize(carried);
                seam.append(chunk);
                seam = seam.right(m - 1);
            }
            carried = seam.size();
            base += chunk.size();
        });
    }
    return End::Done;
}

TextSearch::End TextSearch::scanFolded(const TextTree &text, qsizetype from, qsizetype startBefore,
                                       const Take &take) const
{
    const qsizetype m = m_needle.size();
    const qsizetype p = m_anchor.index;
    // A folded unit stands for two units at most.
    const qsizetype overlap = 2 * m + 2;
    FoldedWindow window;
    std::vector<qsizetype> candidates;
    // The matches that start in [start, end) among those in the window.
    const auto takeFrom = [&](qsizetype start, qsizetype end, qsizetype anchoredAt) {
        const QStringView units = window.view();
        for (qsizetype i = indexIn(units, m_needle, m_pair, 0); i >= 0;
             i = indexIn(units, m_needle, m_pair, i + 1)) {
            const qsizetype position = window.textAt(i);
            if (position < start || (anchoredAt >= 0 && window.textAt(i + p) != anchoredAt))
                continue;
            if (position >= end)
                break;
            Found found{{position, window.textAt(i + m) - position}, {}};
            if (!take(found))
                return false;
        }
        return true;
    };
    // Never from a sound mark: its kana before it makes one unit with it.
    const auto foldStart = [&](qsizetype at) {
        return at > 0 && m_fold.joins(text.at(at - 1).unicode(), text.at(at).unicode()) ? at - 1
                                                                                        : at;
    };
    for (qsizetype start = from; start < startBefore && start < text.length();
         start += blockUnits) {
        if (stopped())
            return End::Stopped;
        const qsizetype end = std::min(start + blockUnits, startBefore);
        const qsizetype to = std::min(text.length(), start + blockUnits + overlap);
        // Where the text holds a unit that folds to the needle's anchor: few
        // places are folded around each, many the whole block.
        candidates.clear();
        if (m_anchor.count > 0) {
            qsizetype base = start + p;
            text.chunks(base, std::max(qsizetype(0), to - base), [&](QStringView chunk) {
                if (candidates.size() <= std::size_t(denseCandidates))
                    m_anchor.findIn(chunk, base, candidates);
                base += chunk.size();
            });
        }
        if (m_anchor.count == 0 || candidates.size() > std::size_t(denseCandidates)) {
            window.fill(text, m_fold, foldStart(start), to);
            if (!takeFrom(start, end, -1))
                return End::Done;
            continue;
        }
        for (const qsizetype at : candidates) {
            // The match's units from the anchor on take two places at most
            // each, and a sound mark may follow the last.
            window.fill(text, m_fold, foldStart(std::max(start, at - 2 * p)),
                        std::min(text.length(), at + 2 * (m - p) + 1));
            if (!takeFrom(start, end, at))
                return End::Done;
        }
    }
    return End::Done;
}

TextSearch::End TextSearch::scanRegularExpression(const TextTree &text, qsizetype from,
                                                  qsizetype startBefore, const Take &take) const
{
    using Clock = std::chrono::steady_clock;
    using Outcome = RegularExpression::Outcome;
    RegularExpression::Matcher matcher(*m_expression);
    qsizetype width = blockUnits;
    qsizetype starts = firstStarts;
    unsigned tries = 0;
    bool lastTryFailed = true;
    qsizetype offset = from; // no match starts in [from, offset)
    FoldedWindow window;
    Found match;
    while (offset < startBefore && offset <= text.length()) {
        qsizetype start = std::max(qsizetype(0), offset - contextUnits);
        if (start > 0 && m_fold.joins(text.at(start - 1).unicode(), text.at(start).unicode()))
            --start;
        qsizetype end = std::min(text.length(), offset + width);
        if (end < text.length() && m_fold.joins(text.at(end - 1).unicode(), text.at(end).unicode()))
            ++end;
        window.fill(text, m_fold, start, end);
        const QStringView units = window.view();
        const qsizetype filledFrom = offset;
        // Hard partial matching: a match that might go on past the window
        // reports itself as partial, and the window grows.
        const bool whole = end == text.length();
        qsizetype at = window.foldedAt(offset);
        for (;;) {
            if (stopped())
                return End::Stopped;
            const qsizetype lastStart = std::min(at + starts - 1, units.size());
            // Tries that end in a match are many and short: only some are timed.
            const bool timed = (++tries & 63) == 0 || lastTryFailed;
            const Clock::time_point began = timed ? Clock::now() : Clock::time_point();
            const Outcome outcome = matcher.match(units, at, lastStart, !whole);
            lastTryFailed = outcome != Outcome::Match;
            if (timed) {
                const Clock::duration took = Clock::now() - began;
                if (took < quickTry)
                    starts = std::min(starts * 2, blockUnits);
                else if (took > slowTry)
                    starts = std::max(starts / 2, qsizetype(1));
            }
            if (outcome == Outcome::GaveUp)
                return End::GaveUp;
            if (outcome == Outcome::Partial) {
                // The window starts again where the match does; it grows
                // only for a match that began at its start already.
                const qsizetype partialAt = window.textAt(matcher.group(0).first);
                if (partialAt <= filledFrom) {
                    if (width >= maxWindowUnits)
                        return End::GaveUp;
                    width *= 2;
                }
                offset = std::max(offset, partialAt);
                break;
            }
            if (outcome == Outcome::NoMatch) {
                if (lastStart < units.size()) {
                    at = lastStart + 1;
                    continue;
                }
                if (whole)
                    return End::Done;
                offset = end;
                break;
            }
            match.groups.clear();
            for (int group = 0; group < matcher.groups(); ++group) {
                const auto [first, last] = matcher.group(group);
                if (first < 0)
                    match.groups.emplace_back(-1, -1);
                else
                    match.groups.emplace_back(window.textAt(first), window.textAt(last));
            }
            const auto [matchStart, matchEnd] = matcher.group(0);
            // Widened past a CR LF it cuts, looked up in the window where it can be.
            const auto cuts = [&](qsizetype index, qsizetype position) {
                if (index > 0 && index < units.size())
                    return units[index - 1] == QChar(cr) && units[index] == QChar(lf);
                return insideCrLf(text, position);
            };
            qsizetype first = match.groups[0].first;
            qsizetype last = match.groups[0].second;
            if (cuts(matchStart, first))
                --first;
            if (cuts(matchEnd, last))
                ++last;
            match.match = {first, last - first};
            if (!take(match))
                return End::Done;
            // An empty match moves on by one, so that the next can be found,
            // and past the LF of a CR LF.
            at = matchEnd;
            if (matchEnd == matchStart) {
                ++at;
                if (at < units.size() && units[at - 1] == QChar(cr) && units[at] == QChar(lf))
                    ++at;
            }
            if (at > units.size()) {
                if (whole)
                    return End::Done;
                offset = end + 1;
                break;
            }
            offset = window.textAt(at);
        }
    }
    return End::Done;
}

std::optional<TextMatch> TextSearch::first(const TextTree &text, qsizetype from,
                                           qsizetype startBefore, End *end) const
{
    std::optional<TextMatch> found;
    const End ended = scan(text, from, startBefore, [&found](const Found &match) {
        found = match.match;
        return false;
    });
    if (end)
        *end = ended;
    return ended == End::Done ? found : std::nullopt;
}

std::optional<TextMatch> TextSearch::last(const TextTree &text, qsizetype endBy, End *end) const
{
    // Blocks back from `endBy`, each searched forward, until one holds a match.
    qsizetype startBefore = endBy + 1;
    for (qsizetype span = blockUnits;; span *= 2) {
        const qsizetype from = std::max(qsizetype(0), startBefore - span);
        std::optional<TextMatch> found;
        const End ended = scan(text, from, startBefore, [&](const Found &match) {
            if (match.match.end() <= endBy)
                found = match.match;
            return true;
        });
        if (end)
            *end = ended;
        if (ended != End::Done)
            return std::nullopt;
        if (found || from == 0)
            return found;
        startBefore = from;
    }
}

TextSearch::Result TextSearch::find(const TextTree &text, qsizetype selStart, qsizetype selLength,
                                    Direction direction) const
{
    if (!m_valid)
        return {Outcome::InvalidPattern, {}};
    const TextMatch caret{selStart, 0};
    const bool atCaret = selLength == 0;
    End end = End::Done;
    const auto ended = [&end] {
        return end == End::Stopped ? Result{Outcome::Stopped, {}} : Result{Outcome::GaveUp, {}};
    };
    std::optional<TextMatch> found;
    if (direction == Direction::Forward) {
        found = first(text, selStart + selLength, text.length() + 1, &end);
        if (found && atCaret && *found == caret)
            found = first(text, selStart + 1, text.length() + 1, &end);
    } else {
        found = last(text, selStart, &end);
        if (found && atCaret && *found == caret)
            found = selStart > 0 ? last(text, selStart - 1, &end) : std::nullopt;
    }
    if (end != End::Done)
        return ended();
    if (found)
        return {Outcome::Found, *found};
    found = direction == Direction::Forward ? first(text, 0, text.length() + 1, &end)
                                            : last(text, text.length(), &end);
    if (end != End::Done)
        return ended();
    if (found)
        return {Outcome::FoundAfterWrap, *found};
    return {Outcome::NotFound, {}};
}

void TextSearch::appendExpanded(QString &out, const TextTree &text, const Found &found,
                                const QString &replacement) const
{
    if (!m_options.regularExpression || !replacement.contains(u'\\')) {
        out += replacement;
        return;
    }
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c != u'\\' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const QChar next = replacement[++i];
        if (next.isDigit() && next.digitValue() < int(found.groups.size())) {
            const auto [start, end] = found.groups[std::size_t(next.digitValue())];
            if (start >= 0)
                text.chunks(start, end - start, [&out](QStringView chunk) { out += chunk; });
        } else if (next == u'n') {
            out += QStringLiteral("\r\n");
        } else if (next == u't') {
            out += u'\t';
        } else if (!next.isDigit()) {
            out += next;
        }
    }
}

QString TextSearch::replacementFor(const TextTree &text, const TextMatch &match,
                                   const QString &replacement) const
{
    QString out = replacement;
    scan(text, match.position, match.position + 1, [&](const Found &found) {
        if (found.match != match)
            return true;
        out.clear();
        appendExpanded(out, text, found, replacement);
        return false;
    });
    return out;
}

TextSearch::ReplaceAll TextSearch::replaceAll(const TextTree &text,
                                              const QString &replacement) const
{
    // The new text is made as the matches are found, none overlapping the
    // one before: what lies between them, then each one's replacement.
    ReplaceAll edit;
    qsizetype copied = 0; // the text is taken up to here
    // The leaf last read from, so that the short runs between matches near
    // each other are copied without a walk down the tree for each.
    TextTree::LeafLines leaf;
    const auto copy = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            if (!leaf.units || from < leaf.start || from >= leaf.start + leaf.length)
                text.leafLinesAt(from, leaf);
            const qsizetype upTo = std::min(to, leaf.start + leaf.length);
            edit.text.append(reinterpret_cast<const QChar *>(leaf.units + (from - leaf.start)),
                             upTo - from);
            from = upTo;
        }
    };
    const bool literal = !m_options.regularExpression || !replacement.contains(u'\\');
    edit.end = scan(text, 0, text.length() + 1, [&](const Found &found) {
        if (edit.count > 0 && found.match.position < copied)
            return true;
        if (edit.count == 0)
            edit.position = found.match.position;
        else
            copy(copied, found.match.position);
        if (literal)
            edit.text += replacement;
        else
            appendExpanded(edit.text, text, found, replacement);
        copied = found.match.end();
        ++edit.count;
        return true;
    });
    if (edit.end != End::Done)
        return {edit.end, 0, 0, 0, {}};
    edit.removed = copied - edit.position;
    return edit;
}
