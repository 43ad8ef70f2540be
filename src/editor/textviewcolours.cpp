// The colours of the HTML the text is, from the tokenizer's states kept
// along the lines.
#include "editor/colouredrows.h"
#include "editor/textviewlayout.h"

#include <utility>

void TextViewLayout::setColoured(bool coloured)
{
    if (coloured == m_coloured)
        return;
    m_coloured = coloured;
    m_states.setDerivingInBackground(coloured);
    // Layouts may carry colours as formats made under the old setting, so all go; the row counts
    // stay.
    m_layouts.clear();
}

// The spans of a segment that are not plain text, in the units of its
// layout, the text being composed standing between the units around it.
std::vector<html::Span> TextViewLayout::colourSpans(Segment segment, Entry &entry)
{
    std::vector<html::Span> shown;
    if (!m_coloured)
        return shown;
    const bool preedit = holdsPreedit(segment);
    const qsizetype at = preedit ? m_preedit.position - segmentStart(segment) : 0;
    const qsizetype preeditLength = preedit ? m_preedit.text.size() : 0;
    // The end is passed relative to the line, like the start, while the spans that come back are
    // taken as relative to the segment.
    const TokenStates::Colouring colouring = m_states.colour(
        segment.line, segment.start, segmentEnd(segment) - m_document.lineStart(segment.line));
    // These record which state the colours came from and when, for dropStaleColours to judge them
    // later.
    entry.coloured = true;
    entry.settled = colouring.settled;
    entry.colouredFrom = colouring.lineStart;
    entry.colouredAt = m_states.changes();
    for (const html::Span &span : colouring.spans) {
        if (span.kind == html::Kind::Text)
            continue;
        const qsizetype end = span.start + span.length;
        // A span around the composition is split so that the composed text takes no colour. With 3
        // units composed at 5, a span over 2 to 8 becomes 2 to 5 and 8 to 11.
        if (preedit && span.start < at && end > at) {
            shown.push_back(html::Span{span.start, at - span.start, span.kind});
            shown.push_back(html::Span{at + preeditLength, end - at, span.kind});
        } else {
            const qsizetype shift = preedit && span.start >= at ? preeditLength : 0;
            shown.push_back(html::Span{span.start + shift, span.length, span.kind});
        }
    }
    return shown;
}

// The text being composed is underlined by formats, which the colours then
// join, drawn by Qt.
QList<QTextLayout::FormatRange> TextViewLayout::preeditFormats(Segment segment,
                                                               const Entry &entry) const
{
    QList<QTextLayout::FormatRange> formats = colourRanges(entry.colours);
    const int at = int(m_preedit.position - segmentStart(segment));
    for (QTextLayout::FormatRange range : m_preedit.formats) {
        // The input method's ranges count from the start of the composed text, the layout's from
        // the start of the segment.
        range.start += at;
        formats.append(range);
    }
    return formats;
}

void TextViewLayout::setSelection(qsizetype start, qsizetype end)
{
    const std::pair<qsizetype, qsizetype> selection{qMin(start, end), qMax(start, end)};
    const std::pair<qsizetype, qsizetype> before = std::exchange(m_selection, selection);
    // Without colours no layout carries formats for it.
    if (selection == before || !m_coloured)
        return;
    // Only a segment with an edge of the old or new selection in it can change between cut and
    // uncut; those wholly inside or outside keep their layouts.
    for (const auto &[first, last] : {before, selection}) {
        if (first == last)
            continue;
        for (const qsizetype edge : {first, last}) {
            // The selection from before may reach past the end of a text since shortened.
            if (edge >= 0 && edge <= m_document.length())
                m_layouts.erase(segmentOf(edge));
        }
    }
}

bool TextViewLayout::cutBySelection(Segment segment) const
{
    if (m_selection.first == m_selection.second)
        return false;
    const qsizetype start = segmentStart(segment);
    const qsizetype end = segmentEnd(segment);
    // Edges on the segment's own bounds do not cut it: for a segment from 100 to 200, a selection
    // of 100 to 200 does not, one of 150 to 300 does.
    return (m_selection.first > start && m_selection.first < end) ||
           (m_selection.second > start && m_selection.second < end);
}

std::span<const html::Span> TextViewLayout::colours(Segment segment)
{
    // Laid out first, as this makes the entry and decides whether the colours go in as formats. If
    // they did, the layout draws them itself and an empty span is returned.
    const QTextLayout &shown = layout(segment);
    if (!shown.formats().isEmpty())
        return {};
    Entry &entry = m_layouts[segment];
    if (!entry.coloured)
        entry.colours = colourSpans(segment, entry);
    // Points into the entry, so it must not be kept past a call that drops layouts or their
    // colours.
    return entry.colours;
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
    const auto stale = [&](qsizetype line, const Entry &entry) {
        if (!entry.coloured)
            return false;
        // Colours from an unsure state stay until settling has passed their line, then are worked
        // out anew whether or not the state changed.
        if (!entry.settled)
            return line < settled;
        // Both ends of the changed range are included. An entry coloured since the last change
        // already has the new state.
        if (line < changed.first || line > changed.second || entry.colouredAt >= m_states.changes())
            return false;
        const std::optional<html::State> kept = m_states.kept(line);
        // A line whose state came out the same keeps its colours; one with no state kept cannot be
        // checked and loses them.
        return !kept || *kept != entry.colouredFrom;
    };
    // A layout without formats keeps its rows; only its colours go.
    for (auto item = m_layouts.begin(); item != m_layouts.end();) {
        Entry &entry = item->second;
        if (!stale(item->first.line, entry)) {
            ++item;
            continue;
        }
        m_recoloured = true;
        // Colours in the formats cannot be taken out alone, so the whole layout goes.
        if (entry.layout && !entry.layout->formats().isEmpty()) {
            item = m_layouts.erase(item);
            continue;
        }
        entry.coloured = false;
        entry.colours.clear();
        ++item;
    }
}

bool TextViewLayout::takeRecoloured()
{
    // Reading clears the flag, so each recolouring is reported once.
    return std::exchange(m_recoloured, false);
}
