/*
 * Checks the quick answer of RowFit, whether a line fits one row, against what QTextLayout makes
 * of the same line, font and tab stop. A yes must hold, so random lines said to fit are laid out
 * and their rows counted. A no is allowed there, and for joining or stacking characters it is
 * required, but ordinary page lines with room to spare must get a yes.
 */
#include "editor/rowfit.h"

#include <QRandomGenerator>
#include <QTextLayout>
#include <QTextOption>
#include <QtTest>

namespace
{
int laidOutRows(const QString &line, const QFont &font, qreal tabStop, qreal width)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tabStop);
    layout.setTextOption(option);
    layout.beginLayout();
    // A row takes its text when its width is set, so the next createLine() starts where that row
    // broke; an invalid row means no text is left.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
        row.setLineWidth(width);
    layout.endLayout();
    return layout.lineCount();
}

qreal tabStopOf(const QFont &font)
{
    return 8 * QFontMetricsF(font).averageCharWidth();
}

QFont fetchedFont()
{
    // The variable names must match the columns that fonts() adds, since QFETCH looks them up by
    // name.
    QFETCH(QString, family);
    QFETCH(qreal, size);
    QFont font(family);
    font.setPointSizeF(size);
    return font;
}
} // namespace

class RowFitTest : public QObject
{
    Q_OBJECT

    void fonts();

private slots:
    void aLineSaidToFitTakesOneRow_data() { fonts(); }
    void aLineSaidToFitTakesOneRow();
    void typicalPageLinesNeedNoLayout_data() { fonts(); }
    void typicalPageLinesNeedNoLayout();
    void joiningAndStackingScriptsAreLeftToTheLayout();
};

void RowFitTest::fonts()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("size");
    QTest::newRow("IPAPGothic 11.25") << "IPAPGothic" << 11.25;
    QTest::newRow("IPAGothic 10.5") << "IPAGothic" << 10.5;
    QTest::newRow("DejaVu Sans 9") << "DejaVu Sans" << 9.0;
    QTest::newRow("DejaVu Serif 13") << "DejaVu Serif" << 13.0;
    QTest::newRow("Liberation Sans 8.25") << "Liberation Sans" << 8.25;
    QTest::newRow("Droid Sans Fallback 12") << "Droid Sans Fallback" << 12.0;
}

// Random lines of the characters a page holds, at widths around their own:
// whatever the quick answer says fits is one row as laid out.
void RowFitTest::aLineSaidToFitTakesOneRow()
{
    const QFont font = fetchedFont();
    RowFit fit;
    fit.setFont(font, tabStopOf(font));
    const QString pieces[] = {u"<p>"_qs,    u"</div>"_qs, u"\t"_qs,        u" "_qs,
                              u"WWW"_qs,    u"iii"_qs,    u"日本語"_qs,    u"ｶﾞｷﾞ"_qs,
                              u"ＡＢＣ"_qs, u"&amp;"_qs,  u"\u3000"_qs,    u"é"_qs,
                              u"Ωψ"_qs,     u"ж"_qs,      u"href=\"x\""_qs};
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(20270103);
    int fitting = 0;
    for (int i = 0; i < 3000; ++i) {
        QString line;
        const int count = random.bounded(1, 30);
        for (int j = 0; j < count; ++j)
            line += pieces[random.bounded(int(std::size(pieces)))];
        const qreal natural = QFontMetricsF(font).horizontalAdvance(line);
        // From 0.8 to 1.2 of the line's own width: 100 px gives 80 to 120, close to the limit on
        // both sides. The floor of 4 px is for very narrow lines.
        const qreal width = qMax(qreal(4), natural * (0.8 + 0.4 * random.generateDouble()));
        // A no is not compared with the layout: RowFit may leave it a line that would fit.
        if (!fit.fitsOneRow(line, width))
            continue;
        ++fitting;
        QVERIFY2(laidOutRows(line, font, tabStopOf(font), width) == 1,
                 qPrintable(u"\"%1\" at %2 px"_qs.arg(line).arg(width)));
    }
    // Lines well within their width must be among those taken.
    QVERIFY2(fitting > 300, qPrintable(QString::number(fitting)));
}

void RowFitTest::typicalPageLinesNeedNoLayout()
{
    const QFont font = fetchedFont();
    RowFit fit;
    fit.setFont(font, tabStopOf(font));
    const QString lines[] = {
        u""_qs,
        u"<html>"_qs,
        u"\t<p class=\"note\">今日は晴れです。</p>"_qs,
        u"<a href=\"index.html\">ﾄｯﾌﾟﾍﾟｰｼﾞ</a>&nbsp;|"_qs,
    };
    for (const QString &line : lines) {
        // For 100 px without tabs this is 132: the line fits, and three of it at 300 do not. The
        // empty line fits even when tripled, hence the exception below.
        const qreal width = 1.3 * QFontMetricsF(font).horizontalAdvance(line) +
                            line.count(u'\t') * tabStopOf(font) + 2;
        QVERIFY2(fit.fitsOneRow(line, width), qPrintable(line));
        QVERIFY2(!fit.fitsOneRow(line + line + line, width) || line.isEmpty(), qPrintable(line));
    }
}

void RowFitTest::joiningAndStackingScriptsAreLeftToTheLayout()
{
    QFont font(u"DejaVu Sans"_qs);
    RowFit fit;
    fit.setFont(font, tabStopOf(font));
    const QString lines[] = {u"سلام"_qs,     u"नमस्ते"_qs,       u"e\u0301"_qs,
                             u"a\u200db"_qs, u"\U0001F600"_qs, u"a\u0001b"_qs};
    // At 10000 px there is room enough, so a no must come from the characters.
    for (const QString &line : lines)
        QVERIFY2(!fit.fitsOneRow(line, 10000), qPrintable(line));
}

QTEST_MAIN(RowFitTest)
#include "tst_rowfit.moc"
