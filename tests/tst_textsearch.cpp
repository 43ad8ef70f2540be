/*
 * Checks TextSearch with QtTest, calling it directly on TextTree values and, for undo, through a
 * TextDocument. Table-driven tests build a pattern and its flags into one search, run find, first,
 * last or replaceAll, and compare outcomes, positions and texts counted in UTF-16 units. Two
 * randomized tests work out the expected matches independently, from QString's search and from the
 * text folded as a whole. Later tests use large texts to reach block borders, window growth, the
 * limits at which a search gives up, and stopping from another thread. Replace All hands back one
 * edit, which the tests apply themselves before comparing the text.
 */
#include "text/textdocument.h"
#include "text/textsearch.h"

#include <QRandomGenerator>
#include <QTest>

#include <thread>

// The search on its own, over trees of tiny leaves as well as of the usual
// ones, so that matches lie across every kind of seam.
namespace
{
using Direction = TextSearch::Direction;
using Outcome = TextSearch::Outcome;

// "c": match case, "w": match width, "r": regular expression.
FindOptions options(const QString &flags)
{
    // The three values fill FindOptions by position, so this order has to follow the order of its
    // members. A letter that is absent gives false: an empty string is a literal search that
    // ignores both case and width.
    return {flags.contains(u'c'), flags.contains(u'w'), flags.contains(u'r')};
}

// With leaves of 4 and 5 units the seams fall at different offsets, so a pair such as CR LF or a
// kana and its mark that stays inside a leaf of one tree can be split in the other. The default
// size covers the usual tree.
const qsizetype leafSizes[] = {4, 5, TextTree::defaultLeafUnits};

// Lines of 28 "a" and a "c", then a "b": "(a|aa)*b" tries every way of
// splitting each run of "a" before it fails there.
QString runsOfA()
{
    // Each line is 31 units, so the text has 3000 * 31 + 1 = 93001. A run of 28 "a" splits into
    // ones and twos in 514229 ways, and the "c" after it makes each of them fail. Only the last
    // unit can match, with the group taken zero times, so the whole text has to be worked through
    // first.
    return (QString(28, u'a') + QStringLiteral("c\r\n")).repeated(3000) + u'b';
}

// `items` joined by CR LF, and the same with each replaced by `replacement`.
QString joined(const QStringList &items)
{
    // The break stands only between items, not after the last. The item after one that starts at
    // `at` therefore starts at at + size + 2, which longMatchesAreFoundWhole relies on.
    return items.join(QStringLiteral("\r\n"));
}
// The result is length + 7 units long: paragraph(1) is the 8 units of "<p>a</p>". The body holds
// no "<", so "[^<]*" can take all of it and stops at the closing tag.
QString paragraph(qsizetype length)
{
    return QStringLiteral("<p>") + QString(length, u'a') + QStringLiteral("</p>");
}
// Each word brings its own space, the last one too, so the length is 5 * words + 9 units; 20000
// words give 100009. Every word and its space is one more turn of the group in "(\w+\s?)*", which
// is what drives the expression deep.
QString item(int words)
{
    return QStringLiteral("<li>") + QStringLiteral("word ").repeated(words) +
           QStringLiteral("</li>");
}
// Odd indexes get the long item and even ones a fixed item of 16 units. items(200, 20000) thus
// alternates 100 short and 100 long matches, and a search has to cope with a long one right after
// a short one and the reverse.
QStringList items(int count, int everyOtherWords)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << (i % 2 ? item(everyOtherWords) : QStringLiteral("<li>one two</li>"));
    return list;
}
} // namespace

// QtTest keeps table cells by meta-type, so both enums are declared to it before addColumn and
// QFETCH use them. The macro specializes a Qt template and has to stand at global scope, outside
// the unnamed namespace above.
Q_DECLARE_METATYPE(TextSearch::Direction)
Q_DECLARE_METATYPE(TextSearch::Outcome)

class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void literalAgreesWithIndexOf_data();
    void literalAgreesWithIndexOf();
    void foldedAgreesWithTheFoldedText_data();
    void foldedAgreesWithTheFoldedText();
    void matchAcrossBlocks();
    void replaceAll_data();
    void replaceAll();
    void replaceAllIsOneUndoStep();
    void replacementOfOneMatch_data();
    void replacementOfOneMatch();
    void emptyMatchesOverManyWindows_data();
    void emptyMatchesOverManyWindows();
    void longMatchesAreFoundWhole_data();
    void longMatchesAreFoundWhole();
    void searchPastTheLimitsGivesUp_data();
    void searchPastTheLimitsGivesUp();
    void stopEndsASearchThatRuns();
};

