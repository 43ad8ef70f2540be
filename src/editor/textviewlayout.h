#pragma once

#include "editor/rowfit.h"
#include "editor/tokenstates.h"
#include "text/linecounts.h"
#include "text/textdocument.h"

#include <QElapsedTimer>
#include <QFont>
#include <QTextLayout>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One piece of one line, named by where it starts in the line. A line longer
// than a piece is laid out piece by piece, so that an edit in a long line lays
// out no more than a short line. Pieces end where a row ends, as if the line
// were laid out whole: the rows of a line run on from piece to piece.
struct Segment {
    qsizetype line = 0;
    qsizetype start = 0; // from the line's start
    auto operator<=>(const Segment &) const = default;
};

// Text being composed by an input method, shown at `position` but not yet
// in the document.
struct Preedit {
    qsizetype position = -1;
    QString text;
    QList<QTextLayout::FormatRange> formats; // positions inside `text`
    int cursor = 0;
    bool cursorVisible = true;
};

// The document's segments laid out with QTextLayout, wrapped at a width,
// laid out when first asked for and forgotten by prune() when not asked for
// since the prune before. Counts the rows of every line, exactly for the
// lines laid out or counted, by estimate for the others.
class TextViewLayout
{
public:
    static constexpr qsizetype pieceLength = 1024;
    // A line is wrapped from its start, and from every region boundary on:
    // a jump into a huge line lays out no more than one region before the
    // place. A row ends early there, once in this many units.
    static constexpr qsizetype regionLength = 64 * 1024;
    // Enough units around a place to tell whether a grapheme cluster goes on there.
    static constexpr qsizetype clusterReach = 32;

    explicit TextViewLayout(const TextDocument &document);

    void setFont(const QFont &font);
    void setWidth(qreal width);
    void setPreedit(const Preedit &preedit);
    const Preedit &preedit() const { return m_preedit; }

    qsizetype segmentStart(Segment segment) const;
    qsizetype segmentEnd(Segment segment) const; // before the line's break
    bool isLastPiece(Segment segment) const;
    Segment segmentOf(qsizetype position) const;
    bool next(Segment &segment) const;
    bool previous(Segment &segment) const;

    const QTextLayout &layout(Segment segment);
    qreal height(Segment segment) { return layout(segment).boundingRect().height(); }
    qreal rowHeight() const { return m_rowHeight; } // of a row in the font, as laid out
    qreal tabStopDistance() const { return m_tabStop; }
    // The segment holding `position` and its height as laid out, looked up
    // without laying out or cutting anything: for a change that has reached
    // the document but not yet changed().
    std::optional<std::pair<Segment, qreal>> laidOutAt(qsizetype position) const;

    // Positions in the document and offsets in a segment's layout, which
    // holds the preedit text when the preedit stands in it. A caret at the
    // preedit's position stands before it, the character there after it.
    int offsetIn(Segment segment, qsizetype position, bool character = false) const;
    qsizetype positionOf(Segment segment, int offset) const;

    // Rows of the whole document and before a segment, counting every line.
    qsizetype rowCount() const;
    qsizetype rowsBefore(Segment segment) const;
    // The segment holding the document's row `row` and the row's index in it.
    std::pair<Segment, int> rowAt(qsizetype row) const;
    // Counts rows of lines known only by estimate until `deadline` has
    // passed; false when nothing is left to count.
    bool countRows(const QElapsedTimer &clock, qint64 deadline);
    bool hasRowsToCount() const;
    // Milliseconds to wait before counting: it waits while the user types,
    // so that no key waits behind a slice of it.
    qint64 countingDelay() const;

    // Segments laid out in the colours of their HTML; off until set.
    void setColoured(bool coloured);
    bool coloured() const { return m_coloured; }
    // The spans a segment's layout is drawn in when it does not carry them as
    // formats (see ColouredGlyphs); none where it does or colours are off.
    std::span<const html::Span> colours(Segment segment);
    // The selection drawn: a segment it cuts carries its colours as formats.
    void setSelection(qsizetype start, qsizetype end);
    // Derives the tokenizer's states an edit or a new text left unsure until
    // `deadline` has passed or `lines` lines were scanned; returns the lines
    // scanned. A layout coloured from a state that turns out wrong, or from
    // an unsure one that is now sure, is dropped, to be laid out again.
    qsizetype settleColours(const QElapsedTimer &clock, qint64 deadline, qsizetype lines = -1);
    bool hasColoursToSettle() const
    {
        return m_coloured && (m_states.unsettled() || m_states.hasChanged());
    }
    // Whether the states settling waits for are derived off the window's thread.
    bool derivingColours() const { return m_coloured && m_states.deriving(); }
    // Whether settling, or a prune after states were derived in colouring,
    // dropped layouts since last asked: what shows them is to be painted again.
    bool takeRecoloured();
    const TokenStates &tokenStates() const { return m_states; }

