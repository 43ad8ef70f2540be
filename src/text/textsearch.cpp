/*
 * Finds a literal or a regular expression in a text held as a tree of leaves, and works out what
 * replaces the matches. The constructor prepares one of three scanners: exact units leaf by leaf,
 * folded units in blocks, or a regular expression over windows that grow. scan() picks the scanner
 * and passes its matches on in text order to a callback, which ends the search by returning false.
 * The lookups and replacements are callbacks around that one scan, and find() adds the wrap from
 * one end to the other. The text itself stays as it is: replaceAll() describes one edit for the
 * caller to make.
 */
#include "text/textsearch.h"

#include "text/unitsearch.h"

#include <algorithm>
#include <array>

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

// Case is folded for a literal only; a regular expression leaves it to CaseInsensitiveOption,
// since folding the pattern could change its escapes. Width is folded for both.
TextSearch::TextSearch(const QString &pattern, const FindOptions &options)
    : m_options(options),
      m_fold(!options.matchCase && !options.regularExpression, !options.matchWidth)
{
    // An empty pattern stays invalid, with no error text.
    if (pattern.isEmpty())
        return;
    if (!options.regularExpression) {
        m_needle = m_fold.folds() ? m_fold.folded(pattern) : pattern;
        // A pair needs two units; for a needle of one, m_pair stays at zeros.
        if (m_needle.size() > 1)
            m_pair = rarestPair(m_needle);
        if (m_fold.folds())
            m_anchor = Anchor::of(m_needle, m_fold);
        // A literal can start between CR and LF only with an LF, and end there only with a CR. For
        // others scan() is spared the look at the text; for a regular expression the flag keeps
        // its default, true.
        m_mayCutCrLf = m_needle.startsWith(u'\n') || m_needle.endsWith(u'\r');
        m_valid = true;
        return;
    }
    QRegularExpression::PatternOptions patternOptions =
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;
    if (!options.matchCase)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    // Any of CR LF, CR and LF ends a line for ^, $ and the dot.
    m_expression.setPattern(QStringLiteral("(*ANYCRLF)") +
                            (m_fold.folds() ? foldedPattern(pattern, m_fold) : pattern));
    m_expression.setPatternOptions(patternOptions);
    m_valid = m_expression.isValid();
    if (!m_valid)
        m_error = m_expression.errorString();
}

// Runs the scanner the options call for, with `take` wrapped so that it sees widened matches. As
// they come in order, the first that starts at or after `startBefore` ends the scan.
void TextSearch::scan(const TextTree &text, qsizetype from, qsizetype startBefore,
                      const Take &take) const
{
    if (!m_valid)
        return;
    // Found as the pattern meets it, widened past a CR LF it cuts.
    const Take widening = [&](const Found &found) {
        Found whole{m_mayCutCrLf ? widened(text, found.match.position, found.match.end())
                                 : found.match,
                    found.groups};
        if (whole.match.position >= startBefore)
            return false;
        return take(whole);
    };
    // One further than asked, as widening can move a start back by one: with startBefore 5 and a
    // CR LF at 4, an LF found at 5 starts at 4 and counts. The upper limit of length + 1 lets an
    // empty match at the text's end through.
    const qsizetype before = std::min(startBefore + 1, text.length() + 1);
    if (m_options.regularExpression)
        scanRegularExpression(text, from, before, widening);
    else if (m_fold.folds())
        scanFolded(text, from, before, widening);
    else
        scanExact(text, from, before, widening);
}