// Each row gives the text, pattern, flags, selection, direction and then the expected outcome,
// position and length. Position and length count units of the text as written, not of its folded
// form. Where nothing is found or the pattern is invalid they are 0 and 0 merely to fill the
// columns, since find() does not compare them.
void TestTextSearch::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    const auto F = Direction::Forward;
    const auto B = Direction::Backward;
    const auto found = Outcome::Found;
    const auto wrapped = Outcome::FoundAfterWrap;
    const auto none = Outcome::NotFound;

    // Case.
    QTest::newRow("case ignored") << "xx ABC abc"
                                  << "abc"
                                  << "" << 0 << 0 << F << found << 3 << 3;
    QTest::newRow("case matched") << "xx ABC abc"
                                  << "abc"
                                  << "c" << 0 << 0 << F << found << 7 << 3;
    QTest::newRow("case ignored, Greek") << "ΑΒΓ"
                                         << "αβγ"
                                         << "" << 0 << 0 << F << found << 0 << 3;
    // Width.
    QTest::newRow("full-width ＡＢＣ for ABC") << "xＡＢＣ ABC"
                                               << "ABC"
                                               << "c" << 0 << 0 << F << found << 1 << 3;
    // Without "w" the full-width letters at 1 would match first, as in the row before. With it
    // they are passed over and the plain "ABC" at 5 is the first match.
    QTest::newRow("width matched") << "xＡＢＣ ABC"
                                   << "ABC"
                                   << "cw" << 0 << 0 << F << found << 5 << 3;
    QTest::newRow("full-width lower case for ABC") << "ａｂｃ"
                                                   << "ABC"
                                                   << "" << 0 << 0 << F << found << 0 << 3;
    QTest::newRow("ideographic space") << "a\u3000b"
                                       << "a b"
                                       << "" << 0 << 0 << F << found << 0 << 3;
    // The pattern has four units but folds to three, because ﾋ and its mark ﾟ become one ピ. The
    // match is as long as what the text holds, 3 units, not as long as the pattern.
    QTest::newRow("ｺﾋﾟｰ finds コピー") << "ここにコピー"
                                       << "ｺﾋﾟｰ"
                                       << "" << 0 << 0 << F << found << 3 << 3;
    // The same pair the other way round: three pattern units match four text units, so the length
    // is 4. Taking the length from the pattern would leave the last unit out of the selection.
    QTest::newRow("コピー finds ｺﾋﾟｰ") << "ｺﾋﾟｰ!"
                                       << "コピー"
                                       << "" << 0 << 0 << F << found << 0 << 4;
    QTest::newRow("ｶﾞ finds ガ") << "aガb"
                                 << "ｶﾞ"
                                 << "" << 0 << 0 << F << found << 1 << 1;
    QTest::newRow("ガ finds ｶﾞ, two units") << "aｶﾞb"
                                            << "ガ"
                                            << "" << 0 << 0 << F << found << 1 << 2;
    QTest::newRow("ﾊﾟ finds パ") << "パ"
                                 << "ﾊﾟ"
                                 << "" << 0 << 0 << F << found << 0 << 1;
    QTest::newRow("ｳﾞ finds ヴ") << "ヴ"
                                 << "ｳﾞ"
                                 << "" << 0 << 0 << F << found << 0 << 1;
    // A half-width kana and its mark fold into one unit, ガ, so neither half can be matched by
    // itself. The next row holds the same for the mark. A match here would select or replace half
    // of a character.
    QTest::newRow("カ is not the start of ｶﾞ") << "ｶﾞ"
                                               << "カ"
                                               << "" << 0 << 0 << F << none << 0 << 0;
    QTest::newRow("a mark alone is not part of ｶﾞ") << "ｶﾞ"
                                                    << "ﾞ"
                                                    << "" << 0 << 0 << F << none << 0 << 0;
    // ｱ has no voiced form, so the mark after it stays a unit of its own and folds to the
    // full-width mark. Two units match two units, and the length stays 2.
    QTest::newRow("a mark that joins nothing") << "ｱﾞ"
                                               << "ア゛"
                                               << "" << 0 << 0 << F << found << 0 << 2;
    QTest::newRow("width matched: ｶﾞ is not ガ") << "ガ"
                                                 << "ｶﾞ"
                                                 << "w" << 0 << 0 << F << none << 0 << 0;
    QTest::newRow("width matched: ｺﾋﾟｰ itself") << "コピー ｺﾋﾟｰ"
                                                << "ｺﾋﾟｰ"
                                                << "w" << 0 << 0 << F << found << 4 << 4;
    // Where a search starts, and wrapping.
    QTest::newRow("after the selection") << "aaaa"
                                         << "aa"
                                         << "" << 0 << 2 << F << found << 2 << 2;
    QTest::newRow("from the caret") << "ab ab"
                                    << "ab"
                                    << "" << 1 << 0 << F << found << 3 << 2;
    QTest::newRow("wraps at the end") << "ab ab"
                                      << "ab"
                                      << "" << 3 << 2 << F << wrapped << 0 << 2;
    // When the selection is itself the only match, the search goes round and returns that same
    // match at 1, reported as wrapped and not as missing.
    QTest::newRow("the only match again") << "xabx"
                                          << "ab"
                                          << "" << 1 << 2 << F << wrapped << 1 << 2;
    // Backwards, a match has to end at or before the start of the selection. From 6 that is the
    // "ab" over 3 to 5; the selected one is not found again.
    QTest::newRow("backwards") << "ab ab ab"
                               << "ab"
                               << "" << 6 << 2 << B << found << 3 << 2;
    // The match ends exactly at the caret, 3 + 2 = 5, and counts as lying before it.
    QTest::newRow("backwards from the caret") << "ab ab ab"
                                              << "ab"
                                              << "" << 5 << 0 << B << found << 3 << 2;
    QTest::newRow("backwards, overlapping") << "aaaa"
                                            << "aa"
                                            << "" << 4 << 0 << B << found << 2 << 2;
    QTest::newRow("backwards wraps at the start") << "ab ab ab"
                                                  << "ab"
                                                  << "" << 0 << 2 << B << wrapped << 6 << 2;
    QTest::newRow("not found") << "abc"
                               << "x"
                               << "" << 1 << 0 << F << none << 0 << 0;
    QTest::newRow("not found backwards") << "abc"
                                         << "x"
                                         << "" << 1 << 0 << B << none << 0 << 0;
    QTest::newRow("empty pattern") << "abc"
                                   << ""
                                   << "" << 0 << 0 << F << Outcome::InvalidPattern << 0 << 0;
    // Regular expressions.
    QTest::newRow("regex") << "a1 b22"
                           << "\\d+"
                           << "r" << 0 << 0 << F << found << 1 << 1;
    // The selection covers the "1" at 1, so the search starts at 2 and takes "22" whole, at 4 with
    // length 2.
    QTest::newRow("regex next") << "a1 b22"
                                << "\\d+"
                                << "r" << 1 << 1 << F << found << 4 << 2;
    QTest::newRow("regex backwards") << "a1 a2 a3"
                                     << "a\\d"
                                     << "r" << 8 << 0 << B << found << 6 << 2;
    QTest::newRow("regex backwards wraps") << "a1 a2 a3"
                                           << "a\\d"
                                           << "r" << 0 << 0 << B << wrapped << 6 << 2;
    QTest::newRow("regex case ignored") << "xAB"
                                        << "ab"
                                        << "r" << 0 << 0 << F << found << 1 << 2;
    QTest::newRow("regex case matched") << "xAB ab"
                                        << "ab"
                                        << "rc" << 0 << 0 << F << found << 4 << 2;
    QTest::newRow("regex width ignored") << "ＡＢ1"
                                         << "ab\\d"
                                         << "r" << 0 << 0 << F << found << 0 << 3;
    QTest::newRow("regex width matched") << "ＡＢ1"
                                         << "ab\\d"
                                         << "rw" << 0 << 0 << F << none << 0 << 0;
    // Folding the pattern's brackets to plain ones before compiling would turn them into a group,
    // which would match only the "x" at 1. They have to stand for the characters themselves, so
    // the match is all three units from 0.
    QTest::newRow("regex full-width bracket stays a literal")
        << "(x)"
        << "（x）"
        << "r" << 0 << 0 << F << found << 0 << 3;
    // The pattern's ｶﾞ has to become one ガ for the "+" to repeat the whole kana; otherwise it
    // would repeat only the mark.
    QTest::newRow("regex ｶﾞ finds ガ") << "xガ"
                                       << "ｶﾞ+"
                                       << "r" << 0 << 0 << F << found << 1 << 1;
    QTest::newRow("regex half-width kana pair") << "xｶﾞ"
                                                << "ガ+"
                                                << "r" << 0 << 0 << F << found << 1 << 2;
    QTest::newRow("regex $ before CR LF") << "ab\r\ncd"
                                          << "b$"
                                          << "r" << 0 << 0 << F << found << 1 << 1;
    QTest::newRow("regex ^ after CR LF") << "ab\r\ncd"
                                         << "^c"
                                         << "r" << 0 << 0 << F << found << 4 << 1;
    QTest::newRow("regex ^ after a lone LF") << "ab\ncd"
                                             << "^c"
                                             << "r" << 0 << 0 << F << found << 3 << 1;
    QTest::newRow("regex dot stops at CR") << "a\r\nb"
                                           << "a.b"
                                           << "r" << 0 << 0 << F << none << 0 << 0;
    QTest::newRow("regex dot stops at a lone CR") << "a\rb"
                                                  << "a.b"
                                                  << "r" << 0 << 0 << F << none << 0 << 0;
    // A CR LF counts as one line break in a regular expression: a lone \n or \r in the pattern
    // matches both units, so the length here is 2. The row for \r\n written out has to match the
    // same pair once, not ask for two breaks.
    QTest::newRow("regex \\n takes the whole CR LF") << "a\r\nb"
                                                     << "\\n"
                                                     << "r" << 0 << 0 << F << found << 1 << 2;
    QTest::newRow("regex \\r takes the whole CR LF") << "a\r\nb"
                                                     << "a\\r"
                                                     << "r" << 0 << 0 << F << found << 0 << 3;
    QTest::newRow("regex \\r\\n") << "a\r\nb"
                                  << "a\\r\\nb"
                                  << "r" << 0 << 0 << F << found << 0 << 4;
    QTest::newRow("regex \\R") << "a\r\nb"
                               << "\\R"
                               << "r" << 0 << 0 << F << found << 1 << 2;
    // "^" also matches at 0, where the caret is. Returning that empty match would leave the caret
    // in place and each further search would find it again, so the next one is wanted, after the
    // CR LF at 4 and with length 0.
    QTest::newRow("regex empty match at the caret is passed over")
        << "ab\r\ncd"
        << "^"
        << "r" << 0 << 0 << F << found << 4 << 0;
    // The "c" at 3 is not part of the match, but the expression has to see it. Text before a
    // possible match must therefore be within reach; the "b" at 1 is refused because an "a"
    // precedes it.
    QTest::newRow("regex look-behind") << "ab cb"
                                       << "(?<=c)b"
                                       << "r" << 0 << 0 << F << found << 4 << 1;
    QTest::newRow("regex invalid") << "abc"
                                   << "("
                                   << "r" << 0 << 0 << F << Outcome::InvalidPattern << 0 << 0;
}

