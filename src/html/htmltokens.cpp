/*
 * Turns a whole input into a list of tokens. tokenize first evens out the line breaks, then lets
 * the machine run once over the result with a TokenSink. Tags, comments and doctypes grow in
 * m_current from begin to emitToken, while text goes straight into the last token of the list. The
 * sink relies on the machine's order: begin before a token's fields, and beginAttribute before an
 * attribute's name and value.
 */
#include "htmltokens.h"

#include "htmlmachine.h"

#include <algorithm>

namespace html
{
namespace
{
using namespace machine;

class TokenSink
{
public:
    std::vector<Token> tokens;

    void paint(qsizetype, qsizetype, Kind) {}

    void append(Field field, QStringView text)
    {
        QString *target = targetOf(field);
        const qsizetype start = target->size();
        target->append(text);
        // Names are folded here, piece by piece, so emitToken can compare them directly.
        const bool name =
            field == Field::TagName || field == Field::AttributeName || field == Field::DoctypeName;
        // A null stays in Field::Characters, which textState uses for data and CDATA text. In the
        // other fields it becomes U+FFFD.
        const bool keepNull = field == Field::Characters;
        for (qsizetype i = start; i < target->size(); ++i) {
            QChar &c = (*target)[i];
            if (name && c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 0x20);
            else if (!keepNull && c.isNull())
                c = QChar(0xFFFD);
        }
    }

    // Appended as given: the changes append makes to its text do not apply to a decoded character.
    // A `second` of 0 means there is none.
    void reference(Field field, char32_t first, char32_t second)
    {
        QString *target = targetOf(field);
        *target += QStringView(QChar::fromUcs4(first));
        if (second)
            *target += QStringView(QChar::fromUcs4(second));
    }

    void begin(TokenType type)
    {
        m_current = Token{};
        switch (type) {
        case TokenType::StartTag:
            m_current.type = Token::Type::StartTag;
            break;
        case TokenType::EndTag:
            m_current.type = Token::Type::EndTag;
            break;
        case TokenType::Comment:
            m_current.type = Token::Type::Comment;
            break;
        case TokenType::Doctype:
            m_current.type = Token::Type::Doctype;
            break;
        }
    }

    void beginAttribute() { m_current.attributes.emplace_back(); }
    // Set apart from the text, so that an empty name or identifier differs from a missing one.
    void beginDoctypeName() { m_current.hasName = true; }
    void beginPublicId() { m_current.hasPublicId = true; }
    void beginSystemId() { m_current.hasSystemId = true; }
    void selfClosing() { m_current.selfClosing = true; }
    void forceQuirks() { m_current.forceQuirks = true; }

    void emitToken()
    {
        // A name that comes again is dropped with its value.
        std::vector<Attribute> kept;
        for (Attribute &attribute : m_current.attributes) {
            // Looks through `kept`, as the names already moved out of m_current can no longer be
            // compared. From a=1 b=2 A=3 the first two stay, in that order.
            if (std::none_of(kept.begin(), kept.end(),
                             [&](const Attribute &a) { return a.name == attribute.name; }))
                kept.push_back(std::move(attribute));
        }
        m_current.attributes = std::move(kept);
        tokens.push_back(std::move(m_current));
        m_current = Token{};
    }

private:
    Token m_current;

    QString *targetOf(Field field)
    {
        switch (field) {
        case Field::Characters:
        case Field::RawCharacters:
            // Neighbouring pieces share one token, so "a&amp;b" ends as "a&b". This relies on a
            // default Token being of type Character.
            if (tokens.empty() || tokens.back().type != Token::Type::Character)
                tokens.emplace_back();
            return &tokens.back().data;
        case Field::TagName:
        case Field::DoctypeName:
            return &m_current.name;
        case Field::AttributeName:
            return &m_current.attributes.back().name;
        case Field::AttributeValue:
            return &m_current.attributes.back().value;
        case Field::Comment:
            return &m_current.data;
        case Field::PublicId:
            return &m_current.publicId;
        case Field::SystemId:
            return &m_current.systemId;
        }
        return &m_current.data;
    }
};

// CR LF and a lone CR become LF, as a browser reads its input.
QString withLineFeeds(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            result += u'\n';
            // Skips the LF of a pair, so "a", CR LF, CR, "b" gives two line feeds, not three.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
} // namespace

std::vector<Token> tokenize(Start start, QStringView lastStartTag, QStringView text,
                            TreeSwitching switching)
{
    // Held in a local so that it outlasts the machine that reads it.
    const QString input = withLineFeeds(text);
    TokenSink sink;
    // `true` marks the end of the text as the end of the input, so no look-ahead waits for more.
    Machine<TokenSink> machine(startState(start, lastStartTag), input, true,
                               switching == TreeSwitching::On ? Switching::AsTreeBuilder
                                                              : Switching::TokenizerAlone,
                               sink);
    machine.run(0, input.size());
    return std::move(sink.tokens);
}

} // namespace html
