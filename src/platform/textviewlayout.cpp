/*
 * Lays out the document's text as wrapped rows, one segment at a time, and maps between document
 * positions and offsets in those layouts. piecesOf() cuts a long line and remembers the cuts,
 * layout() builds a QTextLayout on first request and keeps it under its segment, and preedit text
 * goes into the layout but not into the document. After an edit, changed() must run before the
 * other lookups, laidOutAt() excepted, because the remembered cuts and layouts still describe the
 * old text.
 */
#include "platform/textviewlayout.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>

void TextViewLayout::setFont(const QFont &font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    // Windows text boxes stop every eight average character widths.
    m_tabStop = 8 * metrics.averageCharWidth();
    m_rowHeight = metrics.height();
    // The rows were wrapped with the old metrics. The pieces stay, since they are cut by text
    // units and not by width.
    clear();
}

void TextViewLayout::setWidth(qreal width)
{
    // An unchanged width keeps the layouts, so a repeated call costs nothing.
    if (width == m_width)
        return;
    m_width = width;
    clear();
}

void TextViewLayout::setPreedit(const Preedit &preedit)
{
    // The segment the preedit leaves and the one it enters both hold stale text. The old position
    // may lie past the end of a document that has since shrunk, hence the qMin.
    for (const qsizetype position : {m_preedit.position, preedit.position}) {
        if (position >= 0)
            m_layouts.erase(segmentOf(qMin(position, m_document.length())));
    }
    m_preedit = preedit;
}

qsizetype TextViewLayout::pieceBoundary(qsizetype line, qsizetype offset) const
{
    // A surrogate pair stays in one piece.
    const qsizetype at = m_document.lineStart(line) + offset;
    // With a pair at offsets 1023 and 1024, a cut at 1024 moves to 1025. The offset must be at
    // least 1, as the unit before it is read.
    if (m_document.at(at).isLowSurrogate() && m_document.at(at - 1).isHighSurrogate())
        return offset + 1;
    return offset;
}

const std::vector<qsizetype> *TextViewLayout::piecesOf(qsizetype line) const
{
    const qsizetype length = m_document.lineEnd(line) - m_document.lineStart(line);
    if (length <= pieceLength) {
        // A line that has shrunk to one piece must lose its old cuts, or laidOutAt() would go on
        // using them.
        m_pieces.erase(line);
        return nullptr;
    }
    // Cuts are made once and then kept: a line of 2500 units gets the starts 0, 1024 and 2048.
    // Later edits move them in editInsideLine() instead of cutting afresh.
    auto [found, added] = m_pieces.try_emplace(line);
    if (added) {
        found->second.push_back(0);
        // A pair kept whole may move a boundary onto the line's end; no piece
        // is left empty.
        for (qsizetype offset = pieceLength; offset < length; offset += pieceLength) {
            if (const qsizetype boundary = pieceBoundary(line, offset); boundary < length)
                found->second.push_back(boundary);
        }
    }
    return &found->second;
}

qsizetype TextViewLayout::pieceCount(qsizetype line) const
{
    const std::vector<qsizetype> *pieces = piecesOf(line);
    return pieces ? qsizetype(pieces->size()) : 1;
}

qsizetype TextViewLayout::segmentStart(Segment segment) const
{
    const qsizetype lineStart = m_document.lineStart(segment.line);
    const std::vector<qsizetype> *pieces = piecesOf(segment.line);
    return pieces ? lineStart + (*pieces)[std::size_t(segment.piece)] : lineStart;
}

qsizetype TextViewLayout::segmentEnd(Segment segment) const
{
    // The last piece stops before the line break, while an earlier piece stops where the next one
    // starts.
    if (segment.piece + 1 >= pieceCount(segment.line))
        return m_document.lineEnd(segment.line);
    return segmentStart(Segment{segment.line, segment.piece + 1});
}

Segment TextViewLayout::segmentOf(qsizetype position) const
{
    const qsizetype line = m_document.lineOf(position);
    const std::vector<qsizetype> *pieces = piecesOf(line);
    if (!pieces)
        return Segment{line, 0};
    const qsizetype offset = position - m_document.lineStart(line);
    // A position on a boundary belongs to the piece that starts there: with starts 0, 1024 and
    // 2048, offset 1024 finds the third entry and gives piece 1. The first start is 0, so the
    // result is not negative.
    const auto after = std::upper_bound(pieces->begin(), pieces->end(), offset);
    return Segment{line, qsizetype(after - pieces->begin()) - 1};
}