// Searches the leaves in place and, for matches that lie over a seam, a short string made of the
// last units before a chunk and the first units of it.
void TextSearch::scanExact(const TextTree &text, qsizetype from, qsizetype startBefore,
                           const Take &take) const
{
    const qsizetype m = m_needle.size();
    // The last match allowed starts at startBefore - 1: with three units and startBefore 10 it
    // starts at 9 and ends at 12.
    const qsizetype end = std::min(text.length(), startBefore + m - 1);
    // The last units before the chunk, for a match across a seam of leaves.
    QString seam;
    // At most m - 1 units from either side of a seam, so the string does not grow past this.
    seam.reserve(2 * m);
    qsizetype carried = 0;
    qsizetype base = from;
    bool going = true;
    // chunks() goes through its whole range whatever the lambda does, so asking for a block at a
    // time limits the leaves still walked once `take` has had enough.
    for (qsizetype block = from; going && block < end; block += blockUnits) {
        text.chunks(block, std::min(blockUnits, end - block), [&](QStringView chunk) {
            if (!going)
                return;
            if (carried > 0) {
                seam.resize(carried);
                // For "abc" and the chunks "xxab" and "cyy", the seam is "abcy" and the match at 0
                // lies two units before `base`. A start at or past `carried` is left to the search
                // of the chunk itself, or it would be reported twice.
                seam.append(chunk.first(std::min(m - 1, chunk.size())));
                for (qsizetype i = indexIn(seam, m_needle, m_pair, 0);
                     going && i >= 0 && i < carried; i = indexIn(seam, m_needle, m_pair, i + 1))
                    going = take({{base - carried + i, m}, {}});
            }
            for (qsizetype i = indexIn(chunk, m_needle, m_pair, 0); going && i >= 0;
                 i = indexIn(chunk, m_needle, m_pair, i + 1))
                going = take({{base + i, m}, {}});
            if (chunk.size() >= m - 1) {
                seam.resize(0);
                seam.append(chunk.last(m - 1));
            } else {
                // Drops what the search above appended, then adds the whole short chunk, so that a
                // match over three or more leaves is still put together.
                seam.resize(carried);
                seam.append(chunk);
                seam = seam.right(m - 1);
            }
            carried = seam.size();
            base += chunk.size();
        });
    }
}

// Looks in the unfolded text for units that could be the anchor, then folds and compares only
// around those places; a block with too many of them, or a needle without an anchor, is folded
// whole.
void TextSearch::scanFolded(const TextTree &text, qsizetype from, qsizetype startBefore,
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
            // The next block reports it.
            if (position >= end)
                break;
            // The length is measured in the text, so it can be more than the needle's when pairs
            // were joined.
            if (!take({{position, window.textAt(i + m) - position}, {}}))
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
        const qsizetype end = std::min(start + blockUnits, startBefore);
        // Reads on past the block, so that a match starting on its last unit is folded whole.
        const qsizetype to = std::min(text.length(), start + blockUnits + overlap);
        // Where the text holds a unit that folds to the needle's anchor: few
        // places are folded around each, many the whole block.
        candidates.clear();
        if (m_anchor.count > 0) {
            // The needle's p units before the anchor take at least one unit of text each, so no
            // match of this block has its anchor earlier.
            qsizetype base = start + p;
            text.chunks(base, std::max(qsizetype(0), to - base), [&](QStringView chunk) {
                // Once past the limit the rest need not be gathered, as the block is folded whole
                // anyway.
                if (candidates.size() <= std::size_t(denseCandidates))
                    m_anchor.findIn(chunk, base, candidates);
                base += chunk.size();
            });
        }
        if (m_anchor.count == 0 || candidates.size() > std::size_t(denseCandidates)) {
            window.fill(text, m_fold, foldStart(start), to);
            if (!takeFrom(start, end, -1))
                return;
            continue;
        }
        for (const qsizetype at : candidates) {
            // The match's units from the anchor on take two places at most
            // each, and a sound mark may follow the last.
            window.fill(text, m_fold, foldStart(std::max(start, at - 2 * p)),
                        std::min(text.length(), at + 2 * (m - p) + 1));
            if (!takeFrom(start, end, at))
                return;
        }
    }
}

