#pragma once

#include "editor/textviewlayout.h"

#include <optional>

// A row of the view: a row of a segment's layout.
struct RowPlace {
    Segment segment;
    int row = 0;
    auto operator<=>(const RowPlace &) const = default;
};

// Where the rows of a view stand in a viewport of a given height: which row
// is at the top, how many show whole, how far the view scrolls and what
// brings a row into sight. The view scrolls by whole rows, as the Windows
// text box does, and its last row goes no higher than the bottom. Rows are
// measured as laid out, so that what is counted is what is drawn whatever
// the font.
class ViewportGeometry
{
public:
    static constexpr qreal sideMargin = 4;
    static constexpr qreal topMargin = 4;

    ViewportGeometry(const TextDocument &document, TextViewLayout &layout);

    void setHeight(qreal height) { m_height = height; }
    qreal height() const { return m_height; }

    RowPlace top() const { return m_top; }
    // Kept to a row that exists and no lower than lowestTop(); true when the top moved.
    bool setTop(RowPlace top);
    void normalize();
    // Keeps the top on the text it showed; after the layout has heard of the change.
    void textChanged(const TextChange &change);

    // Rows wholly inside the viewport at the layout's row height: the bar's page.
    int visibleRows() const;
    // The document's row at the top, and the highest such row the view scrolls to.
    qsizetype topRowNumber() const;
    qsizetype scrollMaximum() const;
    qreal topOffset() const; // pixels of the top's segment above its top row
    // From the viewport's top; none when far outside it.
    std::optional<qreal> segmentTop(Segment segment) const;

    RowPlace rowsFrom(RowPlace place, qsizetype rows) const; // down, or up when negative
    RowPlace rowOf(qsizetype position) const;
    RowPlace lowestTop() const;
    bool showsWhole(RowPlace row) const;
    // The top nearest to the current one that shows `row` whole.
    RowPlace topShowing(RowPlace row) const;
    // A page down goes on from the first row not shown whole; a page up
    // shows the rows that fit above the top.
    RowPlace pageDown() const;
    RowPlace pageUp() const;

private:
    qreal heightOf(RowPlace row) const;
    // The highest top whose rows down to `bottom` fit in the viewport.
    RowPlace topAbove(RowPlace bottom) const;

    const TextDocument &m_document;
    TextViewLayout &m_layout;
    qreal m_height = 0;
    RowPlace m_top;
};
