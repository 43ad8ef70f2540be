/*
 * Works out a document's encoding from its bytes: decide() takes a byte-order mark first, then
 * what a meta tag near the start names, then what utf8::scan() finds in the whole. For the second
 * step declared() goes from one '<' to the next, steps over comments and other tags with their
 * attributes, and hands a meta tag to readMeta(), which pulls attributes from an AttributeReader
 * and maps the label to an Encoding. The views passed along point into the caller's bytes, which
 * must outlive them. checkUtf16() stands apart and looks for broken UTF-16.
 */
#include "files/fileencoding.h"

#include "files/utf8.h"

#include <QByteArray>

namespace fileencoding
{

namespace
{

constexpr qsizetype declarationWindow = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Folds A to Z and nothing else, whatever the locale, so bytes above 0x7F pass through unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isLetter(char c)
{
    return lower(c) >= 'a' && lower(c) <= 'z';
}

// Only the text is folded, so `word` must be given in lower case or it can't match.
bool startsWithNoCase(QByteArrayView bytes, qsizetype at, QByteArrayView word)
{
    if (bytes.size() - at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (lower(bytes[at + i]) != word[i])
            return false;
    }
    return true;
}

QByteArray lowered(QByteArrayView bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = lower(bytes[i]);
    return out;
}

// Spaces around the label are dropped and case is ignored, so " Shift_JIS " gives Cp932. The names
// listed must be lower case, as the label is folded before the comparison. An empty or unlisted
// label gives nothing.
std::optional<Encoding> fromLabel(QByteArrayView label)
{
    while (!label.isEmpty() && isSpace(label.front()))
        label = label.sliced(1);
    while (!label.isEmpty() && isSpace(label.back()))
        label.chop(1);
    const QByteArray name = lowered(label);
    if (name == "utf-8" || name == "utf8")
        return Encoding::Utf8;
    for (const char *cp932Label : {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j",
                                   "cp932", "ms_kanji", "csshiftjis"}) {
        if (name == cp932Label)
            return Encoding::Cp932;
    }
    return std::nullopt;
}

// Reads tag attributes the way a browser's encoding prescan does, from just
// after the tag's name.
class AttributeReader
{
public:
    AttributeReader(QByteArrayView bytes, qsizetype at) : m_bytes(bytes), m_at(at) {}

    qsizetype position() const { return m_at; }
    // Tells apart the two ways next() can return false: standing on '>' means the tag was
    // complete, anything else that it was cut off.
    bool atTagEnd() const { return m_at < m_bytes.size() && m_bytes[m_at] == '>'; }

    void skipAll()
    {
        QByteArray name;
        QByteArrayView value;
        while (next(name, value)) {
        }
    }

    // False at the tag's end, or where the window ends inside it.
    bool next(QByteArray &name, QByteArrayView &value)
    {
        while (m_at < m_bytes.size() && (isSpace(m_bytes[m_at]) || m_bytes[m_at] == '/'))
            ++m_at;
        if (m_at >= m_bytes.size() || m_bytes[m_at] == '>')
            return false;
        const qsizetype nameStart = m_at;
        // The first byte is taken into the name unchecked, even a '=', so each round moves forward
        // and a name is never empty.
        do
            ++m_at;
        while (m_at < m_bytes.size() && !isSpace(m_bytes[m_at]) && m_bytes[m_at] != '=' &&
               m_bytes[m_at] != '/' && m_bytes[m_at] != '>');
        name = lowered(m_bytes.sliced(nameStart, m_at - nameStart));
        value = {};
        skipSpaces();
        // An attribute without a value still counts, with `value` empty, unless the window ended
        // while looking for the '='.
        if (m_at >= m_bytes.size() || m_bytes[m_at] != '=')
            return m_at < m_bytes.size();
        ++m_at;
        skipSpaces();
        if (m_at >= m_bytes.size())
            return false;
        const char quote = m_bytes[m_at];
        if (quote == '"' || quote == '\'') {
            const qsizetype closing = m_bytes.indexOf(quote, m_at + 1);
            if (closing < 0)
                return false;
            value = m_bytes.sliced(m_at + 1, closing - m_at - 1);
            m_at = closing + 1;
            return true;
        }
        // An unquoted value ends at a space or '>' but not at '/': in charset=utf-8/> the value is
        // "utf-8/", which fromLabel() doesn't know.
        const qsizetype valueStart = m_at;
        while (m_at < m_bytes.size() && !isSpace(m_bytes[m_at]) && m_bytes[m_at] != '>')
            ++m_at;
        value = m_bytes.sliced(valueStart, m_at - valueStart);
        // A value that runs up to the window's edge may be only its first half, so it is not
        // reported.
        return m_at < m_bytes.size();
    }

private:
    void skipSpaces()
    {
        while (m_at < m_bytes.size() && isSpace(m_bytes[m_at]))
            ++m_at;
    }

