/*
 * Finds the encoding labels in a page's head and works out one edit that makes them agree with a
 * given encoding. declare() passes the start of the text to scan(), which walks the tags and hands
 * each <meta> to readMeta(); that collects label positions through AttributeReader and
 * charsetInContent(). Positions are kept as offsets into the whole text, never into a piece of it,
 * so declare() can turn them directly into an edit. A tag cut off by the end of the text adds no
 * label and ends the scan.
 */
#include "files/encodingdeclaration.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace encodingdeclaration
{

using fileencoding::Encoding;

namespace
{

// A range given by offsets rather than a view, because an edit needs to know where in the text a
// label stands.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
};

// Just these five characters separate parts of a tag. QChar::isSpace() would also accept others,
// such as the ideographic space, and split names and values in the wrong place.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// ASCII letters only: a "<" before any other character, a Japanese one for instance, does not open
// a tag.
bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool sameNoCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

Span trimmed(QStringView text, Span span)
{
    // The length is tested before each character is read, so a span of nothing but spaces shrinks
    // to length 0 without reading outside it.
    while (span.length > 0 && isSpace(text[span.start])) {
        ++span.start;
        --span.length;
    }
    while (span.length > 0 && isSpace(text[span.end() - 1]))
        --span.length;
    return span;
}

struct Attribute {
    QStringView name;
    std::optional<Span> value; // in the whole text
};

// Reads a tag's attributes as a browser's encoding prescan does, from just
// after the tag's name; false once the tag ends, or where the text ends
// inside it.
class AttributeReader
{
public:
    AttributeReader(QStringView text, qsizetype at) : m_text(text), m_at(at) {}

    qsizetype position() const { return m_at; }
    bool atTagEnd() const { return m_at < m_text.size() && m_text[m_at] == u'>'; }

    // Each call leaves m_at just after what it read. After false, atTagEnd() tells the two cases
    // apart: true when the tag closed at ">", false when the text ran out or a quote was never
    // closed.
    bool next(Attribute &attribute)
    {
        while (m_at < m_text.size() && (isSpace(m_text[m_at]) || m_text[m_at] == u'/'))
            ++m_at;
        if (m_at >= m_text.size() || m_text[m_at] == u'>')
            return false;
        const qsizetype nameStart = m_at;
        // The first character is taken whatever it is, so a stray "=" becomes part of a name and
        // each call moves forward.
        do
            ++m_at;
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != u'=' &&
               m_text[m_at] != u'/' && m_text[m_at] != u'>');
        attribute = {m_text.sliced(nameStart, m_at - nameStart), std::nullopt};
        skipSpaces();
        // An attribute without "=" is still reported, with no value; m_at already stands at the
        // next name, "/" or ">".
        if (m_at >= m_text.size() || m_text[m_at] != u'=')
            return m_at < m_text.size();
        ++m_at;
        skipSpaces();
        if (m_at >= m_text.size())
            return false;
        const QChar quote = m_text[m_at];
        if (quote == u'"' || quote == u'\'') {
            const qsizetype closing = m_text.indexOf(quote, m_at + 1);
            if (closing < 0)
                return false;
            // The quotes stay outside the span. In <meta charset="utf-8"> the quotes are at 14 and
            // 20, which gives start 15 and length 5, and reading goes on at 21, the ">".
            attribute.value = Span{m_at + 1, closing - m_at - 1};
            m_at = closing + 1;
            return true;
        }
        const qsizetype valueStart = m_at;
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != u'>')
            ++m_at;
        attribute.value = Span{valueStart, m_at - valueStart};
        return m_at < m_text.size();
    }

private:
    void skipSpaces()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    QStringView m_text;
    qsizetype m_at;
};

