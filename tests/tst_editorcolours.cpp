/*
 * Checks the colouring of HTML in the editor, from the kinds the scanner finds to the pixels on
 * screen. The layout tests edit a Coloured document, let its layout settle the line states in one
 * go or in slices, and turn the colours back into letters that are compared with masks. The
 * palette test measures contrast and colour distance, and the drawing tests render text or grab
 * the box and count pixels near a colour. Colours have to be settled before exact kinds are
 * expected: until then a line far down may be shown from a guessed state.
 */
#include "colouredlayout.h"
#include "editor/colouredrows.h"
#include "editor/editorbox.h"
#include "editor/htmlpalette.h"
#include "editor/textviewlayout.h"
#include "form1fixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace
{
using html::Kind;

// One letter per kind, as the masks of the cases write them.
char letterOf(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return 't';
    case Kind::Tag:
        return 'T';
    case Kind::AttributeName:
        return 'n';
    case Kind::AttributeValue:
        return 'v';
    case Kind::Comment:
        return 'c';
    case Kind::Doctype:
        return 'd';
    case Kind::CharacterReference:
        return 'r';
    case Kind::RawText:
        return 'x';
    }
    // Reached just by a value outside the enum, as the switch covers its kinds without a default.
    return '?';
}

// The tests look colours up and pair them through this list; a kind left out of it would show as
// '!' and would go unmeasured in the palette test.
constexpr Kind allKinds[] = {
    Kind::Text,    Kind::Tag,     Kind::AttributeName,      Kind::AttributeValue,
    Kind::Comment, Kind::Doctype, Kind::CharacterReference, Kind::RawText};

// The kind of each unit of a laid-out segment, by the colour it is drawn in.
QString kindsShown(TextViewLayout &layout, Segment segment)
{
    const QTextLayout &laidOut = layout.layout(segment);
    // Starts as all text, since units without a colour range are drawn in the box's text colour.
    QString shown(laidOut.text().size(), QLatin1Char('t'));
    // The layout's own formats follow the colour ranges, so where both cover a unit the format
    // decides the letter, as the later loop pass overwrites the earlier.
    for (const QTextLayout::FormatRange &range :
         colourRanges(layout.colours(segment)) + laidOut.formats()) {
        const QColor colour = range.format.foreground().color();
        // Stays '!' for a colour of no kind, which no letter of a mask equals.
        char letter = '!';
        for (const Kind kind : allKinds) {
            if (htmlColour(kind) == colour)
                letter = letterOf(kind);
        }
        for (int i = range.start; i < range.start + range.length; ++i)
            shown[i] = QLatin1Char(letter);
    }
    return shown;
}

// '?' in a mask takes any kind: spaces and "=" inside a tag.
bool matches(const QString &shown, const QString &mask)
{
    if (shown.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] != u'?' && mask[i] != shown[i])
            return false;
    }
    return true;
}

QString linesShown(TextViewLayout &layout, qsizetype lines)
{
    QStringList shown;
    // Asks for the segment at offset 0 of each line, so a line long enough to be split into
    // several segments is shown by its first alone.
    for (qsizetype line = 0; line < lines; ++line)
        shown.append(kindsShown(layout, Segment{line, 0}));
    return shown.join(u'\n');
}

QString repeatedLines(const QString &line, int count)
{
    QString text;
    // Every line ends in a break, so the document has one more line than `count`, and that last
    // one is empty.
    for (int i = 0; i < count; ++i)
        text += line + u'\n';
    return text;
}