void TestTextSearch::find()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(Direction, direction);
    QFETCH(Outcome, outcome);
    QFETCH(int, position);
    QFETCH(int, length);
    const TextSearch search(pattern, options(flags));
    // One compiled search runs over all the trees, and the same result is expected from each: how
    // the text is cut into leaves must not show.
    for (const qsizetype leaf : leafSizes) {
        const TextSearch::Result result =
            search.find(TextTree(text, leaf), selStart, selLength, direction);
        QCOMPARE(result.outcome, outcome);
        // The match is compared only when there is one, so a row with another outcome makes no
        // claim about what result.match then holds.
        if (outcome == Outcome::Found || outcome == Outcome::FoundAfterWrap)
            QCOMPARE(result.match, (TextMatch{position, length}));
    }
}

void TestTextSearch::literalAgreesWithIndexOf_data()
{
    QTest::addColumn<QString>("flags");
    QTest::newRow("exact") << "cw";
    QTest::newRow("case ignored") << "w";
}

// Random texts and patterns over a few letters: every first match from every
// place, and every last one, as QString's own search finds them.
void TestTextSearch::literalAgreesWithIndexOf()
{
    QFETCH(QString, flags);
    const Qt::CaseSensitivity cs = flags.contains(u'c') ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The seed is fixed, so each run draws the same texts and a failure can be repeated. Texts
    // have 0 to 59 units and patterns 1 to 4, so empty texts and patterns longer than the text
    // come up as well.
    QRandomGenerator random(23);
    const QString letters = QStringLiteral("aAbB");
    for (int round = 0; round < 200; ++round) {
        QString text;
        for (int i = random.bounded(60); i > 0; --i)
            text += letters[random.bounded(4)];
        QString pattern;
        for (int i = 1 + random.bounded(4); i > 0; --i)
            pattern += letters[random.bounded(4)];
        const TextSearch search(pattern, options(flags));
        const TextTree tree(text, 4 + random.bounded(4));
        for (qsizetype from = 0; from <= text.size(); ++from) {
            const qsizetype expected = text.indexOf(pattern, from, cs);
            // The last argument bounds where a match may start and is itself excluded, so size + 1
            // admits every start up to the end of the text. The bound does not cut off the match:
            // replacementOfOneMatch passes position + 1 and still gets one of several units.
            const std::optional<TextMatch> found = search.first(tree, from, text.size() + 1);
            QCOMPARE(found ? found->position : -1, expected);
            // last() wants the match to end by `from`, while lastIndexOf takes the latest start,
            // so the pattern's length comes off. With from = 1 and a pattern of 2 units this is
            // -1, which lastIndexOf would read as counting from the end of the text; hence the
            // check for a negative value below.
            const qsizetype lastStart = from - pattern.size();
            const qsizetype expectedLast =
                lastStart < 0 ? -1 : text.lastIndexOf(pattern, lastStart, cs);
            const std::optional<TextMatch> lastFound = search.last(tree, from);
            QCOMPARE(lastFound ? lastFound->position : -1, expectedLast);
        }
    }
}

