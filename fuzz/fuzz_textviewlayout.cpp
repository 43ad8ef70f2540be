// The view's pieces of long lines against the document: random edits, long
// runs typed or removed, lines joined and split. After every edit each
// line's pieces follow one another from its start to its end, none empty
// or too long; every piece laid out before the edit and kept holds the
// document's text of that piece; the rows start where they start in the
// line laid out whole; the rows before each line and the line at each row
// agree with them, after edits and after the width changed and changed back;
// and the count of rows is the sum of them all. The tokenizer's states kept
// before the first unsettled line, and all of them once settled, are those of
// a scan from the text's start, and every piece is coloured as that scan
// colours it.
#include "editor/colouredrows.h"
#include "editor/htmlpalette.h"
#include "editor/textviewlayout.h"
#include "fuzzcheck.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextLayout>
#include <vector>

namespace
{

// Long runs take the first six, short edits any.
const char16_t units[] = {u'a',  u' ', 0xD83D, 0xDE00, u'x', u'.', u'\r',
                          u'\n', u'<', u'!',   u'-',   u'>', u'"', u'/'};

void layOutEverything(TextViewLayout &layout)
{
    for (Segment segment{};;) {
        layout.layout(segment);
        if (!layout.next(segment))
            break;
    }
}

std::vector<qsizetype> rowStartsOfWhole(const QString &line, qreal width)
{
    QTextLayout whole(line, QFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    for (QTextLine row = whole.createLine(); row.isValid(); row = whole.createLine())
        row.setLineWidth(width);
    whole.endLayout();
    std::vector<qsizetype> starts;
    for (int i = 0; i < whole.lineCount(); ++i)
        starts.push_back(whole.lineAt(i).textStart());
    return starts;
}

void check(TextViewLayout &layout, const TextDocument &document)
{
    qsizetype rows = 0;
    for (qsizetype line = 0; line < document.lineCount(); ++line) {
        const qsizetype lineStart = document.lineStart(line);
        FUZZ_REQUIRE(layout.rowsBefore(Segment{line, 0}) == rows);
        qsizetype expected = lineStart;
        std::vector<qsizetype> rowStarts;
        for (Segment segment{line, 0};;) {
            FUZZ_REQUIRE(layout.segmentStart(segment) == expected);
            const qsizetype end = layout.segmentEnd(segment);
            FUZZ_REQUIRE(end > expected || document.lineEnd(line) == lineStart);
            FUZZ_REQUIRE(end - expected <= 16 * TextViewLayout::pieceLength);
            FUZZ_REQUIRE(layout.segmentOf(expected) == segment);
            const QTextLayout &piece = layout.layout(segment);
            FUZZ_REQUIRE(piece.text() == document.mid(expected, end - expected));
            for (int i = 0; i < piece.lineCount(); ++i)
                rowStarts.push_back(expected - lineStart + piece.lineAt(i).textStart());
            FUZZ_REQUIRE(layout.rowAt(rows) == std::pair(segment, 0));
            rows += piece.lineCount();
            expected = end;
            if (!layout.next(segment) || segment.line != line)
                break;
        }
        FUZZ_REQUIRE(expected == document.lineEnd(line));
        // Past 4096 units QTextLayout shapes a line whole in parts of its own.
        if (expected - lineStart < 4096)
            FUZZ_REQUIRE(rowStarts == rowStartsOfWhole(document.lineText(line), 300));
    }
    FUZZ_REQUIRE(layout.rowCount() == rows);
}

// The state at each line's start, scanned from the text's start, and the
// state past the end.
std::vector<html::State> freshStates(const TextDocument &document)
{
    std::vector<html::State> states{html::startState()};
    const QString text = document.mid(0, document.length());
    for (qsizetype line = 0; line < document.lineCount(); ++line) {
        const bool last = line + 1 == document.lineCount();
        const qsizetype end = last ? text.size() : document.lineStart(line + 1);
        states.push_back(
            html::scan(states.back(), text, document.lineStart(line), end, last, nullptr).state);
    }
    return states;
}

void checkStates(TextViewLayout &layout, const TextDocument &document)
{
    const std::vector<html::State> fresh = freshStates(document);
    const qsizetype settled = layout.tokenStates().firstUnsettled();
    layout.tokenStates().forEachKept([&](qsizetype line, html::State state) {
        FUZZ_REQUIRE(line < document.lineCount());
        FUZZ_REQUIRE(line >= settled || state == fresh[std::size_t(line)]);
    });
    QElapsedTimer clock;
    clock.start();
    while (layout.hasColoursToSettle())
        layout.settleColours(clock, clock.elapsed() + 100);
    layout.tokenStates().forEachKept([&](qsizetype line, html::State state) {
        FUZZ_REQUIRE(state == fresh[std::size_t(line)]);
    });
    const QString text = document.mid(0, document.length());
    for (Segment segment{};;) {
        const qsizetype lineStart = document.lineStart(segment.line);
        const qsizetype start = layout.segmentStart(segment) - lineStart;
        const qsizetype end = layout.segmentEnd(segment) - lineStart;
        const bool last = segment.line + 1 == document.lineCount();
        std::vector<html::Span> spans;
        html::scan(fresh[std::size_t(segment.line)], text, lineStart,
                   last ? text.size() : document.lineStart(segment.line + 1), last, &spans);
        QList<QTextLayout::FormatRange> expected;
        for (const html::Span &span : spans) {
            const qsizetype from = qMax(span.start - lineStart, start);
            const qsizetype to = qMin(span.start - lineStart + span.length, end);
            if (to > from && span.kind != html::Kind::Text) {
                QTextCharFormat format;
                format.setForeground(htmlColour(span.kind));
                expected.append(
                    QTextLayout::FormatRange{int(from - start), int(to - from), format});
            }
        }
        const QList<QTextLayout::FormatRange> shown =
            colourRanges(layout.colours(segment)) + layout.layout(segment).formats();
        FUZZ_REQUIRE(shown.size() == expected.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            FUZZ_REQUIRE(shown[i].start == expected[i].start);
            FUZZ_REQUIRE(shown[i].length == expected[i].length);
            FUZZ_REQUIRE(shown[i].format.foreground() == expected[i].format.foreground());
        }
        if (!layout.next(segment))
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TextDocument document;
    TextViewLayout layout(document);
    layout.setWidth(300);
    layout.setColoured(true);
    QObject::connect(&document, &TextDocument::textChanged,
                     [&layout](const TextChange &change) { layout.changed(change); });
    for (std::size_t at = 0; at + 3 < size; at += 4) {
        layOutEverything(layout);
        const qsizetype length = document.length();
        const qsizetype position =
            document.snapped(qsizetype(data[at] | data[at + 1] << 8) % (length + 1));
        const qsizetype removed = std::min<qsizetype>(
            data[at + 2] & 0x80 ? data[at + 2] * 20 : data[at + 2] % 4, length - position);
        // A long run now and then makes and cuts long lines.
        const bool run = data[at + 3] & 0x80;
        const int count = run ? (data[at + 3] & 0x7F) * 24 : data[at + 3] % 5;
        const std::size_t choices = run ? 6 : std::size(units);
        QString inserted;
        for (int i = 0; i < count; ++i)
            inserted += QChar(units[(data[at + 3] + i * (data[at] | 1)) % choices]);
        document.replace(position, removed, inserted, TextDocument::EditKind::Action);
        if (data[at + 2] & 0x40) {
            // Counted at another width, then back: the counts stand as estimates.
            layout.setWidth(240);
            QElapsedTimer clock;
            clock.start();
            while (layout.countRows(clock, clock.elapsed() + 100)) {
            }
            layout.setWidth(300);
        }
        check(layout, document);
        checkStates(layout, document);
    }
    return 0;
}