// The pixels of `image` that are `colour` laid over white at least half
// strong, as an antialiased glyph's are.
int pixelsOf(const QImage &image, QColor colour)
{
    const int target[] = {colour.red(), colour.green(), colour.blue()};
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int seen[] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            int strongest = 0;
            // Finds the channel in which the colour is furthest from white, where its strength can
            // be measured best. `colour` must not be white, or the division below is by zero.
            for (int c = 1; c < 3; ++c) {
                if (255 - target[c] > 255 - target[strongest])
                    strongest = c;
            }
            // How far the pixel has moved from white towards the colour. For pure blue the
            // strongest channel is red; a pixel of (100, 100, 255) gives 155 / 255, about 0.61,
            // and counts because all three channels agree with that strength.
            const double strength = double(255 - seen[strongest]) / double(255 - target[strongest]);
            if (strength < 0.5 || strength > 1.1)
                continue;
            bool near = true;
            // Each channel may be off by less than 24 from white mixed with the colour at this
            // strength, which keeps out glyph edges of another hue.
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(seen[c] - (255 - strength * (255 - target[c]))) < 24;
            count += near ? 1 : 0;
        }
    }
    return count;
}

double linear(double channel)
{
    // Undoes the sRGB curve: takes a channel from 0 to 255 and gives light from 0 to 1. Luminance
    // and the colour matrices hold for such linear values only.
    channel /= 255;
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(QColor colour)
{
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

struct Lab {
    double l, a, b;
};

// CIELAB of linear RGB, D65.
Lab labOf(const double rgb[3])
{
    // The divisors are the X and Z of the white point, so that white comes out as l = 100 with a
    // and b close to 0.
    const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    const auto f = [](double t) {
        // The cube root and the straight line meet at the threshold: there t is (6/29) cubed, and
        // both give 6/29, about 0.207.
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return Lab{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// As a deuteranope sees it: Machado, Oliveira and Fernandes' (2009)
// simulation at full severity, on linear RGB.
Lab deuteranopeLab(QColor colour)
{
    const double rgb[3] = {linear(colour.red()), linear(colour.green()), linear(colour.blue())};
    const double m[3][3] = {{0.367322, 0.860646, -0.227968},
                            {0.280085, 0.672501, 0.047413},
                            {-0.011820, 0.042940, 0.968881}};
    double seen[3];
    // Clamped because the matrix can leave the range: pure blue would get a red of -0.228. Each
    // row adds up to about 1, so greys stay as they are.
    for (int i = 0; i < 3; ++i)
        seen[i] = qBound(0.0, m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 1.0);
    return labOf(seen);
}

Lab normalLab(QColor colour)
{
    const double rgb[3] = {linear(colour.red()), linear(colour.green()), linear(colour.blue())};
    return labOf(rgb);
}

double distance(Lab p, Lab q)
{
    // The straight-line distance in CIELAB, which the palette test holds against its least gap of
    // 20.
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// A text drawn at (4, 4) on white: laid out without formats by the box's
// own drawing, or laid out with its colours as formats by Qt's.
QImage drawn(const QString &text, const QFont &font, qreal width, bool byQt)
{
    std::vector<html::Span> spans;
    html::scan(html::startState(), text, 0, text.size(), true, &spans);
    // Text spans are dropped so that both ways of drawing leave plain text in the painter's own
    // pen.
    std::erase_if(spans, [](const html::Span &span) { return span.kind == Kind::Text; });
    QTextLayout layout(text, font);
    // Set ahead of beginLayout, so that Qt lays the text out with its formats in place. The other
    // way lays out bare text, and the test shows that the glyphs still fall in the same spots.
    if (byQt)
        layout.setFormats(colourRanges(spans));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. Rows are stacked by their own
    // heights, and `y` ends as the height of the whole text.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    // Four pixels of margin on every side, matching the (4, 4) at which the text is drawn.
    QImage image(int(width) + 8, int(y) + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (byQt) {
        layout.draw(&painter, QPointF(4, 4));
    } else {
        ColouredGlyphs glyphs;
        // The glyphs are added with their spans first and painted by the draw call after.
        glyphs.add(painter, layout, QPointF(4, 4), spans, {});
        glyphs.draw(painter);
    }
    return image;
}

// Pixels that differ by more than antialiasing's rounding.
int pixelsApart(const QImage &one, const QImage &other)
{
    int apart = 0;
    // Goes by the size of `one`, so the two images must be equally large. The caller's are, unless
    // the two layouts differ in height.
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = one.pixel(x, y);
            const QRgb q = other.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8)
                ++apart;
        }
    }
    return apart;
}
} // namespace

class TestEditorColours : public QObject
{
    Q_OBJECT

private slots:
    void kindsOfClearCutHtml_data();
    void kindsOfClearCutHtml();
    void editsRecolourFarBelow();
    void settlingStopsWhereStatesAgree_data();
    void settlingStopsWhereStatesAgree();
    void editsWithColoursOffSettleOnceOn();
    void longLineColouredAtItsEnd();
    void jumpAheadIsCorrected();
    void paletteIsReadableAndDistinct();
    void drawnAsQtDrawsTheColours_data();
    void drawnAsQtDrawsTheColours();
    void boxShowsColours();
    void coloursBesideASelectionAndRightToLeft_data();
    void coloursBesideASelectionAndRightToLeft();
    void menuItemTurnsColoursOffAndOn();
};

void TestEditorColours::kindsOfClearCutHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mask");
    // Masks are read unit by unit against the text. In this row the two '?' stand for the space
    // before "class" and for the "=", which may be shown as any kind.
    QTest::newRow("tag, attribute, value, text")
        << QStringLiteral("<p class=\"a\">x</p>") << QStringLiteral("TT?nnnnn?vvvTtTTTT");
    QTest::newRow("single-quoted value")
        << QStringLiteral("<a href='x'>") << QStringLiteral("TT?nnnn?vvvT");
    QTest::newRow("comment") << QStringLiteral("<!-- a -->b") << QStringLiteral("cccccccccct");
    QTest::newRow("comment over lines")
        << QStringLiteral("<!--\nx\n-->y") << QStringLiteral("cccc\nc\nccct");
    QTest::newRow("doctype") << QStringLiteral("<!DOCTYPE html>")
                             << QStringLiteral("ddddddddddddddd");
    QTest::newRow("reference") << QStringLiteral("a &amp; b") << QStringLiteral("ttrrrrrtt");
    QTest::newRow("script: an end tag of another is its text")
        << QStringLiteral("<script>if (a</b) x</script>y")
        << QStringLiteral("TTTTTTTTxxxxxxxxxxxTTTTTTTTTt");
    QTest::newRow("script over lines") << QStringLiteral("<script>\nif (a</b)\n</script>")
                                       << QStringLiteral("TTTTTTTT\nxxxxxxxxx\nTTTTTTTTT");
    QTest::newRow("style") << QStringLiteral("<style>p{}</style>")
                           << QStringLiteral("TTTTTTTxxxTTTTTTTT");
}

void TestEditorColours::kindsOfClearCutHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, mask);
    Coloured coloured(text);
    // Settled first, so that the lines after the first are coloured from their true states and not
    // from a guess.
    settleAll(coloured.layout);
    const QString shown = linesShown(coloured.layout, coloured.document.lineCount());
    QVERIFY2(matches(shown, mask), qPrintable(shown));
}

