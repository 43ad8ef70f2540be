/*
 * Runs the machine for callers that want kinds or states but no tokens. startState packs a
 * starting mode and the end tag that may close it into a State; scan starts a machine from such a
 * State and returns what run gives. The sink's type is chosen by whether spans are wanted, so a
 * scan without them goes through a machine built for states alone.
 */
#include "htmltokenizer.h"

#include "htmlmachine.h"

namespace html
{
namespace
{
using namespace machine;

// What a sink that keeps no tokens passes over.
struct NoTokens {
    void append(Field, QStringView) {}
    void reference(Field, char32_t, char32_t) {}
    void begin(TokenType) {}
    void beginAttribute() {}
    void beginDoctypeName() {}
    void beginPublicId() {}
    void beginSystemId() {}
    void selfClosing() {}
    void forceQuirks() {}
    void emitToken() {}
};

// Takes only the kinds, as runs.
class SpanSink : public NoTokens
{
public:
    SpanSink(std::vector<Span> *spans) : m_spans(spans), m_first(spans->size()) {}

    void paint(qsizetype from, qsizetype to, Kind kind)
    {
        // Spans that were there before this sink was made are never lengthened, even when they
        // touch. After that, painting 0 to 3 and 3 to 5 in one kind gives one span of length 5.
        if (m_spans->size() > m_first) {
            Span &last = m_spans->back();
            if (last.kind == kind && last.start + last.length == from) {
                last.length = to - last.start;
                return;
            }
        }
        m_spans->push_back(Span{from, to - from, kind});
    }

private:
    std::vector<Span> *m_spans;
    std::size_t m_first;
};

// Takes nothing: only the state is wanted.
struct StateSink : NoTokens {
    // Lets textState and reference step over whole references, which change no state.
    static constexpr bool statesOnly = true;
    void paint(qsizetype, qsizetype, Kind) {}
};
} // namespace

State startState(Start start, QStringView lastStartTag)
{
    Fields fields;
    switch (start) {
    case Start::Data:
        fields.tk = Tk::Data;
        break;
    case Start::Rcdata:
        fields.tk = Tk::Rcdata;
        break;
    case Start::Rawtext:
        fields.tk = Tk::Rawtext;
        break;
    case Start::ScriptData:
        fields.tk = Tk::ScriptData;
        break;
    case Start::Plaintext:
        fields.tk = Tk::Plaintext;
        break;
    case Start::CdataSection:
        fields.tk = Tk::CdataSection;
        break;
    }
    // elementNamed can also answer svg or math, whose end tags close no text state, so those leave
    // the field at its default.
    const Element element = elementNamed(lastStartTag);
    if (element != Element::Svg && element != Element::Math)
        fields.appropriate = element;
    return pack(fields);
}

Scanned scan(State state, QStringView text, qsizetype from, qsizetype to, bool endOfInput,
             std::vector<Span> *spans)
{
    if (!spans) {
        StateSink sink;
        Machine<StateSink> machine(state, text, endOfInput, Switching::AsTreeBuilder, sink);
        return machine.run(from, to);
    }
    SpanSink sink(spans);
    Machine<SpanSink> machine(state, text, endOfInput, Switching::AsTreeBuilder, sink);
    return machine.run(from, to);
}

} // namespace html
