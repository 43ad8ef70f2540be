/*
 * Sorts the glyphs of laid-out text by font and colour, then paints them group by group. For a
 * layout without formats or selections, add() walks its rows and spans together, leaves rows that
 * no span touches to Qt, and gathers the glyphs of the others into m_groups. draw() paints each
 * group with one pen and empties it, so it belongs after the add() calls of a paint. The groups,
 * the glyph lookups and the working vectors outlive a paint, so that the next one can reuse them.
 */
#include "editor/colouredrows.h"

#include "editor/htmlpalette.h"

#include <QPainter>
#include <algorithm>
#include <array>

namespace
{

// Where a glyph stands against a span's edges: positions and edges are sums
// of the same advances, so only rounding stands between them.
constexpr qreal edgeSlack = 0.25;

} // namespace

QList<QTextLayout::FormatRange> colourRanges(std::span<const html::Span> spans)
{
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(qsizetype(spans.size()));
    for (const html::Span &span : spans)
        ranges.append(
            QTextLayout::FormatRange{int(span.start), int(span.length), htmlFormat(span.kind)});
    return ranges;
}

void ColouredGlyphs::add(QPainter &painter, const QTextLayout &layout, const QPointF &at,
                         std::span<const html::Span> spans,
                         const QList<QTextLayout::FormatRange> &selections)
{
    if (!selections.isEmpty() || !layout.formats().isEmpty()) {
        layout.draw(&painter, at, selections);
        return;
    }
    const QString text = layout.text();
    std::size_t first = 0;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine row = layout.lineAt(index);
        const qsizetype rowStart = row.textStart();
        // Only spans that end at or before this row are passed for good. One that runs over a
        // row's end is kept for the next: with rows of 10 units, a span from 8 of length 5 ends at
        // 13 and colours units 8 and 9 of the first row and 10 to 12 of the second.
        while (first < spans.size() && spans[first].start + spans[first].length <= rowStart)
            ++first;
        std::size_t last = first;
        while (last < spans.size() && spans[last].start < rowStart + row.textLength())
            ++last;
        // A row of plain text is Qt's to draw: it draws one at less cost.
        if (last == first)
            row.draw(&painter, at);
        else
            addRow(row, text, at, spans.subspan(first, last - first));
    }
}

bool holdsRightToLeft(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t unit = text[i].unicode();
        // Nothing below U+0590, where Hebrew begins, runs right to left, so Latin text costs one
        // comparison a unit.
        if (unit < 0x0590)
            continue;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            unit = QChar::surrogateToUcs4(char16_t(unit), text[++i].unicode());
        switch (QChar::direction(unit)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        // This isolate takes its direction from what it holds, so it counts whatever that is.
        case QChar::DirFSI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Most rows have a glyph for each character but tabs, in the characters'
// order: their kinds are read along the text, and checked where a span
// begins, which a ligature or a character drawn in two glyphs would shift.
// Other rows are placed by the spans' edges.
void ColouredGlyphs::addRow(const QTextLine &row, const QString &text, const QPointF &at,
                            std::span<const html::Span> spans)
{
    const QList<QGlyphRun> runs = row.glyphRuns();
    if (!addByCharacter(row, text, at, runs, spans))
        addByEdges(row, at, runs, spans);
}

bool ColouredGlyphs::addByCharacter(const QTextLine &row, const QString &text, const QPointF &at,
                                    const QList<QGlyphRun> &runs, std::span<const html::Span> spans)
{
    const qsizetype rowEnd = row.textStart() + row.textLength();
    m_kinds.clear();
    std::size_t span = 0;
    for (qsizetype unit = row.textStart(); unit < rowEnd; ++unit) {
        const char16_t character = text[unit].unicode();
        // A surrogate pair should give one glyph, entered at its high half; tabs should give none.
        if (character == u'\t' || QChar::isLowSurrogate(character))
            continue;
        while (span < spans.size() && spans[span].start + spans[span].length <= unit)
            ++span;
        const bool inside = span < spans.size() && spans[span].start <= unit;
        // Only a span that begins in this row is marked for checking, not one carried over from
        // the row before. The limit of 0x80 also keeps the character within glyphOf's table.
        m_kinds.push_back(
            Placed{inside ? spans[span].kind : html::Kind::Text,
                   inside && spans[span].start == unit && character < 0x80 ? character : u'\0'});
    }
    m_runs.clear();
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : runs) {
        m_runs.push_back(Run{run.rawFont(), run.glyphIndexes(), run.positions()});
        glyphs += m_runs.back().glyphs.size();
    }
    // A ligature shows here: "fi" makes two entries but may come as one glyph.
    if (glyphs != qsizetype(m_kinds.size()))
        return false;
    // The whole row is checked before any glyph is gathered. A false return thus leaves m_groups
    // untouched, and addByEdges can start afresh without a glyph being drawn twice.
    std::size_t placed = 0;
    for (const Run &run : m_runs) {
        for (const quint32 glyph : run.glyphs) {
            const char16_t starting = m_kinds[placed++].starting;
            if (starting != u'\0' && glyphOf(run.font, starting) != glyph)
                return false;
        }
    }
    placed = 0;
    for (const Run &run : m_runs) {
        std::array<std::size_t, html::kindCount> groups;
        // Group indexes by kind hold for one font only, so each run starts without any.
        groups.fill(noGroup);
        for (qsizetype glyph = 0; glyph < run.glyphs.size(); ++glyph)
            gather(groups, run.font, m_kinds[placed++].kind, run.glyphs[glyph],
                   run.places[glyph] + at);
    }
    return true;
}

void ColouredGlyphs::addByEdges(const QTextLine &row, const QPointF &at,
                                const QList<QGlyphRun> &runs, std::span<const html::Span> spans)
{
    const qsizetype rowStart = row.textStart();
    const qsizetype rowEnd = rowStart + row.textLength();
    m_edges.clear();
    for (const html::Span &span : spans) {
        // Two edges a span, left at 2 * span and right at 2 * span + 1, cut to the part of the
        // span within this row.
        m_edges.push_back(row.cursorToX(int(qMax(span.start, rowStart))));
        m_edges.push_back(row.cursorToX(int(qMin(span.start + span.length, rowEnd))));
    }
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        std::array<std::size_t, html::kindCount> groups;
        groups.fill(noGroup);
        std::size_t span = 0;
        for (qsizetype glyph = 0; glyph < indexes.size(); ++glyph) {
            const qreal x = places[glyph].x();
            // A glyph just short of an edge counts as past it: with edges 10 and 30, one at 9.8 is
            // in the span and one at 29.8 is already behind it. The spans are searched from the
            // first again for each run, but within a run only forwards.
            while (span < spans.size() && x >= m_edges[2 * span + 1] - edgeSlack)
                ++span;
            const html::Kind kind = span < spans.size() && x >= m_edges[2 * span] - edgeSlack
                                        ? spans[span].kind
                                        : html::Kind::Text;
            gather(groups, font, kind, indexes[glyph], places[glyph] + at);
        }
    }
}