void TestEditorColours::editsRecolourFarBelow()
{
    // Far more lines than are settled before they are coloured.
    const int lines = 30000;
    Coloured coloured(repeatedLines(QStringLiteral("<p>x</p>"), lines));
    settleAll(coloured.layout);
    TextViewLayout &layout = coloured.layout;
    // The last line with text; the empty one after the final break comes behind it.
    const qsizetype last = lines - 1;
    QCOMPARE(kindsShown(layout, Segment{last, 0}), QStringLiteral("TTTtTTTT"));

    coloured.document.replace(0, 0, QStringLiteral("<!--"), TextDocument::EditKind::Typing);
    // Asking for one line far down does not settle the lines between, so there must still be work
    // left afterwards.
    layout.colours(Segment{last, 0});
    QVERIFY(layout.hasColoursToSettle());
    settleAll(layout);
    // Tells that lines already given out have changed colour since, which is what a view needs to
    // know to paint again.
    QVERIFY(layout.takeRecoloured());
    QCOMPARE(kindsShown(layout, Segment{last, 0}), QStringLiteral("cccccccc"));
    QCOMPARE(kindsShown(layout, Segment{lines / 2, 0}), QStringLiteral("cccccccc"));

    // Taking the opener away must bring the old kinds back, at the far end as well as in the
    // edited line.
    coloured.document.replace(0, 4, QString(), TextDocument::EditKind::Typing);
    settleAll(layout);
    QCOMPARE(kindsShown(layout, Segment{last, 0}), QStringLiteral("TTTtTTTT"));
    QCOMPARE(kindsShown(layout, Segment{0, 0}), QStringLiteral("TTTtTTTT"));
}