void TestTextSearch::foldedAgreesWithTheFoldedText_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("rounds");
    QTest::newRow("width, short texts") << "c" << 60 << 300;
    QTest::newRow("case and width, short texts") << "" << 60 << 300;
    // So many places hold the pattern's units that whole blocks are folded.
    QTest::newRow("case and width, long texts") << "" << 150000 << 3;
}

// Random texts of kana, their sound marks and letters in both widths: the
// matches are where the whole text, folded at once, holds the pattern.
void TestTextSearch::foldedAgreesWithTheFoldedText()
{
    QFETCH(QString, flags);
    QFETCH(int, length);
    QFETCH(int, rounds);
    const FindOptions given = options(flags);
    // Width is always folded, as both flag strings in the table leave out "w". Case is folded only
    // when the search ignores it, so this fold and the search treat the text alike.
    const TextFold fold(!given.matchCase, true);
    QRandomGenerator random(32);
    // Units are drawn one at a time, so a mark may follow a kana it joins, one it does not, a
    // letter or nothing at all. A pattern may begin with a mark too, which must not match the
    // second half of a pair.
    const QString letters = QStringLiteral("aAａｶﾞガカﾊﾟ");
    for (int round = 0; round < rounds; ++round) {
        QString text;
        for (int i = random.bounded(length); i > 0; --i)
            text += letters[random.bounded(letters.size())];
        QString pattern;
        for (int i = 1 + random.bounded(3); i > 0; --i)
            pattern += letters[random.bounded(letters.size())];
        std::vector<char16_t> units;
        std::vector<qsizetype> pairs;
        char16_t previous = 0;
        fold.append(text, previous, units, pairs);
        // The view points into `units`, which must stay unchanged and alive as long as `folded` is
        // used.
        const QStringView folded(reinterpret_cast<const QChar *>(units.data()),
                                 qsizetype(units.size()));
        // Turns an index in the folded text into one in the text: each pair before the index took
        // one unit more. In "aｶﾞb", folded to "aガb" with a pair at 1, index 1 stays 1 and index 2
        // becomes 3. lower_bound leaves out a pair at the index itself, so a match that begins
        // with a pair starts at its first unit.
        const auto textAt = [&pairs](qsizetype index) {
            return index +
                   qsizetype(std::lower_bound(pairs.begin(), pairs.end(), index) - pairs.begin());
        };
        const QString needle = fold.folded(pattern);
        const TextSearch search(pattern, given);
        const TextTree tree(text, 4 + random.bounded(4));
        // A long text is tried from every 997th place only, at most 151 searches a round; short
        // texts are tried from every place.
        const int step = length > 1000 ? 997 : 1;
        qsizetype expected = folded.indexOf(needle);
        for (qsizetype from = 0; from <= text.size(); from += step) {
            // `from` only grows, so the expected match moves along with it and is not looked up
            // anew. Stepping by one keeps overlapping matches. A start between a kana and its mark
            // lies past the start of that pair, so the pair is passed over.
            while (expected >= 0 && textAt(expected) < from)
                expected = folded.indexOf(needle, expected + 1);
            const std::optional<TextMatch> found = search.first(tree, from, text.size() + 1);
            // The length is the difference of two mapped ends, so it includes the extra unit of
            // each pair inside the match: ガ found in "aｶﾞb" is 3 - 1 = 2 units long.
            const TextMatch wanted =
                expected < 0 ? TextMatch{-1, 0}
                             : TextMatch{textAt(expected),
                                         textAt(expected + needle.size()) - textAt(expected)};
            QCOMPARE(found.value_or(TextMatch{-1, 0}), wanted);
        }
    }
}

