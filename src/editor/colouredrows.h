#pragma once

#include "html/htmltokenizer.h"

#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <span>
#include <vector>

class QPainter;

// The spans' colours as formats, for Qt's own drawing.
QList<QTextLayout::FormatRange> colourRanges(std::span<const html::Span> spans);

// Whether Qt reorders the text: its glyphs then no longer run with its units.
bool holdsRightToLeft(QStringView text);

// The glyphs of the rows a paint shows, in the colours of their spans, drawn
// a font and a colour at a time. Laying the colours out as formats instead
// would split Qt's runs at every span and shape each again, and Qt would
// draw each piece on its own.
class ColouredGlyphs
{
public:
    // Gathers a layout laid out without formats, in the colours of its spans
    // (units of its text, in order, none plain text). One with formats or a
    // selection is Qt's to draw, at once: Qt draws adjacent foreground-only
    // selections in part only, so a layout a selection cuts carries its
    // colours as formats.
    void add(QPainter &painter, const QTextLayout &layout, const QPointF &at,
             std::span<const html::Span> spans, const QList<QTextLayout::FormatRange> &selections);
    // Draws what was gathered, and forgets it. One object serves paint after
    // paint, keeping the room it took.
    void draw(QPainter &painter);

private:
    struct Group {
        QRawFont font;
        html::Kind kind = html::Kind::Text;
        std::vector<quint32> glyphs;
        std::vector<QPointF> places;
    };
    struct Placed {
        html::Kind kind;
        char16_t starting; // the ASCII character a span begins with there, or 0
    };
    struct FontGlyphs {
        QRawFont font;
        std::array<quint32, 128> glyphs; // by ASCII character
    };
    struct Run {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> places;
    };
    static constexpr std::size_t noGroup = ~std::size_t(0);
    static constexpr quint32 unknownGlyph = ~quint32(0);

    void addRow(const QTextLine &row, const QString &text, const QPointF &at,
                std::span<const html::Span> spans);
    bool addByCharacter(const QTextLine &row, const QString &text, const QPointF &at,
                        const QList<QGlyphRun> &runs, std::span<const html::Span> spans);
    void addByEdges(const QTextLine &row, const QPointF &at, const QList<QGlyphRun> &runs,
                    std::span<const html::Span> spans);
    void gather(std::array<std::size_t, html::kindCount> &groups, const QRawFont &font,
                html::Kind kind, quint32 glyph, const QPointF &place);
    std::size_t groupOf(const QRawFont &font, html::Kind kind);
    quint32 glyphOf(const QRawFont &font, char16_t character);

    std::vector<Group> m_groups;
    std::vector<Placed> m_kinds; // of each glyph a row should have
    std::vector<Run> m_runs;
    std::vector<qreal> m_edges;      // each span's left and right on a row
    std::vector<FontGlyphs> m_fonts; // the glyphs spans begin with, looked up once
};