void TestEditorColours::settlingStopsWhereStatesAgree_data()
{
    QTest::addColumn<QString>("inserted");
    // Where in the edited line "<p>x</p>" the text goes in: 4 is just after the x, 2 just after
    // "<p", 0 the line's start.
    QTest::addColumn<int>("offset");
    QTest::addColumn<qsizetype>("scanned");
    const qsizetype lines = 3000;
    const qsizetype edited = 10;
    // The edited line, then the next whose state agrees.
    QTest::newRow("a letter in text") << QStringLiteral("y") << 4 << qsizetype(1);
    // The inserted tag is complete, so the line ends in the same state as before and the line
    // below need not be scanned.
    QTest::newRow("a whole tag") << QStringLiteral("<b>") << 4 << qsizetype(1);
    QTest::newRow("an attribute") << QStringLiteral(" id=z") << 2 << qsizetype(1);
    // Both halves of the line split.
    QTest::newRow("a line break") << QStringLiteral("\n") << 4 << qsizetype(2);
    // Every line to the end: each state differs. An edit at a line's start
    // follows the break of the line before, which is scanned too.
    QTest::newRow("a comment opened") << QStringLiteral("<!--") << 0 << lines - edited + 1;
    QTest::newRow("a tag left open") << QStringLiteral("<i title=\"") << 4 << lines - edited;
}

void TestEditorColours::settlingStopsWhereStatesAgree()
{
    QFETCH(QString, inserted);
    QFETCH(int, offset);
    QFETCH(qsizetype, scanned);
    // 2999 lines with breaks and a last one without make the 3000 that the table counts on.
    Coloured coloured(repeatedLines(QStringLiteral("<p>x</p>"), 2999) + QStringLiteral("<p>"));
    settleAll(coloured.layout);
    // The lines shown, drawn in their colours, keep their states.
    for (qsizetype line = 0; line < 40; ++line)
        coloured.layout.colours(Segment{line, 0});
    const qsizetype at = coloured.document.lineStart(10) + offset;
    coloured.document.replace(at, 0, inserted, TextDocument::EditKind::Typing);
    QElapsedTimer clock;
    clock.start();
    // The return value is the number of lines scanned. The deadline lies a minute ahead on the
    // running clock, so the count is ended by agreeing states and not by time.
    QCOMPARE(coloured.layout.settleColours(clock, clock.elapsed() + 60000), scanned);
    QVERIFY(!coloured.layout.hasColoursToSettle());
}

void TestEditorColours::editsWithColoursOffSettleOnceOn()
{
    // More edits apart than breaks are kept: comments opened and closed
    // every ten lines, with nothing settled between them.
    const int edits = 300;
    Coloured coloured(repeatedLines(QStringLiteral("<p>x</p>"), 10 * edits + 10));
    settleAll(coloured.layout);
    // Every line's state kept before.
    linesShown(coloured.layout, coloured.document.lineCount());
    coloured.layout.setColoured(false);
    // The inserted text has no breaks, so the line numbers stay valid from one edit to the next.
    for (int i = 0; i < edits; ++i)
        coloured.document.replace(coloured.document.lineStart(10 * i), 0,
                                  i % 2 == 0 ? QStringLiteral("<!--") : QStringLiteral("-->"),
                                  TextDocument::EditKind::Action);
    coloured.layout.setColoured(true);
    settleAll(coloured.layout);
    for (int i = 0; i < edits; i += 7) {
        const QString kinds = kindsShown(coloured.layout, Segment{10 * i + 5, 0});
        QCOMPARE(kinds, i % 2 == 0 ? QStringLiteral("cccccccc") : QStringLiteral("TTTtTTTT"));
    }
}

