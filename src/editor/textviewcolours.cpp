// The colours of the HTML the text is, from the tokenizer's states kept
// along the lines.
#include "editor/htmlpalette.h"
#include "editor/textviewlayout.h"

void TextViewLayout::setKindFormats()
{
    for (std::size_t kind = 0; kind < m_kindFormats.size(); ++kind)
        m_kindFormats[kind].setForeground(htmlColour(html::Kind(kind)));
}

void TextViewLayout::setColoured(bool coloured)
{
    if (coloured == m_coloured)
        return;
    m_coloured = coloured;
    m_states.setDerivingInBackground(coloured);
    m_layouts.clear();
}

QList<QTextLayout::FormatRange> TextViewLayout::colourFormats(Segment segment, Entry &entry)
{
    QList<QTextLayout::FormatRange> formats;
    const bool preedit = holdsPreedit(segment);
    const int at = preedit ? int(m_preedit.position - segmentStart(segment)) : 0;
    const int preeditLength = preedit ? int(m_preedit.text.size()) : 0;
    if (m_coloured) {
        const TokenStates::Colouring colouring = m_states.colour(
            segment.line, segment.start, segmentEnd(segment) - m_document.lineStart(segment.line));
        entry.coloured = true;
        entry.settled = colouring.settled;
        entry.colouredFrom = colouring.lineStart;
        entry.colouredAt = m_states.changes();
        for (const html::Span &span : colouring.spans) {
            if (span.kind == html::Kind::Text)
                continue;
            const QTextCharFormat &format = m_kindFormats[std::size_t(span.kind)];
            const int start = int(span.start);
            const int end = int(span.start + span.length);
            // The text being composed stands between the units around it.
            if (preedit && start < at && end > at) {
                formats.append(QTextLayout::FormatRange{start, at - start, format});
                formats.append(QTextLayout::FormatRange{at + preeditLength, end - at, format});
            } else {
                const int shift = preedit && start >= at ? preeditLength : 0;
                formats.append(QTextLayout::FormatRange{start + shift, end - start, format});
            }
        }
    }
    if (preedit) {
        for (QTextLayout::FormatRange range : m_preedit.formats) {
            range.start += at;
            formats.append(range);
        }
    }
    return formats;
}

qsizetype TextViewLayout::settleColours(const QElapsedTimer &clock, qint64 deadline,
                                        qsizetype lines)
{
    if (!m_coloured)
        return 0;
    const qsizetype scanned = m_states.settle(clock, deadline, lines);
    dropStaleColours();
    return scanned;
}

// Layouts coloured from a state since changed, or from an unsure one since
// made sure.
void TextViewLayout::dropStaleColours()
{
    const std::pair<qsizetype, qsizetype> changed = m_states.takeChanged();
    const qsizetype settled = m_states.firstUnsettled();
    const std::size_t before = m_layouts.size();
    std::erase_if(m_layouts, [&](const auto &item) {
        const qsizetype line = item.first.line;
        const Entry &entry = item.second;
        if (!entry.coloured)
            return false;
        if (!entry.settled)
            return line < settled;
        if (line < changed.first || line > changed.second || entry.colouredAt >= m_states.changes())
            return false;
        const std::optional<html::State> kept = m_states.kept(line);
        return !kept || *kept != entry.colouredFrom;
    });
    if (m_layouts.size() != before)
        m_recoloured = true;
}

bool TextViewLayout::takeRecoloured()
{
    return std::exchange(m_recoloured, false);
}