    // Room for what is kept per line, taken before an edit that may leave
    // `lines` lines, so that hearing of the edit needs no more memory.
    void reserveLines(qsizetype lines);
    void changed(const TextChange &change);
    void clear();
    void prune();

private:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        unsigned generation = 0;
        bool coloured = false;    // its colours were worked out, held in `colours`
        bool settled = false;     // its colours came from a sure state
        html::State colouredFrom; // the state at its line's start then
        quint64 colouredAt = 0;   // the states' changes then
        std::vector<html::Span> colours;
    };
    // The pieces of one region of a long line, found from its start on.
    struct Region {
        std::vector<qsizetype> starts; // from the line's start; the first is the region's
        std::vector<qsizetype> rows;   // of each piece whose end is known
        bool complete = false;
        qsizetype end = 0; // once complete
    };
    struct LongLine {
        std::map<qsizetype, Region> regions; // by index
    };
    struct LineRows {
        qsizetype rows = 1;
        bool exact = false;
    };

    bool holdsPreedit(Segment segment) const;
    qsizetype lineLength(qsizetype line) const;
    qsizetype graphemeBoundaryFrom(qsizetype line, qsizetype offset) const;
    qsizetype regionStart(qsizetype line, qsizetype index) const;
    qsizetype regionIndexOf(qsizetype line, qsizetype offset) const;
    Region &region(qsizetype line, qsizetype index) const;
    // Finds pieces of the region until one holds `offset` or the region ends.
    void extend(qsizetype line, qsizetype index, Region &region, qsizetype offset) const;
    qsizetype pieceIndexOf(qsizetype line, qsizetype offset, const Region **out) const;
    void layOutRows(QTextLayout &layout) const;
    qsizetype estimate(qsizetype units) const;
    const Region *knownRegion(qsizetype line, qsizetype index) const;
    LineRows regionRows(qsizetype line, qsizetype index) const;
    LineRows longLineRows(qsizetype line) const;
    LineRows estimatedRows(qsizetype line) const;
    void setRows(qsizetype line, LineRows rows) const;
    void countShownPiece(Segment segment, int rows);
    void countFittingLinesAfter(qsizetype line, const QElapsedTimer &clock, qint64 deadline);
    void forgetCounts();
    void forgetLines(qsizetype first, qsizetype last, qsizetype shift);
    void editInsideLine(qsizetype line, const TextChange &change);
    // The colours of its HTML when coloured, and the preedit's formats.
    std::vector<html::Span> colourSpans(Segment segment, Entry &entry);
    QList<QTextLayout::FormatRange> preeditFormats(Segment segment, const Entry &entry) const;
    bool cutBySelection(Segment segment) const;
    void dropStaleColours();

    const TextDocument &m_document;
    QFont m_font;
    qreal m_width = 100;
    qreal m_tabStop = 64;
    qreal m_rowHeight = 16;
    qreal m_averageWidth = 8;
    RowFit m_fit;
    Preedit m_preedit;
    std::map<Segment, Entry> m_layouts;
    unsigned m_generation = 1;
    mutable std::map<qsizetype, LongLine> m_longLines;
    // Rows of each line; a short line's are known once it is laid out, a
    // long line's once all its regions are or it is too long to count.
    mutable LineCounts m_rows;
    qsizetype m_countFrom = 0; // where counting goes on
    QElapsedTimer m_sinceEdit;
    // The tokenizer's states, kept at the checkpoints of the rows' blocks.
    TokenStates m_states{m_document, m_rows};
    bool m_coloured = false;
    bool m_recoloured = false;
    std::pair<qsizetype, qsizetype> m_selection{0, 0};
};