bool TextViewLayout::next(Segment &segment) const
{
    if (segment.piece + 1 < pieceCount(segment.line)) {
        ++segment.piece;
        return true;
    }
    // At the end of the document `segment` is left as it was.
    if (segment.line + 1 >= m_document.lineCount())
        return false;
    segment = Segment{segment.line + 1, 0};
    return true;
}

bool TextViewLayout::previous(Segment &segment) const
{
    if (segment.piece > 0) {
        --segment.piece;
        return true;
    }
    if (segment.line == 0)
        return false;
    segment.line -= 1;
    // The line must be changed first, because the piece count is that of the line being entered.
    segment.piece = pieceCount(segment.line) - 1;
    return true;
}

bool TextViewLayout::holdsPreedit(Segment segment) const
{
    // At a piece boundary the preedit stands in the later piece, as segmentOf() decides.
    return m_preedit.position >= 0 && !m_preedit.text.isEmpty() &&
           segmentOf(m_preedit.position) == segment;
}

int TextViewLayout::offsetIn(Segment segment, qsizetype position, bool character) const
{
    const qsizetype offset = position - segmentStart(segment);
    // With a segment starting at 100 and three preedit units at 105, the caret at 105 has offset
    // 5, the character at 105 has offset 8, and position 106 has offset 9.
    if (holdsPreedit(segment) &&
        (position > m_preedit.position || (character && position == m_preedit.position)))
        return int(offset + m_preedit.text.size());
    return int(offset);
}

qsizetype TextViewLayout::positionOf(Segment segment, int offset) const
{
    qsizetype position = segmentStart(segment) + offset;
    // Offsets inside the preedit all map to its position. In the same example offset 7 gives 107,
    // which becomes 105, and offset 9 gives 109, which becomes 106.
    if (holdsPreedit(segment) && position > m_preedit.position)
        position = qMax(m_preedit.position, position - m_preedit.text.size());
    return qMin(position, segmentEnd(segment));
}