// "text/html; charset=Shift_JIS": where the label after the first "charset"
// followed by "=" stands.
std::optional<Span> charsetInContent(QStringView text, Span content)
{
    const QStringView value = text.sliced(content.start, content.length);
    for (qsizetype at = value.indexOf(u"charset", 0, Qt::CaseInsensitive); at >= 0;
         at = value.indexOf(u"charset", at, Qt::CaseInsensitive)) {
        // Moves past the word before testing for "=", so that when the test fails the search
        // resumes behind this match and cannot find it again.
        at += 7;
        while (at < value.size() && isSpace(value[at]))
            ++at;
        if (at >= value.size() || value[at] != u'=')
            continue;
        ++at;
        while (at < value.size() && isSpace(value[at]))
            ++at;
        if (at >= value.size())
            return std::nullopt;
        const QChar quote = value[at];
        if (quote == u'"' || quote == u'\'') {
            const qsizetype closing = value.indexOf(quote, at + 1);
            if (closing < 0)
                return std::nullopt;
            return Span{content.start + at + 1, closing - at - 1};
        }
        qsizetype end = at;
        while (end < value.size() && !isSpace(value[end]) && value[end] != u';')
            ++end;
        // For "text/html; charset=Shift_JIS" the word is at 11, the label begins at 19 and ends at
        // 28. If the content starts at 100 in the text, the result is start 119, length 9.
        return Span{content.start + at, end - at};
    }
    return std::nullopt;
}

// The labels a <meta> tag declares: its charset attribute's, and the
// charset in the content of a Content-Type pragma.
void readMeta(QStringView text, AttributeReader &reader, std::vector<Span> &labels)
{
    Attribute attribute;
    std::optional<Span> charset;
    std::optional<Span> content;
    bool seenHttpEquiv = false;
    bool pragma = false;
    while (reader.next(attribute)) {
        if (sameNoCase(attribute.name, u"http-equiv") && !seenHttpEquiv) {
            seenHttpEquiv = true;
            pragma = attribute.value &&
                     sameNoCase(text.sliced(attribute.value->start, attribute.value->length),
                                u"content-type");
        } else if (sameNoCase(attribute.name, u"content") && !content && attribute.value) {
            content = attribute.value;
        } else if (sameNoCase(attribute.name, u"charset") && !charset && attribute.value) {
            charset = attribute.value;
        }
    }
    // Nothing is taken from an unfinished tag, since the rest of it could change what it declares.
    if (!reader.atTagEnd())
        return;
    if (charset && trimmed(text, *charset).length > 0)
        labels.push_back(trimmed(text, *charset));
    if (content && pragma) {
        if (const std::optional<Span> label = charsetInContent(text, *content))
            labels.push_back(*label);
    }
}

struct Head {
    std::vector<Span> labels;
    std::optional<qsizetype> afterHeadTag; // just after <head ...>
};

// The tags before the head ends: comments, and what scripts, styles and
// the title hold, are passed over.
Head scan(QStringView text)
{
    Head head;
    qsizetype at = 0;
    while (at < text.size()) {
        at = text.indexOf(u'<', at);
        if (at < 0)
            break;
        const QStringView rest = text.sliced(at);
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = text.indexOf(u"-->", at + 4);
            if (end < 0)
                break;
            at = end + 3;
            continue;
        }
        const bool closing = rest.size() > 2 && rest[1] == u'/' && isLetter(rest[2]);
        if (!closing && !(rest.size() > 1 && isLetter(rest[1]))) {
            // Declarations, processing instructions and malformed closing tags are skipped up to
            // their ">". A lone "<", as in "a < b", is plain text and only one character is
            // passed.
            if (rest.startsWith(u"<!") || rest.startsWith(u"<?") || rest.startsWith(u"</")) {
                const qsizetype end = text.indexOf(u'>', at + 2);
                if (end < 0)
                    break;
                at = end + 1;
            } else {
                ++at;
            }
            continue;
        }
        const qsizetype nameStart = at + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < text.size() && !isSpace(text[nameEnd]) && text[nameEnd] != u'/' &&
               text[nameEnd] != u'>')
            ++nameEnd;
        const QStringView name = text.sliced(nameStart, nameEnd - nameStart);
        if (sameNoCase(name, u"body") || (closing && sameNoCase(name, u"head")))
            break;
        AttributeReader reader(text, nameEnd);
        if (!closing && sameNoCase(name, u"meta")) {
            readMeta(text, reader, head.labels);
        } else {
            // The attributes are read even though they are not wanted, because a quoted value may
            // contain ">" and the first one found need not end the tag.
            Attribute skipped;
            while (reader.next(skipped)) {
            }
        }
        if (!reader.atTagEnd())
            break;
        at = reader.position() + 1;
        if (closing)
            continue;
        if (sameNoCase(name, u"head") && !head.afterHeadTag)
            head.afterHeadTag = at;
        for (const char16_t *raw : {u"script", u"style", u"title"}) {
            if (sameNoCase(name, QStringView(raw))) {
                const qsizetype end = text.indexOf(QStringLiteral("</") + QString::fromUtf16(raw),
                                                   at, Qt::CaseInsensitive);
                // Stops at the "</" itself, so the closing tag is read as a tag on the next round.
                // Without one, the rest of the text belongs to the element and the scan ends.
                at = end < 0 ? text.size() : end;
            }
        }
    }
    return head;
}