// The text is read in blocks: matches that lie across one, found either way.
void TestTextSearch::matchAcrossBlocks()
{
    QString text(200000, u'x');
    // The six units fill 65533 to 65538, so the second ｶ is at 65535 and its mark at 65536: the
    // border parts a pair that has to fold as one.
    const qsizetype at = 65536 - 3;
    text.replace(at, 6, QStringLiteral("ｶﾞｶﾞ12"));
    // Here the CR is the last unit before 131072 and the LF the first one after it, so the line
    // break itself is split. Both replacements put in as many units as they take out, and the text
    // stays 200000 long.
    text.replace(131072 - 1, 4, QStringLiteral("\r\nyz"));
    const TextTree tree(text);
    const struct {
        const char16_t *pattern;
        const char *flags;
        TextMatch match;
    } cases[] = {
        {u"xｶﾞｶﾞ12x", "cw", {at - 1, 8}},
        {u"ガガ12", "", {at, 6}},
        {u"ｶﾞｶﾞ12", "rw", {at, 6}},
        {u"ガ+\\d+", "r", {at, 6}},
        {u"x\\Ryz", "r", {131072 - 2, 5}},
        {u"x\\r\\nyz", "r", {131072 - 2, 5}},
        {u"x{1000}ｶﾞ", "rw", {at - 1000, 1002}},
    };
    // Both directions must give the same match. For "ガ+\d+" a shorter match also starts one kana
    // later, at + 2, but the backward search is held to the whole run from `at`. The case with
    // x{1000} needs a thousand units from before the border.
    for (const auto &c : cases) {
        const TextSearch search(QString::fromUtf16(c.pattern),
                                options(QString::fromLatin1(c.flags)));
        const TextMatch forward = search.find(tree, 0, 0, Direction::Forward).match;
        QVERIFY2(forward == c.match, qPrintable(QStringLiteral("%1: %2 %3")
                                                    .arg(QString::fromUtf16(c.pattern))
                                                    .arg(forward.position)
                                                    .arg(forward.length)));
        QCOMPARE(search.find(tree, text.size(), 0, Direction::Backward).match, c.match);
    }
}