void TestEditorColours::longLineColouredAtItsEnd()
{
    // A line of many regions: a comment opened at its start colours its end.
    const QString line = QStringLiteral("<!--") + QString(300000, u'a') + QStringLiteral("-->b");
    Coloured coloured(QStringLiteral("<p>\n") + line);
    settleAll(coloured.layout);
    TextViewLayout &layout = coloured.layout;
    const qsizetype end = coloured.document.length();
    const Segment last = layout.segmentOf(end);
    // Makes sure the segment really starts beyond the first region; otherwise the test would not
    // show that a state is carried from one region to the next.
    QVERIFY(last.start > TextViewLayout::regionLength);
    const QString shown = kindsShown(layout, last);
    // The last four units are the comment's end "-->" and the b after it. Everything before them
    // has to be comment.
    QVERIFY2(shown.endsWith(QStringLiteral("ccct")), qPrintable(shown.right(8)));
    QVERIFY(shown.chopped(4).count(u'c') == shown.size() - 4);
}

void TestEditorColours::jumpAheadIsCorrected()
{
    // A comment over all the lines: the end's state is known only once the
    // slices have scanned to it.
    const int lines = 200000;
    Coloured coloured(QStringLiteral("<!--\n") + repeatedLines(QStringLiteral("a b"), lines) +
                      QStringLiteral("--><p>"));
    TextViewLayout &layout = coloured.layout;
    const qsizetype last = coloured.document.lineCount() - 1;
    // The guess below can be seen only while the end is unsettled, so this is checked first.
    QVERIFY(layout.tokenStates().firstUnsettled() < last);
    // Shown at once from the data state at its block's start.
    QCOMPARE(kindsShown(layout, Segment{last - 1, 0}), QStringLiteral("ttt"));
    // From the data state "-->" is plain text, and the tag is a tag either way. Once the states
    // are known, the first three letters alone turn to comment.
    QCOMPARE(kindsShown(layout, Segment{last, 0}), QStringLiteral("tttTTT"));
    // Giving out guessed colours is not a change of colour; that is reported when the true states
    // replace them.
    QVERIFY(!layout.takeRecoloured());
    QElapsedTimer clock;
    clock.start();
    // Slices of about 8 ms, each with a new deadline on the same clock, until nothing is left.
    while (layout.hasColoursToSettle())
        layout.settleColours(clock, clock.elapsed() + 8);
    QVERIFY(layout.takeRecoloured());
    QCOMPARE(kindsShown(layout, Segment{last - 1, 0}), QStringLiteral("ccc"));
    QCOMPARE(kindsShown(layout, Segment{last, 0}), QStringLiteral("cccTTT"));
}

void TestEditorColours::paletteIsReadableAndDistinct()
{
    EditorBox box;
    const QColor base = box.palette().color(QPalette::Base);
    const QColor text = box.palette().color(QPalette::Text);
    // The pixel counts of the other tests reckon with a white ground too, so another base colour
    // should fail here first.
    QCOMPARE(base, QColor(Qt::white));
    std::vector<QColor> shown;
    for (const Kind kind : allKinds) {
        const QColor colour = kind == Kind::Text ? text : htmlColour(kind);
        // WCAG's contrast ratio, AA for text of the box's size.
        const double ratio = (luminance(base) + 0.05) / (luminance(colour) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(letterOf(kind)).arg(ratio)));
        shown.push_back(colour);
    }
    // Apart by 20 in CIELAB, which is as far as black from a mid grey's
    // third, with normal sight and with deuteranopia.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QString pair =
                QStringLiteral("%1/%2").arg(letterOf(allKinds[i])).arg(letterOf(allKinds[j]));
            QVERIFY2(distance(normalLab(shown[i]), normalLab(shown[j])) >= 20, qPrintable(pair));
            QVERIFY2(distance(deuteranopeLab(shown[i]), deuteranopeLab(shown[j])) >= 20,
                     qPrintable(pair));
        }
    }
}