// Tells whether a label is an accepted spelling for the encoding, ignoring case. "utf-16" fits
// both byte orders, so such a label is left alone in either.
bool labelNames(QStringView label, Encoding encoding)
{
    const auto isOneOf = [label](std::initializer_list<const char16_t *> names) {
        for (const char16_t *name : names) {
            if (sameNoCase(label, QStringView(name)))
                return true;
        }
        return false;
    };
    switch (encoding) {
    case Encoding::Cp932:
        return isOneOf({u"shift_jis", u"shift-jis", u"sjis", u"x-sjis", u"windows-31j", u"cp932",
                        u"ms_kanji", u"csshiftjis"});
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        return isOneOf({u"utf-8", u"utf8", u"unicode-1-1-utf-8"});
    case Encoding::Utf16LittleEndian:
        return isOneOf({u"utf-16", u"utf-16le"});
    case Encoding::Utf16BigEndian:
        return isOneOf({u"utf-16", u"utf-16be"});
    }
    return false;
}

} // namespace

QString nameOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LittleEndian:
    case Encoding::Utf16BigEndian:
        return QStringLiteral("UTF-16");
    case Encoding::Cp932:
        break;
    }
    return QStringLiteral("Shift_JIS");
}

Edit declare(QStringView head, Encoding encoding)
{
    // The searched part is a prefix of `head`, so offsets found in it hold in `head` too.
    const Head found = scan(head.first(std::min(head.size(), searchedUnits)));
    Edit edit;
    const QString name = nameOf(encoding);
    if (found.labels.empty()) {
        if (!fileencoding::markOf(encoding).isEmpty()) {
            edit.outcome = Outcome::NotNeeded;
        } else if (!found.afterHeadTag) {
            edit.outcome = Outcome::NoHead;
        } else {
            edit.outcome = Outcome::Inserted;
            edit.position = *found.afterHeadTag;
            edit.text = QStringLiteral("<meta charset=\"%1\">").arg(name);
        }
        return edit;
    }
    std::vector<Span> labels = found.labels;
    // A tag's content attribute may come before its charset attribute.
    std::sort(labels.begin(), labels.end(),
              [](const Span &a, const Span &b) { return a.start < b.start; });
    // Labels that already fit are kept as written, in whatever spelling; the edit runs from the
    // first wrong label to the end of the last.
    std::vector<Span> wrong;
    for (const Span &label : labels) {
        if (!labelNames(head.sliced(label.start, label.length), encoding))
            wrong.push_back(label);
    }
    if (wrong.empty())
        return edit;
    edit.outcome = Outcome::Changed;
    edit.position = wrong.front().start;
    edit.removed = wrong.back().end() - edit.position;
    qsizetype copied = edit.position;
    for (const Span &label : wrong) {
        // Copies the text between wrong labels unchanged. With wrong labels at 10 to 15 and 40 to
        // 45, position is 10, removed is 35, and the new text is the name, characters 15 to 40,
        // and the name again.
        edit.text += head.sliced(copied, label.start - copied);
        edit.text += name;
        copied = label.end();
    }
    return edit;
}

} // namespace encodingdeclaration