void TestTextSearch::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");
    QTest::newRow("literal") << "ab ab ab"
                             << "ab"
                             << ""
                             << "x"
                             << "x x x" << 3;
    // Matches are taken from the left and each search goes on after the last: "aa" at 0 and at 2,
    // then a single "a" is left, giving "bba" and 2.
    QTest::newRow("no overlaps") << "aaaaa"
                                 << "aa"
                                 << ""
                                 << "b"
                                 << "bba" << 2;
    QTest::newRow("longer") << "a-a"
                            << "a"
                            << ""
                            << "<b>"
                            << "<b>-<b>" << 2;
    QTest::newRow("removed") << "a-a"
                             << "-"
                             << ""
                             << ""
                             << "aa" << 1;
    QTest::newRow("case ignored") << "Ab aB"
                                  << "ab"
                                  << ""
                                  << "c"
                                  << "c c" << 2;
    QTest::newRow("case matched") << "Ab ab"
                                  << "ab"
                                  << "c"
                                  << "c"
                                  << "Ab c" << 1;
    QTest::newRow("width ignored") << "ＡＢＣ ABC"
                                   << "abc"
                                   << ""
                                   << "x"
                                   << "x x" << 2;
    QTest::newRow("kana pairs") << "ｶﾞｶﾞ"
                                << "ガ"
                                << ""
                                << "き"
                                << "きき" << 2;
    QTest::newRow("none") << "abc"
                          << "x"
                          << ""
                          << "y"
                          << "abc" << 0;
    QTest::newRow("regex groups") << "a1 b2"
                                  << "(\\w)(\\d)"
                                  << "r"
                                  << "\\2\\1"
                                  << "1a 2b" << 2;
    // Without the C++ escapes the replacement reads [\0\\]: the whole match "1", then one
    // backslash, between brackets.
    QTest::newRow("regex whole match and backslash") << "a1"
                                                     << "\\d"
                                                     << "r"
                                                     << "[\\0\\\\]"
                                                     << "a[1\\]" << 1;
    QTest::newRow("regex line breaks") << "a\r\nb\r\nc"
                                       << "\\n"
                                       << "r"
                                       << ","
                                       << "a,b,c" << 2;
    QTest::newRow("regex line starts") << "a\r\nb"
                                       << "^"
                                       << "r"
                                       << "> "
                                       << "> a\r\n> b" << 2;
    QTest::newRow("regex line ends") << "a\r\nb"
                                     << "$"
                                     << "r"
                                     << ";"
                                     << "a;\r\nb;" << 2;
    // The \n in the replacement goes in as CR LF, though this text has no line break to copy the
    // style from.
    QTest::newRow("regex new line in the replacement") << "a,b"
                                                       << ","
                                                       << "r"
                                                       << "\\n"
                                                       << "a\r\nb" << 1;
    // An empty match puts the replacement in at its place, as other
    // editors' regular expressions do: between every two characters, never
    // inside a CR LF, and after a match that is not empty too.
    QTest::newRow("regex empty matches everywhere") << "abc"
                                                    << "q*"
                                                    << "r"
                                                    << "-"
                                                    << "-a-b-c-" << 4;
    // Four matches: the empty one at 0, "q" at 1, the empty one at 2 right after it, and the empty
    // one at the end, 3. The second and third give the two dashes in a row.
    QTest::newRow("regex empty match after a whole one") << "aqb"
                                                         << "q*"
                                                         << "r"
                                                         << "-"
                                                         << "-a--b-" << 4;
    // The empty matches are at 0, 1, 3 and 4. Place 2, between CR and LF, is left out; a dash
    // there would tear the line break apart.
    QTest::newRow("regex empty matches around a CR LF") << "a\r\nb"
                                                        << "q*"
                                                        << "r"
                                                        << "-"
                                                        << "-a-\r\n-b-" << 4;
    QTest::newRow("regex empty match in an empty text") << ""
                                                        << "q*"
                                                        << "r"
                                                        << "-"
                                                        << "-" << 1;
    QTest::newRow("regex width ignored") << "ｶﾞ1 ガ2"
                                         << "ガ(\\d)"
                                         << "r"
                                         << "\\1"
                                         << "1 2" << 2;
}

void TestTextSearch::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QFETCH(int, count);
    const TextSearch search(pattern, options(flags));
    for (const qsizetype leaf : leafSizes) {
        const TextTree tree(text, leaf);
        // The result is one edit: at `position`, `removed` units give way to `text`. It spans all
        // matches together with what lies between them, so applying it once yields the full
        // result. The tree is const, and replaced() returns a new one to compare.
        const TextSearch::ReplaceAll edit = search.replaceAll(tree, replacement);
        QCOMPARE(edit.count, count);
        QCOMPARE(tree.replaced(edit.position, edit.removed, edit.text).text(), expected);
    }
}