    QByteArrayView m_bytes;
    qsizetype m_at;
};

// "text/html; charset=Shift_JIS": the label after the first "charset" that is
// followed by "=".
std::optional<QByteArrayView> charsetInContent(QByteArrayView content)
{
    // Folding keeps the length, so an index found in `text` holds for `content` too. The results
    // are cut from `content` because `text` is gone when this returns. In "text/html;
    // charset=Shift_JIS" the word is found at 11, the '=' at 18, and the label is the 9 bytes from
    // 19.
    const QByteArray text = lowered(content);
    for (qsizetype at = text.indexOf("charset"); at >= 0; at = text.indexOf("charset", at)) {
        at += 7;
        while (at < text.size() && isSpace(text[at]))
            ++at;
        // A "charset" without '=' is passed over; `at` already stands behind it, so the loop's
        // next search can't find the same one again.
        if (at >= text.size() || text[at] != '=')
            continue;
        ++at;
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size())
            return std::nullopt;
        const char quote = text[at];
        if (quote == '"' || quote == '\'') {
            const qsizetype closing = text.indexOf(quote, at + 1);
            if (closing < 0)
                return std::nullopt;
            return content.sliced(at + 1, closing - at - 1);
        }
        qsizetype end = at;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ';')
            ++end;
        return content.sliced(at, end - at);
    }
    return std::nullopt;
}

// The encoding a <meta> names, if any; the reader is left at the tag's end.
// A tag that the window cuts off names none.
std::optional<Encoding> readMeta(AttributeReader &reader)
{
    QByteArray name;
    QByteArrayView value;
    bool seenCharset = false;
    bool seenContent = false;
    bool seenHttpEquiv = false;
    bool pragma = false;
    bool needPragma = false;
    std::optional<QByteArrayView> charset;
    while (reader.next(name, value)) {
        if (name == "http-equiv" && !seenHttpEquiv) {
            seenHttpEquiv = true;
            pragma = lowered(value) == "content-type";
        } else if (name == "content" && !seenContent) {
            seenContent = true;
            if (!charset) {
                charset = charsetInContent(value);
                needPragma = charset.has_value();
            }
        } else if (name == "charset" && !seenCharset) {
            seenCharset = true;
            charset = value;
            needPragma = false;
        }
    }
    // Even a label already read is dropped when the tag did not reach its '>'.
    if (!reader.atTagEnd() || !charset || (needPragma && !pragma))
        return std::nullopt;
    return fromLabel(*charset);
}

} // namespace

// The marks are string literals, so the views returned stay valid for the whole run.
QByteArrayView markOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8WithMark:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16LittleEndian:
        return "\xFF\xFE";
    case Encoding::Utf16BigEndian:
        return "\xFE\xFF";
    case Encoding::Cp932:
    case Encoding::Utf8:
        break;
    }
    return {};
}