// Matches in a folded window and turns the results back into text positions. The outer loop sets
// up a window at `offset`; the inner one takes matches from it until it is used up or must grow.
void TextSearch::scanRegularExpression(const TextTree &text, qsizetype from, qsizetype startBefore,
                                       const Take &take) const
{
    qsizetype width = blockUnits;
    qsizetype offset = from; // no match starts in [from, offset)
    FoldedWindow window;
    // The text's end is let in, as an empty match can stand there.
    while (offset < startBefore && offset <= text.length()) {
        qsizetype start = std::max(qsizetype(0), offset - contextUnits);
        // Neither end of the window may part a kana from its sound mark, or the two would fold
        // differently than in the middle of one.
        if (start > 0 && m_fold.joins(text.at(start - 1).unicode(), text.at(start).unicode()))
            --start;
        qsizetype end = std::min(text.length(), offset + width);
        if (end < text.length() && m_fold.joins(text.at(end - 1).unicode(), text.at(end).unicode()))
            ++end;
        window.fill(text, m_fold, start, end);
        const bool whole = end == text.length();
        // Hard partial matching: a match that might go on past the window
        // reports itself as partial, and the window grows.
        const QRegularExpression::MatchType type =
            whole ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch;
        qsizetype at = window.foldedAt(offset);
        for (;;) {
            const QRegularExpressionMatch found = m_expression.match(
                window.view(), at, type, QRegularExpression::DontCheckSubjectStringMatchOption);
            if (found.hasPartialMatch()) {
                // `offset` is already past the matches taken, so the larger window goes on from
                // there and repeats none. It grows until the match is decided or the window
                // reaches the text's end, where partial matching is off.
                width *= 2;
                break;
            }
            if (!found.hasMatch()) {
                if (whole)
                    return;
                // Not even a partial match starts in this window, so the next begins where it
                // ends.
                offset = end;
                break;
            }
            Found match;
            // Group 0 is the whole match. One that took no part is kept as -1, so that later
            // groups keep their numbers; those after the last captured are left out.
            for (int group = 0; group <= found.lastCapturedIndex(); ++group) {
                if (found.capturedStart(group) < 0)
                    match.groups.emplace_back(-1, -1);
                else
                    match.groups.emplace_back(window.textAt(found.capturedStart(group)),
                                              window.textAt(found.capturedEnd(group)));
            }
            match.match = {match.groups[0].first, match.groups[0].second - match.groups[0].first};
            if (!take(match))
                return;
            // An empty match moves on by one, so that the next can be found,
            // and past the LF of a CR LF.
            at = found.capturedEnd();
            if (found.capturedLength() == 0) {
                ++at;
                const QStringView units = window.view();
                if (at < units.size() && units[at - 1] == QChar(cr) && units[at] == QChar(lf))
                    ++at;
            }
            // Only an empty match at the window's end steps past it.
            if (at > window.view().size()) {
                if (whole)
                    return;
                offset = end + 1;
                break;
            }
            // Kept up with the matches, for the case that the next one is partial and the window
            // is filled anew.
            offset = window.textAt(at);
        }
    }
}

std::optional<TextMatch> TextSearch::first(const TextTree &text, qsizetype from,
                                           qsizetype startBefore) const
{
    std::optional<TextMatch> found;
    scan(text, from, startBefore, [&found](const Found &match) {
        found = match.match;
        return false;
    });
    return found;
}

// Matches come in order of their starts, so the last one kept in a block is the result.
std::optional<TextMatch> TextSearch::last(const TextTree &text, qsizetype endBy) const
{
    // Blocks back from `endBy`, each searched forward, until one holds a match.
    qsizetype startBefore = endBy + 1;
    for (qsizetype span = blockUnits;; span *= 2) {
        // With endBy 200000 the scans cover [134465, 200001), then [3393, 134465), then [0, 3393):
        // no start is looked at twice, and the doubling keeps the rounds few.
        const qsizetype from = std::max(qsizetype(0), startBefore - span);
        std::optional<TextMatch> found;
        scan(text, from, startBefore, [&](const Found &match) {
            // One that ends too late is skipped without ending the scan, as a later start may
            // still end in time.
            if (match.match.end() <= endBy)
                found = match.match;
            return true;
        });
        if (found || from == 0)
            return found;
        startBefore = from;
    }
}

// Searches from the selection first, then the whole text from the other end, so a sole match that
// is already selected comes back as FoundAfterWrap.
TextSearch::Result TextSearch::find(const TextTree &text, qsizetype selStart, qsizetype selLength,
                                    Direction direction) const
{
    if (!m_valid)
        return {Outcome::InvalidPattern, {}};
    const TextMatch caret{selStart, 0};
    const bool atCaret = selLength == 0;
    std::optional<TextMatch> found;
    if (direction == Direction::Forward) {
        found = first(text, selStart + selLength, text.length() + 1);
        // Only an empty match right at the caret is passed over; one with a length that starts
        // there is a result.
        if (found && atCaret && *found == caret)
            found = first(text, selStart + 1, text.length() + 1);
    } else {
        found = last(text, selStart);
        if (found && atCaret && *found == caret)
            found = selStart > 0 ? last(text, selStart - 1) : std::nullopt;
    }
    if (found)
        return {Outcome::Found, *found};
    // The whole text again, not just the part skipped, as a match may lie across the selection.
    found = direction == Direction::Forward ? first(text, 0, text.length() + 1)
                                            : last(text, text.length());
    if (found)
        return {Outcome::FoundAfterWrap, *found};
    return {Outcome::NotFound, {}};
}