// The edit goes in as one step: undo brings back the text and the selection
// exactly, redo the replaced text.
void TestTextSearch::replaceAllIsOneUndoStep()
{
    TextDocument document(4);
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("<b>%1</b>\r\n").arg(i);
    document.setText(text);
    document.setSelection(3, 5);
    const TextSearch search(QStringLiteral("<(/?)b>"), options(QStringLiteral("r")));
    // The edit's offsets belong to the version searched, so it has to be applied before the
    // document changes again. Each of the 500 lines has an opening and a closing tag, hence 1000;
    // group 1 is empty or "/" and carries the slash over.
    const TextSearch::ReplaceAll edit =
        search.replaceAll(document.version(), QStringLiteral("<\\1strong>"));
    QCOMPARE(edit.count, 1000);
    document.replace(edit.position, edit.removed, edit.text, TextDocument::EditKind::Action);
    QString expected = text;
    expected.replace(QStringLiteral("b>"), QStringLiteral("strong>"));
    QCOMPARE(document.text(), expected);
    QVERIFY(document.version().keepsShape());
    document.undo();
    QCOMPARE(document.text(), text);
    // setSelection took a start and an end, 3 and 5, so the length that comes back is 2. After a
    // single undo nothing is left to undo, which shows that the 1000 replacements went in as one
    // step.
    QCOMPARE(document.selStart(), 3);
    QCOMPARE(document.selLength(), 2);
    QVERIFY(!document.canUndo());
    document.redo();
    QCOMPARE(document.text(), expected);
}

// The literal row holds that \1 means nothing special without "r" and is put in as two characters.
// In the other row the match at 4 is "k=2", so group 1 is "2" and the result "v2", not the "v1" of
// the match before it.
void TestTextSearch::replacementOfOneMatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("literal as it is") << "ab ab"
                                      << "ab"
                                      << "" << 3 << "\\1"
                                      << "\\1";
    QTest::newRow("regex group") << "k=1 k=2"
                                 << "k=(\\d)"
                                 << "r" << 4 << "v\\1"
                                 << "v2";
}

void TestTextSearch::replacementOfOneMatch()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, flags);
    QFETCH(int, position);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    const TextTree tree(text, 4);
    const TextSearch search(pattern, options(flags));
    // The range lets a match start at `position` alone, so the test gets the match it means or
    // none.
    const std::optional<TextMatch> match = search.first(tree, position, position + 1);
    QVERIFY(match);
    QCOMPARE(search.replacementFor(tree, *match, replacement), expected);
}

void TestTextSearch::emptyMatchesOverManyWindows_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("end");
    // `end` is what the empty match at the very end of the text leaves there. For "q*" a line
    // gives three matches, before "a", before "b" and before the CR LF, and the end gives one
    // more: 300001 in all.
    QTest::addColumn<int>("perLine");
    // As PCRE2 has it, ^ does not match after the line break that ends the text.
    QTest::newRow("q*") << "q*"
                        << "-a-b-\r\n"
                        << "-" << 3;
    QTest::newRow("^") << "^"
                       << "-ab\r\n"
                       << "" << 1;
    QTest::newRow("$") << "$"
                       << "ab-\r\n"
                       << "-" << 1;
}

// An empty match may lie at the end of each window the text is read in: it
// is taken once, and the window moves on without growing.
void TestTextSearch::emptyMatchesOverManyWindows()
{
    QFETCH(QString, pattern);
    QFETCH(QString, line);
    QFETCH(QString, end);
    QFETCH(int, perLine);
    const int lines = 100000;
    const TextTree tree(QStringLiteral("ab\r\n").repeated(lines));
    const TextSearch search(pattern, options(QStringLiteral("r")));
    const TextSearch::ReplaceAll edit = search.replaceAll(tree, QStringLiteral("-"));
    QCOMPARE(edit.end, TextSearch::End::Done);
    // The replacement is a single dash, so the length of `end` is also the number of matches at
    // the end: 1 for "q*" and "$", 0 for "^". A match taken twice or lost where two windows meet
    // would change this count.
    QCOMPARE(edit.count, perLine * lines + end.size());
    QVERIFY(
        tree.replaced(edit.position, edit.removed, edit.text).equals(line.repeated(lines) + end));
}

// The first two patterns repeat a group, once for each character or word, so long matches test the
// depth of backtracking. The last one, "[^<]*", repeats no group and tests length alone.
void TestTextSearch::longMatchesAreFoundWhole_data()
{
    QTest::addColumn<QStringList>("matches");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("a paragraph of 20,000 characters")
        << QStringList{paragraph(1), paragraph(20000), paragraph(1)} << "<p>(.|\\n)*?</p>";
    QTest::newRow("items of 20,000 words") << items(200, 20000) << "<li>(\\w+\\s?)*</li>";
    QTest::newRow("a match of 300,000 units, past the first window")
        << QStringList{paragraph(1), paragraph(300000), paragraph(1)} << "<p>[^<]*</p>";
}

