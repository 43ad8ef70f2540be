#include "text/textsearch.h"

#include <algorithm>

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

// The text is read this many units at a time.
constexpr qsizetype blockUnits = 65536;
// Units before a regular expression's start, for its look-behinds and \b.
constexpr qsizetype contextUnits = 1024;

bool insideCrLf(const TextTree &text, qsizetype position)
{
    return position > 0 && position < text.length() && text.at(position - 1) == QChar(cr) &&
           text.at(position) == QChar(lf);
}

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
    bool escaped = false;
    for (const QChar c : pattern) {
        const char16_t folded = fold.unit(c.unicode());
        if (!escaped && folded != c.unicode() && folded < 0x80)
            out += QStringLiteral("\\x{%1}").arg(int(folded), 0, 16);
        else
            out += escaped ? c : QChar(folded);
        escaped = !escaped && c == u'\\';
    }
    return out;
}

// The folded units of [from, to) of the text, and where they came from.
struct FoldedWindow {
    std::vector<char16_t> units;
    std::vector<qsizetype> pairs; // indexes of units made of two
    qsizetype start = 0;

    void fill(const TextTree &text, const TextFold &fold, qsizetype from, qsizetype to)
    {
        units.clear();
        pairs.clear();
        start = from;
        char16_t previous = 0;
        text.chunks(from, to - from,
                    [&](QStringView chunk) { fold.append(chunk, previous, units, pairs); });
    }
    QStringView view() const
    {
        return QStringView(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
    }
    // The text position where folded unit `index` starts (or the end, past the last).
    qsizetype textAt(qsizetype index) const
    {
        const auto before = std::lower_bound(pairs.begin(), pairs.end(), index);
        return start + index + qsizetype(before - pairs.begin());
    }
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

TextSearch::TextSearch(const QString &pattern, const FindOptions &options)
    : m_options(options),
      m_fold(!options.matchCase && !options.regularExpression, !options.matchWidth)
{
    if (pattern.isEmpty())
        return;
    if (!options.regularExpression) {
        m_needle = m_fold.folds() ? m_fold.folded(pattern) : pattern;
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

void TextSearch::scan(const TextTree &text, qsizetype from, qsizetype startBefore,
                      const Take &take) const
{
    if (!m_valid)
        return;
    // Found as the pattern meets it, widened past a CR LF it cuts.
    const Take widening = [&](const Found &found) {
        Found whole{widened(text, found.match.position, found.match.end()), found.groups};
        if (whole.match.position >= startBefore)
            return false;
        return take(whole);
    };
    const qsizetype before = std::min(startBefore + 1, text.length() + 1);
    if (m_options.regularExpression)
        scanRegularExpression(text, from, before, widening);
    else if (m_fold.folds())
        scanFolded(text, from, before, widening);
    else
        scanExact(text, from, before, widening);
}

void TextSearch::scanExact(const TextTree &text, qsizetype from, qsizetype startBefore,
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
    for (qsizetype block = from; going && block < end; block += blockUnits) {
        text.chunks(block, std::min(blockUnits, end - block), [&](QStringView chunk) {
            if (!going)
                return;
            if (carried > 0) {
                seam.resize(carried);
                seam.append(chunk.first(std::min(m - 1, chunk.size())));
                for (qsizetype i = seam.indexOf(m_needle); going && i >= 0 && i < carried;
                     i = seam.indexOf(m_needle, i + 1))
                    going = take({{base - carried + i, m}, {}});
            }
            for (qsizetype i = chunk.indexOf(m_needle); going && i >= 0;
                 i = chunk.indexOf(m_needle, i + 1))
                going = take({{base + i, m}, {}});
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
}

void TextSearch::scanFolded(const TextTree &text, qsizetype from, qsizetype startBefore,
                            const Take &take) const
{
    const qsizetype m = m_needle.size();
    // A folded unit stands for two units at most.
    const qsizetype overlap = 2 * m + 2;
    FoldedWindow window;
    for (qsizetype start = from; start < startBefore && start < text.length();
         start += blockUnits) {
        // Never from a sound mark: its kana before it makes one unit with it.
        const qsizetype foldFrom =
            start > 0 && m_fold.joins(text.at(start - 1).unicode(), text.at(start).unicode())
                ? start - 1
                : start;
        const qsizetype to = std::min(text.length(), start + blockUnits + overlap);
        window.fill(text, m_fold, foldFrom, to);
        const QStringView units = window.view();
        for (qsizetype i = units.indexOf(m_needle); i >= 0; i = units.indexOf(m_needle, i + 1)) {
            const qsizetype position = window.textAt(i);
            if (position < start)
                continue;
            if (position >= start + blockUnits || position >= startBefore)
                break;
            if (!take({{position, window.textAt(i + m) - position}, {}}))
                return;
        }
    }
}

void TextSearch::scanRegularExpression(const TextTree &text, qsizetype from, qsizetype startBefore,
                                       const Take &take) const
{
    qsizetype width = blockUnits;
    qsizetype offset = from; // no match starts in [from, offset)
    FoldedWindow window;
    while (offset < startBefore && offset <= text.length()) {
        qsizetype start = std::max(qsizetype(0), offset - contextUnits);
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
            const QRegularExpressionMatch found = m_expression.match(window.view(), at, type);
            if (found.hasPartialMatch()) {
                width *= 2;
                break;
            }
            if (!found.hasMatch()) {
                if (whole)
                    return;
                offset = end;
                break;
            }
            Found match;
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
            if (at > window.view().size()) {
                if (whole)
                    return;
                offset = end + 1;
                break;
            }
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

std::optional<TextMatch> TextSearch::last(const TextTree &text, qsizetype endBy) const
{
    // Blocks back from `endBy`, each searched forward, until one holds a match.
    qsizetype startBefore = endBy + 1;
    for (qsizetype span = blockUnits;; span *= 2) {
        const qsizetype from = std::max(qsizetype(0), startBefore - span);
        std::optional<TextMatch> found;
        scan(text, from, startBefore, [&](const Found &match) {
            if (match.match.end() <= endBy)
                found = match.match;
            return true;
        });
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
    std::optional<TextMatch> found;
    if (direction == Direction::Forward) {
        found = first(text, selStart + selLength, text.length() + 1);
        if (found && atCaret && *found == caret)
            found = first(text, selStart + 1, text.length() + 1);
    } else {
        found = last(text, selStart);
        if (found && atCaret && *found == caret)
            found = selStart > 0 ? last(text, selStart - 1) : std::nullopt;
    }
    if (found)
        return {Outcome::Found, *found};
    found = direction == Direction::Forward ? first(text, 0, text.length() + 1)
                                            : last(text, text.length());
    if (found)
        return {Outcome::FoundAfterWrap, *found};
    return {Outcome::NotFound, {}};
}

QString TextSearch::expanded(const TextTree &text, const Found &found,
                             const QString &replacement) const
{
    if (!m_options.regularExpression)
        return replacement;
    QString out;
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

TextSearch::ReplaceAll TextSearch::replaceAll(const TextTree &text,
                                              const QString &replacement) const
{
    ReplaceAll edit;
    // The new text between the first match and the end of the last, in one pass.
    qsizetype copied = -1; // the text is copied up to here
    const auto copyUpTo = [&](qsizetype position) {
        text.chunks(copied, position - copied, [&](QStringView chunk) { edit.text += chunk; });
        copied = position;
    };
    scan(text, 0, text.length() + 1, [&](const Found &found) {
        if (copied < 0) {
            edit.position = found.match.position;
            copied = edit.position;
            edit.text.reserve(text.length() - edit.position);
        } else if (found.match.position < copied) {
            return true;
        }
        copyUpTo(found.match.position);
        edit.text += expanded(text, found, replacement);
        copied = found.match.end();
        ++edit.count;
        return true;
    });
    if (edit.count > 0)
        edit.removed = copied - edit.position;
    return edit;
}