const QTextLayout &TextViewLayout::layout(Segment segment)
{
    Entry &entry = m_layouts[segment];
    // Marked before the early return, so that a layout found in the cache also survives the next
    // prune().
    entry.generation = m_generation;
    if (entry.layout)
        return *entry.layout;

    const qsizetype start = segmentStart(segment);
    // The layout is held by pointer, so a reference to it stays good when its entry moves to
    // another map, until that entry is erased.
    entry.layout =
        std::make_unique<QTextLayout>(m_document.mid(start, segmentEnd(segment) - start), m_font);
    QTextLayout &layout = *entry.layout;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(m_tabStop);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    if (holdsPreedit(segment)) {
        const int at = int(m_preedit.position - start);
        layout.setPreeditArea(at, m_preedit.text);
        QList<QTextLayout::FormatRange> formats = m_preedit.formats;
        // The formats count from the start of the preedit text, but QTextLayout wants them from
        // the start of the segment.
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        // The width comes before the height is read, since setting it is what breaks the row and
        // measures it.
        row.setLineWidth(m_width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return layout;
}

std::optional<std::pair<Segment, qreal>> TextViewLayout::laidOutAt(qsizetype position) const
{
    Segment segment{m_document.lineOf(position), 0};
    // Looks straight into m_pieces, because piecesOf() could cut or forget pieces by the new text
    // while the layouts still belong to the old. A line without an entry counts as one piece.
    if (const auto pieces = m_pieces.find(segment.line); pieces != m_pieces.end()) {
        const qsizetype offset = position - m_document.lineStart(segment.line);
        const std::vector<qsizetype> &starts = pieces->second;
        segment.piece =
            qsizetype(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    }
    const auto found = m_layouts.find(segment);
    if (found == m_layouts.end() || !found->second.layout)
        return std::nullopt;
    return std::pair{segment, found->second.layout->boundingRect().height()};
}

void TextViewLayout::changed(const TextChange &change)
{
    // Only an edit that keeps the line breaks, in a line already cut, can reuse the line's other
    // pieces.
    if (change.linesRemoved == 0 && change.linesInserted == 0 && m_pieces.count(change.line))
        editInsideLine(change.line, change);
    else
        forgetLines(change.line, change.line + change.linesRemoved,
                    change.linesInserted - change.linesRemoved);
}

void TextViewLayout::forgetLines(qsizetype first, qsizetype last, qsizetype shift)
{
    std::map<Segment, Entry> kept;
    for (auto &[segment, entry] : m_layouts) {
        if (segment.line < first)
            kept.emplace(segment, std::move(entry));
        else if (segment.line > last)
            kept.emplace(Segment{segment.line + shift, segment.piece}, std::move(entry));
    }
    m_layouts = std::move(kept);
    std::map<qsizetype, std::vector<qsizetype>> pieces;
    for (auto &[line, starts] : m_pieces) {
        if (line < first)
            pieces.emplace(line, std::move(starts));
        else if (line > last)
            pieces.emplace(line + shift, std::move(starts));
    }
    m_pieces = std::move(pieces);
}

// Pieces before the edit keep their place, those after it move with the
// text; only the pieces the edit touched are laid out again.
void TextViewLayout::editInsideLine(qsizetype line, const TextChange &change)
{
    // The document already has the new text, while these starts still describe the old one.
    std::vector<qsizetype> &pieces = m_pieces[line];
    const qsizetype offset = change.position - m_document.lineStart(line);
    const qsizetype shift = change.inserted - change.removed;
    const qsizetype first =
        qsizetype(std::upper_bound(pieces.begin(), pieces.end(), offset) - pieces.begin() - 1);
    qsizetype last = first; // the last piece the removed text reached into
    for (qsizetype i = first + 1; i < qsizetype(pieces.size()); ++i) {
        // Take starts 0, 1024, 2048 and 3072, with 600 units removed at 1500 and 10 inserted. The
        // start 2048 is within 2100, so its piece merges into piece 1, and 3072 moves by -590 to
        // 2482. A start exactly at the end of the removed text merges too.
        if (pieces[std::size_t(i)] <= offset + change.removed) {
            last = i;
            pieces[std::size_t(i)] = offset;
        } else {
            pieces[std::size_t(i)] += shift;
        }
    }
    pieces.erase(pieces.begin() + first + 1, pieces.begin() + last + 1);

    const qsizetype length = m_document.lineEnd(line) - m_document.lineStart(line);
    const qsizetype start = pieces[std::size_t(first)];
    const qsizetype end =
        first + 1 < qsizetype(pieces.size()) ? pieces[std::size_t(first + 1)] : length;
    if (length <= pieceLength || end == start) {
        // A line now short, or a piece left empty, is cut anew on the next request. This replaces
        // m_pieces, so `pieces` must not be used afterwards.
        forgetLines(line, line, 0);
        return;
    }
    // A piece grown past two pieces' length is cut again.
    std::vector<qsizetype> cuts;
    if (end - start > 2 * pieceLength) {
        // The last part keeps more than half a piece before a cut moves for a pair: 3000 units are
        // cut at 1024 and 2048, but 2500 only at 1024, as 452 units would be left.
        for (qsizetype at = start + pieceLength; end - at > pieceLength / 2; at += pieceLength)
            cuts.push_back(pieceBoundary(line, at));
    }
    pieces.insert(pieces.begin() + first + 1, cuts.begin(), cuts.end());
    // Two cuts made and one piece merged away move the later pieces up by one.
    const qsizetype moved = qsizetype(cuts.size()) - (last - first);

    std::map<Segment, Entry> kept;
    // Layouts from `first` to `last` are left out and so destroyed; the others are kept under
    // their new piece numbers.
    for (auto &[segment, entry] : m_layouts) {
        if (segment.line != line || segment.piece < first)
            kept.emplace(segment, std::move(entry));
        else if (segment.piece > last)
            kept.emplace(Segment{line, segment.piece + moved}, std::move(entry));
    }
    m_layouts = std::move(kept);
}

void TextViewLayout::prune()
{
    std::erase_if(m_layouts,
                  [this](const auto &item) { return item.second.generation != m_generation; });
    // Raised after the erase, so that layouts just kept must be asked for again before the next
    // prune.
    ++m_generation;
}
