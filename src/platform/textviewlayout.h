#pragma once

#include "text/textdocument.h"

#include <QFont>
#include <QTextLayout>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One piece of one line: lines longer than a piece are laid out piece by
// piece, so that an edit in a long line lays out no more than a short line.
// A piece boundary also ends a row.
struct Segment {
    qsizetype line = 0;
    qsizetype piece = 0;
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
// since the prune before.
class TextViewLayout
{
public:
    static constexpr qsizetype pieceLength = 1024;

    explicit TextViewLayout(const TextDocument &document) : m_document(document) {}

    void setFont(const QFont &font);
    void setWidth(qreal width);
    void setPreedit(const Preedit &preedit);
    const Preedit &preedit() const { return m_preedit; }

    qsizetype pieceCount(qsizetype line) const;
    qsizetype segmentStart(Segment segment) const;
    qsizetype segmentEnd(Segment segment) const; // before the line's break
    Segment segmentOf(qsizetype position) const;
    bool next(Segment &segment) const;
    bool previous(Segment &segment) const;

    const QTextLayout &layout(Segment segment);
    qreal height(Segment segment) { return layout(segment).boundingRect().height(); }
    qreal rowHeight() const { return m_rowHeight; }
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

    void changed(const TextChange &change);
    void clear() { m_layouts.clear(); }
    void prune();

private:
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        unsigned generation = 0;
    };
    bool holdsPreedit(Segment segment) const;
    // Where the pieces of a line longer than one piece start, from the line's
    // start; null for a line of one piece.
    const std::vector<qsizetype> *piecesOf(qsizetype line) const;
    qsizetype pieceBoundary(qsizetype line, qsizetype offset) const;
    void editInsideLine(qsizetype line, const TextChange &change);
    void forgetLines(qsizetype first, qsizetype last, qsizetype shift);

    const TextDocument &m_document;
    QFont m_font;
    qreal m_width = 100;
    qreal m_tabStop = 64;
    qreal m_rowHeight = 16;
    Preedit m_preedit;
    std::map<Segment, Entry> m_layouts;
    unsigned m_generation = 1;
    // Kept across edits inside the line, so that a key typed in a long line
    // lays out only its own piece again.
    mutable std::map<qsizetype, std::vector<qsizetype>> m_pieces;
};