// Groups are text positions, so what goes in for \1 is the text as it stands, with its own case
// and width, not the folded form.
QString TextSearch::expanded(const TextTree &text, const Found &found,
                             const QString &replacement) const
{
    if (!m_options.regularExpression)
        return replacement;
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        // A backslash at the very end has nothing to escape and stays.
        if (c != u'\\' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const QChar next = replacement[++i];
        // A digit beyond the groups, or a group that took no part, puts in nothing.
        if (next.isDigit() && next.digitValue() < int(found.groups.size())) {
            const auto [start, end] = found.groups[std::size_t(next.digitValue())];
            if (start >= 0)
                out += text.mid(start, end - start);
        } else if (next == u'n') {
            out += QStringLiteral("\r\n");
        } else if (next == u't') {
            out += u'\t';
        } else if (!next.isDigit()) {
            out += next;
        }
    }
    return out;
}

// A TextMatch holds no groups, so the match is looked for again at its place. A regular expression
// that met only the LF of a CR LF is still found from the CR, as scan() widens it before the
// comparison. If nothing equals `match`, the replacement is returned unexpanded.
QString TextSearch::replacementFor(const TextTree &text, const TextMatch &match,
                                   const QString &replacement) const
{
    QString out = replacement;
    scan(text, match.position, match.position + 1, [&](const Found &found) {
        if (found.match != match)
            return true;
        out = expanded(text, found, replacement);
        return false;
    });
    return out;
}

// Gives back one edit from the first match's start to the last one's end, with the text between
// the matches copied over.
TextSearch::ReplaceAll TextSearch::replaceAll(const TextTree &text,
                                              const QString &replacement) const
{
    // First where the matches are, none overlapping the one before, and a
    // regular expression's replacements one after another in one string.
    std::vector<TextMatch> matches;
    std::vector<qsizetype> replacementEnds;
    QString replacements;
    qsizetype removed = 0;
    scan(text, 0, text.length() + 1, [&](const Found &found) {
        // Of "aa" in "aaaa", found at 0, 1 and 2, those at 0 and 2 stay. It also drops a second
        // match widened to the same CR LF.
        if (!matches.empty() && found.match.position < matches.back().end())
            return true;
        matches.push_back(found.match);
        removed += found.match.length;
        if (m_options.regularExpression) {
            replacements += expanded(text, found, replacement);
            replacementEnds.push_back(replacements.size());
        }
        return true;
    });
    ReplaceAll edit;
    edit.count = qsizetype(matches.size());
    if (matches.empty())
        return edit;
    edit.position = matches.front().position;
    edit.removed = matches.back().end() - edit.position;
    const qsizetype inserted =
        m_options.regularExpression ? replacements.size() : edit.count * replacement.size();
    // The units kept between matches plus those put in. Two matches of two units at 2 and 7 with
    // three units for each: 7 - 4 + 6 = 9.
    edit.text.reserve(edit.removed - removed + inserted);
    // Then the new text in one walk over the leaves.
    std::size_t next = 0;
    const auto replacementOf = [&](std::size_t index) {
        if (!m_options.regularExpression)
            return QStringView(replacement);
        // A replacement starts where the one before it ends in the joined string.
        const qsizetype from = index == 0 ? 0 : replacementEnds[index - 1];
        return QStringView(replacements).sliced(from, replacementEnds[index] - from);
    };
    qsizetype chunkStart = edit.position;
    text.chunks(edit.position, edit.removed, [&](QStringView chunk) {
        const qsizetype chunkEnd = chunkStart + chunk.size();
        qsizetype at = chunkStart;
        while (at < chunkEnd) {
            if (next < matches.size() && matches[next].position <= at) {
                // A match begun in an earlier chunk has its position before `at`, and its
                // replacement is already written.
                if (matches[next].position == at)
                    edit.text += replacementOf(next);
                // The matched units are left out, maybe into the next chunk.
                at = std::min(matches[next].end(), chunkEnd);
                // A match that goes on past the chunk stays the current one. An empty match moves
                // `next` and not `at`, so the loop still gets on.
                if (matches[next].end() <= chunkEnd)
                    ++next;
            } else {
                const qsizetype upTo =
                    next < matches.size() ? std::min(matches[next].position, chunkEnd) : chunkEnd;
                edit.text += chunk.sliced(at - chunkStart, upTo - at);
                at = upTo;
            }
        }
        chunkStart = chunkEnd;
    });
    // Empty matches at the very end.
    for (; next < matches.size(); ++next)
        edit.text += replacementOf(next);
    return edit;
}