// Matches far longer than the window the text is read in, and deep in the
// expression's backtracking: each is found whole, and Replace All takes all.
void TestTextSearch::longMatchesAreFoundWhole()
{
    QFETCH(QStringList, matches);
    QFETCH(QString, pattern);
    const QString text = joined(matches);
    const TextTree tree(text);
    const TextSearch search(pattern, options(QStringLiteral("r")));
    qsizetype at = 0;
    for (const QString &match : matches) {
        const TextSearch::Result found = search.find(tree, at, 0, Direction::Forward);
        QCOMPARE(found.outcome, Outcome::Found);
        QCOMPARE(found.match, (TextMatch{at, match.size()}));
        // The 2 is the CR LF that joined() puts between the items, so the next search starts right
        // where the next match should.
        at += match.size() + 2;
        // Each table's first match is short and its second long, so the loop ends after the first
        // long one: with the paragraphs `at` goes 0, 10, 20019. The matches after that are left to
        // Replace All below.
        if (at > 5000)
            break;
    }
    const TextSearch::ReplaceAll edit = search.replaceAll(tree, QStringLiteral("X"));
    QCOMPARE(edit.end, TextSearch::End::Done);
    QCOMPARE(edit.count, matches.size());
    QStringList replaced;
    for (qsizetype i = 0; i < matches.size(); ++i)
        replaced << QStringLiteral("X");
    QVERIFY(tree.replaced(edit.position, edit.removed, edit.text).equals(joined(replaced)));
}

// The sentence does hold an "x", in "fox", so a match exists. But "(.*)*" first takes everything
// and then tries to split the 41 units after that "x" in every way, far too many to finish. In the
// other rows a short match stands before and after the long one, so that a search passing over the
// long one would show.
void TestTextSearch::searchPastTheLimitsGivesUp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    // Past the steps from one starting place.
    QTest::newRow("(.*)*x over a sentence")
        << "The quick brown fox jumps over the lazy dog, then goes home."
        << "(.*)*x";
    // Past the stack of the compiled expression.
    QTest::newRow("a paragraph of 2,000,000 characters")
        << joined({paragraph(1), paragraph(2000000), paragraph(1)}) << "<p>(.|\\n)*?</p>";
    QTest::newRow("an item of 400,000 words")
        << joined({item(1), item(400000), item(1)}) << "<li>(\\w+\\s?)*</li>";
    // Past the longest window the text is read in.
    QTest::newRow("a match of 5,000,000 units")
        << joined({paragraph(1), paragraph(5000000), paragraph(1)}) << "<p>[^<]*</p>";
}

// A search that stops short says so: neither "no match" nor a count of the
// matches before it, and Replace All changes nothing.
void TestTextSearch::searchPastTheLimitsGivesUp()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    const TextTree tree(text);
    const TextSearch search(pattern, options(QStringLiteral("r")));
    // Place 5 lies inside the first short match, so the search cannot return that one and meets
    // the long one next. It must not skip on to the short match after it either.
    QCOMPARE(search.find(tree, 5, 0, Direction::Forward).outcome, Outcome::GaveUp);
    const TextSearch::ReplaceAll edit = search.replaceAll(tree, QStringLiteral("X"));
    QCOMPARE(edit.end, TextSearch::End::GaveUp);
    // Replace All starts at 0 and comes upon the first short match before it reaches the long one.
    // The count is 0 all the same: an edit covering only part of the matches is not handed out.
    QCOMPARE(edit.count, 0);
    QCOMPARE(edit.removed, 0);
    QVERIFY(edit.text.isEmpty());
}

// A search that would run for half a minute ends when it is asked to, from
// another thread, and so does Replace All after it.
void TestTextSearch::stopEndsASearchThatRuns()
{
    const TextTree tree(runsOfA());
    TextSearch search(QStringLiteral("(a|aa)*b"), options(QStringLiteral("r")));
    // The search keeps a pointer to this flag, so the flag must exist for as long as the worker
    // searches. It is atomic because one thread sets it while another reads it.
    std::atomic_bool stop = false;
    search.setStop(&stop);
    TextSearch::Result found;
    TextSearch::ReplaceAll edit;
    std::thread worker([&] {
        found = search.find(tree, 0, 0, Direction::Forward);
        edit = search.replaceAll(tree, QStringLiteral("X"));
    });
    // Well into the search, which takes half a minute when left to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The flag is not cleared again, so it is still set when the worker goes from find to
    // replaceAll, and one request ends both.
    stop = true;
    // `found` and `edit` are written by the worker, so they may be read only after the join. It
    // also has to come before the comparisons: a failed one returns from the test, and destroying
    // a thread that is not joined ends the program.
    worker.join();
    QCOMPARE(found.outcome, Outcome::Stopped);
    QCOMPARE(edit.end, TextSearch::End::Stopped);
    QCOMPARE(edit.count, 0);
    QVERIFY(edit.text.isEmpty());
}

// The guiless form sets up a core application without a GUI. The class with Q_OBJECT is defined in
// a source file, so moc's output has to be included here, after the class.
QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