void ColouredGlyphs::gather(std::array<std::size_t, html::kindCount> &groups, const QRawFont &font,
                            html::Kind kind, quint32 glyph, const QPointF &place)
{
    std::size_t &group = groups[std::size_t(kind)];
    if (group == noGroup)
        group = groupOf(font, kind);
    m_groups[group].glyphs.push_back(glyph);
    m_groups[group].places.push_back(place);
}

quint32 ColouredGlyphs::glyphOf(const QRawFont &font, char16_t character)
{
    auto known = std::find_if(m_fonts.begin(), m_fonts.end(),
                              [&](const FontGlyphs &glyphs) { return glyphs.font == font; });
    if (known == m_fonts.end()) {
        m_fonts.push_back(FontGlyphs{font, {}});
        // push_back may have moved the entries, so the iterator is taken anew.
        known = m_fonts.end() - 1;
        known->glyphs.fill(unknownGlyph);
    }
    quint32 &glyph = known->glyphs[character];
    if (glyph == unknownGlyph) {
        const QChar asQChar(character);
        const QList<quint32> found = font.glyphIndexesForString(QString(asQChar));
        // Glyph 0 records that the font gave nothing, which differs from unknownGlyph, so a failed
        // lookup isn't repeated either.
        glyph = found.isEmpty() ? 0 : found.first();
    }
    return glyph;
}

// Gives an index, not a reference, as a later push_back may move the groups.
std::size_t ColouredGlyphs::groupOf(const QRawFont &font, html::Kind kind)
{
    for (std::size_t index = 0; index < m_groups.size(); ++index) {
        if (m_groups[index].kind == kind && m_groups[index].font == font)
            return index;
    }
    m_groups.push_back(Group{font, kind, {}, {}});
    return m_groups.size() - 1;
}

void ColouredGlyphs::draw(QPainter &painter)
{
    const QPen textPen = painter.pen();
    QGlyphRun run;
    for (Group &group : m_groups) {
        // A group kept from an earlier paint may have gathered nothing in this one.
        if (group.glyphs.empty())
            continue;
        if (group.kind == html::Kind::Text)
            painter.setPen(textPen);
        else
            painter.setPen(htmlColour(group.kind));
        run.setRawFont(group.font);
        // The run only points into the group's vectors, so they must stay as they are until it is
        // drawn.
        run.setRawData(group.glyphs.data(), group.places.data(), int(group.glyphs.size()));
        // Drawn from the origin, since each place already has its layout's position added.
        painter.drawGlyphRun(QPointF(), run);
        group.glyphs.clear();
        group.places.clear();
    }
    painter.setPen(textPen);
    // The groups, with what they hold, serve the next paint; those of fonts
    // no longer shown are let go now and then.
    if (m_groups.size() > 4 * html::kindCount) {
        m_groups.clear();
        m_fonts.clear();
    }
}