std::optional<Encoding> declared(QByteArrayView bytes)
{
    // Looking at single bytes works for code page 932 as well: the second byte of its characters
    // is 0x40 or higher, so it can't be mistaken for '<', '>', '=', '/' or a quote.
    const QByteArrayView window = bytes.first(std::min(bytes.size(), declarationWindow));
    qsizetype at = 0;
    while (at < window.size()) {
        if (window[at] != '<') {
            const qsizetype tag = window.indexOf('<', at);
            if (tag < 0)
                break;
            at = tag;
        }
        if (startsWithNoCase(window, at, "<!--")) {
            // The search begins at the comment's own dashes, so "<!-->" is a whole comment of five
            // bytes and the scan goes on right behind it.
            const qsizetype end = window.indexOf("-->", at + 2);
            if (end < 0)
                break;
            at = end + 3;
        } else if (startsWithNoCase(window, at, "<meta") && at + 5 < window.size() &&
                   (isSpace(window[at + 5]) || window[at + 5] == '/')) {
            AttributeReader reader(window, at + 5);
            if (const std::optional<Encoding> encoding = readMeta(reader))
                return encoding;
            // A meta tag that names no known encoding does not end the search; a later one may
            // still decide.
            at = reader.position() + 1;
        } else if (at + 1 < window.size() &&
                   (isLetter(window[at + 1]) || (window[at + 1] == '/' && at + 2 < window.size() &&
                                                 isLetter(window[at + 2])))) {
            // Another tag: its attribute values may hold "<meta", which is no tag.
            qsizetype nameEnd = at + 1;
            while (nameEnd < window.size() && !isSpace(window[nameEnd]) && window[nameEnd] != '>')
                ++nameEnd;
            AttributeReader reader(window, nameEnd);
            reader.skipAll();
            at = reader.position() + 1;
        } else if (startsWithNoCase(window, at, "<!") || startsWithNoCase(window, at, "</") ||
                   startsWithNoCase(window, at, "<?")) {
            const qsizetype end = window.indexOf('>', at + 2);
            if (end < 0)
                break;
            at = end + 1;
        } else {
            // A '<' that opens no markup, as in "a < b", is stepped over by itself, so that the
            // search moves on.
            ++at;
        }
    }
    return std::nullopt;
}

BadBytes checkUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    const auto *const data = reinterpret_cast<const unsigned char *>(bytes.data());
    // Read through unsigned char, as a plain char may be signed and a byte like 0xFF would then
    // spoil the bits of the other half.
    auto unitAt = [&](qsizetype i) -> char16_t {
        const unsigned first = data[2 * i];
        const unsigned second = data[2 * i + 1];
        return char16_t(bigEndian ? first << 8 | second : second << 8 | first);
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        // The mask catches D800 to DFFF, both halves of a surrogate pair. A first half (up to
        // DBFF) directly followed by a second one (DC00 to DFFF) is one character and skips two
        // units; any other is bad. Little-endian 3D D8 00 DE is D83D DE00 and passes, while 41 00
        // 3D D8 ends on a lone half and gives offset 2, length 2.
        if ((unit & 0xF800) != 0xD800)
            continue;
        if (unit <= 0xDBFF && i + 1 < units && (unitAt(i + 1) & 0xFC00) == 0xDC00) {
            ++i;
            continue;
        }
        return {2 * i, 2};
    }
    // An odd last byte is reported only when the units before it are sound, so the offset is that
    // of the first fault: five good bytes give offset 4, length 1.
    if (bytes.size() % 2 != 0)
        return {bytes.size() - 1, 1};
    return {};
}

std::optional<Encoding> marked(QByteArrayView bytes)
{
    // The encodings without a mark must stay out of this list: markOf() is empty for them, and all
    // bytes begin with an empty mark. The order is free, as the three marks differ in their first
    // byte.
    for (Encoding encoding :
         {Encoding::Utf8WithMark, Encoding::Utf16LittleEndian, Encoding::Utf16BigEndian}) {
        if (bytes.startsWith(markOf(encoding)))
            return encoding;
    }
    return std::nullopt;
}

Encoding decide(QByteArrayView bytes)
{
    if (const std::optional<Encoding> encoding = marked(bytes))
        return *encoding;
    // A declaration is believed without testing the bytes against it, so the caller may get Utf8
    // for bytes that are not valid UTF-8.
    if (const std::optional<Encoding> encoding = declared(bytes))
        return *encoding;
    const utf8::Scan scan = utf8::scan(bytes);
    // E3 81 82 is a UTF-8 character and gives Utf8; 82 A0 can't begin one and gives Cp932, as does
    // plain ASCII.
    return scan.multiByte && !scan.bad.found() ? Encoding::Utf8 : Encoding::Cp932;
}

} // namespace fileencoding
