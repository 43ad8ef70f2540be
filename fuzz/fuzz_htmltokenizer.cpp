// The HTML tokenizer: any text, whole or line by line or as it arrives.
#include "fuzzcheck.h"
#include "html/htmltokenizer.h"
#include "html/htmltokens.h"

#include <QByteArray>
#include <vector>

namespace
{

// The spans cover [from, end) in order, none empty, neighbours of one kind
// joined; the kind of each unit is written into `kinds`.
void checkSpans(const std::vector<html::Span> &spans, qsizetype from, qsizetype end,
                std::vector<html::Kind> &kinds)
{
    qsizetype at = from;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        FUZZ_REQUIRE(spans[i].start == at);
        FUZZ_REQUIRE(spans[i].length > 0);
        FUZZ_REQUIRE(i == 0 || spans[i].kind != spans[i - 1].kind);
        for (qsizetype k = 0; k < spans[i].length; ++k)
            kinds[std::size_t(at + k)] = spans[i].kind;
        at += spans[i].length;
    }
    FUZZ_REQUIRE(at == end);
}

// A scan for the state alone stops where the scan for the kinds does, in the same state.
html::Scanned scanBoth(html::State state, QStringView text, qsizetype from, qsizetype to,
                       bool endOfInput, std::vector<html::Span> *spans)
{
    const html::Scanned scanned = html::scan(state, text, from, to, endOfInput, spans);
    const html::Scanned statesOnly = html::scan(state, text, from, to, endOfInput, nullptr);
    FUZZ_REQUIRE(statesOnly.state == scanned.state);
    FUZZ_REQUIRE(statesOnly.end == scanned.end);
    return scanned;
}

void check(const QString &text)
{
    const qsizetype size = text.size();
    std::vector<html::Kind> whole(static_cast<std::size_t>(size));
    {
        std::vector<html::Span> spans;
        const html::Scanned scanned = scanBoth(html::startState(), text, 0, size, true, &spans);
        FUZZ_REQUIRE(scanned.end == size);
        checkSpans(spans, 0, size, whole);
    }

    // Each line alone, from the state kept at its start.
    std::vector<html::Kind> byLines(static_cast<std::size_t>(size));
    html::State state = html::startState();
    for (qsizetype start = 0; start < size;) {
        qsizetype end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end < size)
            end += text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1;
        const QStringView line = QStringView(text).mid(start, end - start);
        std::vector<html::Span> spans;
        const html::Scanned scanned = scanBoth(state, line, 0, line.size(), end == size, &spans);
        FUZZ_REQUIRE(scanned.end == line.size());
        for (html::Span &span : spans)
            span.start += start;
        checkSpans(spans, start, end, byLines);
        state = scanned.state;
        start = end;
    }
    FUZZ_REQUIRE(byLines == whole);

    // The text arriving in pieces of one to eight units: a scan stops where
    // a look-ahead needs more and goes on from there.
    std::vector<html::Kind> arriving(static_cast<std::size_t>(size));
    state = html::startState();
    qsizetype at = 0;
    quint32 seed = quint32(size) * 2654435761u;
    for (qsizetype arrived = 0; arrived < size;) {
        seed = seed * 1103515245u + 12345u;
        arrived = std::min(size, arrived + 1 + qsizetype((seed >> 16) % 8));
        std::vector<html::Span> spans;
        const bool last = arrived == size;
        const html::Scanned scanned =
            scanBoth(state, QStringView(text).left(arrived), at, arrived, last, &spans);
        FUZZ_REQUIRE(scanned.end >= at && scanned.end <= arrived);
        FUZZ_REQUIRE(!last || scanned.end == size);
        checkSpans(spans, at, scanned.end, arriving);
        state = scanned.state;
        at = scanned.end;
    }
    FUZZ_REQUIRE(arriving == whole);

    for (const html::Start start :
         {html::Start::Data, html::Start::Rcdata, html::Start::Rawtext, html::Start::ScriptData,
          html::Start::Plaintext, html::Start::CdataSection}) {
        for (const html::TreeSwitching switching :
             {html::TreeSwitching::Off, html::TreeSwitching::On}) {
            const std::vector<html::Token> tokens =
                html::tokenize(start, u"script", text, switching);
            for (std::size_t i = 1; i < tokens.size(); ++i)
                FUZZ_REQUIRE(tokens[i].type != html::Token::Type::Character ||
                             tokens[i - 1].type != html::Token::Type::Character);
        }
    }
}

// Whatever bits a state holds, a scan from it takes the whole text.
void checkAnyState(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return;
    html::State state;
    std::memcpy(&state.bits, data, 8);
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char *>(data) + 8, qsizetype(size - 8));
    std::vector<html::Span> spans;
    const html::Scanned scanned = scanBoth(state, text, 0, text.size(), true, &spans);
    FUZZ_REQUIRE(scanned.end == text.size());
    std::vector<html::Kind> kinds(static_cast<std::size_t>(text.size()));
    checkSpans(spans, 0, text.size(), kinds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkAnyState(data, size);
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(utf16FromBytes(data, size));
    return 0;
}
