#include "platform/textviewlayout.h"

#include <QFontMetricsF>
#include <QTextOption>

void TextViewLayout::setFont(const QFont &font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    // Windows text boxes stop every eight average character widths.
    m_tabStop = 8 * metrics.averageCharWidth();
    m_rowHeight = metrics.height();
    clear();
}

void TextViewLayout::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    clear();
}

void TextViewLayout::setPreedit(const Preedit &preedit)
{
    for (const qsizetype position : {m_preedit.position, preedit.position}) {
        if (position >= 0)
            m_layouts.erase(segmentOf(qMin(position, m_document.length())));
    }
    m_preedit = preedit;
}

qsizetype TextViewLayout::pieceCount(qsizetype line) const
{
    const qsizetype length = m_document.lineEnd(line) - m_document.lineStart(line);
    return qMax(qsizetype(1), (length + pieceLength - 1) / pieceLength);
}

qsizetype TextViewLayout::segmentStart(Segment segment) const
{
    const qsizetype lineStart = m_document.lineStart(segment.line);
    if (segment.piece == 0)
        return lineStart;
    const qsizetype start = lineStart + segment.piece * pieceLength;
    // A surrogate pair stays in one piece.
    if (m_document.at(start).isLowSurrogate() && m_document.at(start - 1).isHighSurrogate())
        return start + 1;
    return start;
}

qsizetype TextViewLayout::segmentEnd(Segment segment) const
{
    if (segment.piece + 1 >= pieceCount(segment.line))
        return m_document.lineEnd(segment.line);
    return segmentStart(Segment{segment.line, segment.piece + 1});
}

Segment TextViewLayout::segmentOf(qsizetype position) const
{
    const qsizetype line = m_document.lineOf(position);
    const qsizetype end = m_document.lineEnd(line);
    position = qMin(position, end);
    qsizetype piece =
        qMin((position - m_document.lineStart(line)) / pieceLength, pieceCount(line) - 1);
    if (piece > 0 && position < segmentStart(Segment{line, piece}))
        --piece;
    return Segment{line, piece};
}

bool TextViewLayout::next(Segment &segment) const
{
    if (segment.piece + 1 < pieceCount(segment.line)) {
        ++segment.piece;
        return true;
    }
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
    segment.piece = pieceCount(segment.line) - 1;
    return true;
}

Segment TextViewLayout::last() const
{
    const qsizetype line = m_document.lineCount() - 1;
    return Segment{line, pieceCount(line) - 1};
}

bool TextViewLayout::holdsPreedit(Segment segment) const
{
    return m_preedit.position >= 0 && !m_preedit.text.isEmpty() &&
           segmentOf(m_preedit.position) == segment;
}

int TextViewLayout::offsetIn(Segment segment, qsizetype position, bool character) const
{
    const qsizetype offset = position - segmentStart(segment);
    if (holdsPreedit(segment) &&
        (position > m_preedit.position || (character && position == m_preedit.position)))
        return int(offset + m_preedit.text.size());
    return int(offset);
}

qsizetype TextViewLayout::positionOf(Segment segment, int offset) const
{
    qsizetype position = segmentStart(segment) + offset;
    if (holdsPreedit(segment) && position > m_preedit.position)
        position = qMax(m_preedit.position, position - m_preedit.text.size());
    return qMin(position, segmentEnd(segment));
}

const QTextLayout &TextViewLayout::layout(Segment segment)
{
    Entry &entry = m_layouts[segment];
    entry.generation = m_generation;
    if (entry.layout)
        return *entry.layout;

    const qsizetype start = segmentStart(segment);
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
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(m_width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    return layout;
}

void TextViewLayout::changed(const TextChange &change)
{
    const qsizetype lastChanged = change.line + change.linesRemoved;
    const qsizetype shift = change.linesInserted - change.linesRemoved;
    std::map<Segment, Entry> kept;
    for (auto &[segment, entry] : m_layouts) {
        if (segment.line < change.line)
            kept.emplace(segment, std::move(entry));
        else if (segment.line > lastChanged)
            kept.emplace(Segment{segment.line + shift, segment.piece}, std::move(entry));
    }
    m_layouts = std::move(kept);
}

void TextViewLayout::prune()
{
    std::erase_if(m_layouts,
                  [this](const auto &item) { return item.second.generation != m_generation; });
    ++m_generation;
}