void TestEditorColours::drawnAsQtDrawsTheColours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("tags and text") << QStringLiteral("<p class=\"a\">x &amp; y</p>") << 600;
    QTest::newRow("Japanese between tags")
        << QStringLiteral("<tr><td class=\"a\">日本語の表</td><td>ｶﾀｶﾅ&amp;かな</td></tr>") << 600;
    QTest::newRow("tabs") << QStringLiteral("\t<li>\tone\t<b>two</b>") << 600;
    QTest::newRow("ligatures in a value")
        << QStringLiteral("<a title=\"fifty flowers\" href=\"office.html\">fi</a>") << 600;
    QTest::newRow("marks and a pair") << QStringLiteral("<b>e\u0301𠮷</b><!-- 𠮷 -->") << 600;
    // At 90 pixels the text breaks into several rows, so spans are cut by row ends and glyphs have
    // to be placed row by row.
    QTest::newRow("wrapped rows")
        << QStringLiteral("<p class=\"first\">a b c d e f g h</p><p id=\"x\">i j k l m</p>") << 90;
    QTest::newRow("script and comment")
        << QStringLiteral("<script>if (a < b) x = '</p>';</script><!-- c -->") << 600;
}

void TestEditorColours::drawnAsQtDrawsTheColours()
{
    // Each glyph in its span's colour, where Qt would draw it.
    QFETCH(QString, text);
    QFETCH(int, width);
    // The box is gone after this line; the font is a copy and lives on.
    const QFont font = EditorBox().font();
    const QImage ours = drawn(text, font, width, false);
    const QImage qts = drawn(text, font, width, true);
    // Qt's picture must show some markup colour, or two pictures without colours would agree and
    // prove nothing.
    QVERIFY(pixelsOf(qts, htmlColour(Kind::Tag)) > 0 || pixelsOf(qts, htmlColour(Kind::RawText)));
    QCOMPARE(pixelsApart(ours, qts), 0);
}

void TestEditorColours::boxShowsColours()
{
    // The box paints what its layout colours: tags blue, then, once a
    // comment opened at the top reaches the end, the end green.
    EditorBox box;
    box.resize(300, 200);
    box.setText(repeatedLines(QStringLiteral("<p>x</p>"), 20000));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    const QColor tag = htmlColour(Kind::Tag);
    const QColor comment = htmlColour(Kind::Comment);
    // Tried repeatedly, since the view scrolls and paints through the event loop.
    QTRY_VERIFY(pixelsOf(box.viewport()->grab().toImage(), tag) > 100);
    QCOMPARE(pixelsOf(box.viewport()->grab().toImage(), comment), 0);

    box.setSelStart(0);
    box.setSelText(QStringLiteral("<!--"));
    // Inserting at the top took the caret there, so the end has to be brought into view again.
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    // Allows more time than before: the comment's state has to travel through 20000 lines before
    // the end turns green.
    QTRY_VERIFY_WITH_TIMEOUT(pixelsOf(box.viewport()->grab().toImage(), comment) > 100, 10000);
    QCOMPARE(pixelsOf(box.viewport()->grab().toImage(), tag), 0);

    // The selection is drawn over the colours as before.
    box.setSelStart(box.textLength() - 20);
    box.setSelLength(20);
    const QImage selected = box.viewport()->grab().toImage();
    QVERIFY(pixelsOf(selected, box.palette().color(QPalette::Highlight)) > 100);
}

