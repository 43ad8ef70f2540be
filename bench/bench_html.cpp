// The HTML tokenizer's scan over 100 million units of markup, whole and line
// by line with the state kept at each line start, against a plain pass that
// counts "<" over the same text in the same run.
#include "benchtools.h"
#include "html/htmltokenizer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr qsizetype targetUnits = 100'000'000;

// A page's kinds of lines: tags with attributes, text with references,
// Japanese text, comments, a script with its escapes, a style sheet.
QString document()
{
    const QString piece = QStringLiteral(
        "<!DOCTYPE html>\r\n"
        "<html lang=\"ja\">\r\n"
        "<head><meta charset=\"utf-8\"><title>Quillnest &amp; friends</title>\r\n"
        "<style>\r\n"
        "p > a { color: #333; font-family: \"MS Gothic\", sans-serif; }\r\n"
        "</style>\r\n"
        "<script>\r\n"
        "var a = '</p>'; if (a < b && c > d) { document.write('<!--<script>x</script>-->'); }\r\n"
        "</script>\r\n"
        "</head>\r\n"
        "<body>\r\n"
        "<!-- the table of contents -->\r\n"
        "<div class=\"toc\" id=main><a href=\"page.html?a=1&amp;b=2\" title='next page'>"
        "next</a></div>\r\n"
        "<p>日本語の文書とカタカナ、ひらがなの段落です。&copy; 2021 &#x3042;&#12354;</p>\r\n"
        "<p>Quillnest writes HTML by hand, and reads it back too.<br>\r\n"
        "<td>ｶﾀｶﾅ ＡＢＣ</td> plain words and more plain words, and a few words more</td>\r\n"
        "<textarea rows=3>a <b> &lt; c</textarea>\r\n"
        "</body>\r\n"
        "</html>\r\n");
    return repeatedUpTo(piece, targetUnits);
}

std::vector<qsizetype> lineStarts(const QString &text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    }
    if (starts.back() == text.size())
        starts.pop_back();
    return starts;
}

double bestSeconds(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(work));
    return *std::min_element(times.begin(), times.end());
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString text = document();
    const std::vector<qsizetype> starts = lineStarts(text);
    const double units = double(text.size());
    std::printf("text: %lld units in %lld lines\n", qlonglong(text.size()),
                qlonglong(starts.size()));

    qsizetype brackets = 0;
    const double reference =
        bestSeconds(3, [&] { brackets = std::count(text.cbegin(), text.cend(), u'<'); });

    html::Scanned whole;
    const double wholeScan = bestSeconds(
        3, [&] { whole = html::scan(html::startState(), text, 0, text.size(), true, nullptr); });

    // As the background colouring goes: each line's spans, then its end
    // state kept for the next line.
    std::vector<html::State> states(starts.size());
    qsizetype spanCount = 0;
    const double byLines = bestSeconds(3, [&] {
        std::vector<html::Span> spans;
        html::State state = html::startState();
        spanCount = 0;
        for (std::size_t line = 0; line < starts.size(); ++line) {
            states[line] = state;
            const qsizetype end = line + 1 < starts.size() ? starts[line + 1] : text.size();
            spans.clear();
            state = html::scan(state, text, starts[line], end, end == text.size(), &spans).state;
            spanCount += qsizetype(spans.size());
        }
    });

    std::printf("count of '<' (%lld)             %7.1f ms  %8.0f M units/s\n", qlonglong(brackets),
                reference * 1e3, units / reference / 1e6);
    std::printf("scan, whole, state only         %7.1f ms  %8.0f M units/s  ratio %5.2f\n",
                wholeScan * 1e3, units / wholeScan / 1e6, wholeScan / reference);
    std::printf("scan, by lines, %lld spans %7.1f ms  %8.0f M units/s  ratio %5.2f\n",
                qlonglong(spanCount), byLines * 1e3, units / byLines / 1e6, byLines / reference);
    report("reference_seconds", reference);
    report("whole_seconds", wholeScan);
    report("lines_seconds", byLines);
    return whole.end == text.size() ? 0 : 1;
}