void TestEditorColours::coloursBesideASelectionAndRightToLeft_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("left to right") << QStringLiteral("<p class=\"name\">text</p>");
    QTest::newRow("right to left") << QStringLiteral("<p class=\"name\">שלום עולם</p>");
}

void TestEditorColours::coloursBesideASelectionAndRightToLeft()
{
    // Every kind keeps its colour beside a selection that cuts its line, in
    // either direction of text, and where the selection ends up after.
    QFETCH(QString, line);
    EditorBox box;
    box.resize(400, 200);
    box.setText(line);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Grabs the view afresh at each call, so the counts follow the selection as it is then.
    const auto shown = [&box](Kind kind) {
        return pixelsOf(box.viewport()->grab().toImage(), htmlColour(kind));
    };
    const int name = shown(Kind::AttributeName);
    const int value = shown(Kind::AttributeValue);
    // Both colours must be there to begin with, or the comparisons below would hold for an empty
    // view.
    QVERIFY(name > 10 && value > 10);
    // Selects three letters of the text just after the first tag, which puts the selection's edge
    // beside the coloured name and value on the same line.
    box.setSelStart(line.indexOf(u'>') + 1);
    box.setSelLength(3);
    // The caret inverts the selection's edge into more of one colour or another.
    QVERIFY(shown(Kind::AttributeName) >= name);
    QVERIFY(shown(Kind::AttributeValue) >= value);
    QVERIFY(pixelsOf(box.viewport()->grab().toImage(), box.palette().color(QPalette::Highlight)) >
            10);
    box.setSelLength(0);
    // With the selection gone the counts must be exactly those from the start.
    QCOMPARE(shown(Kind::AttributeName), name);
    QCOMPARE(shown(Kind::AttributeValue), value);
}

void TestEditorColours::menuItemTurnsColoursOffAndOn()
{
    // The fixture owns the window, so it has to outlive the reference taken from it.
    Form1Fixture fixture;
    Form1 &window = *fixture.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *help = window.findChild<QMenu *>(QStringLiteral("mnuHelp"));
    QVERIFY(help);
    const QList<QAction *> items = help->actions();
    const auto at = std::find_if(items.begin(), items.end(), [](QAction *action) {
        return action->objectName() == QStringLiteral("mnuHelpColour");
    });
    // Not the first item either, because the next line looks at the one before it.
    QVERIFY(at != items.end() && at != items.begin());
    QCOMPARE((*(at - 1))->objectName(), QStringLiteral("mnuHelpSetti"));
    QAction *colours = *at;
    QCOMPARE(colours->text(), QStringLiteral("色分け表示(&L)"));
    QVERIFY(colours->isCheckable());
    QVERIFY(colours->isChecked());

    EditorBox *box = window.Text1();
    box->setText(repeatedLines(QStringLiteral("<p class=\"a\">x</p>"), 10));
    const QColor tag = htmlColour(Kind::Tag);
    const auto shown = [box] { return box->viewport()->grab().toImage(); };
    // Waits for the first painting; the checks after each trigger do not wait, as grab() renders
    // the view at that moment.
    QTRY_VERIFY(pixelsOf(shown(), tag) > 50);
    colours->trigger();
    QVERIFY(!colours->isChecked());
    QVERIFY(!box->coloured());
    QCOMPARE(pixelsOf(shown(), tag), 0);
    // The text is still drawn, now in the plain text colour, so the missing tag colour does not
    // come from an empty view.
    QVERIFY(pixelsOf(shown(), box->palette().color(QPalette::Text)) > 50);
    colours->trigger();
    QVERIFY(colours->isChecked());
    QVERIFY(box->coloured());
    QVERIFY(pixelsOf(shown(), tag) > 50);
}

QTEST_MAIN(TestEditorColours)
#include "tst_editorcolours.moc"
