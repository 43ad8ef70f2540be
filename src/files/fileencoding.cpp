#include "files/fileencoding.h"

#include <QByteArray>
#include <QChar>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace fileencoding
{

namespace
{

constexpr qsizetype declarationWindow = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isLetter(char c)
{
    return lower(c) >= 'a' && lower(c) <= 'z';
}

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
        do
            ++m_at;
        while (m_at < m_bytes.size() && !isSpace(m_bytes[m_at]) && m_bytes[m_at] != '=' &&
               m_bytes[m_at] != '/' && m_bytes[m_at] != '>');
        name = lowered(m_bytes.sliced(nameStart, m_at - nameStart));
        value = {};
        skipSpaces();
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
        const qsizetype valueStart = m_at;
        while (m_at < m_bytes.size() && !isSpace(m_bytes[m_at]) && m_bytes[m_at] != '>')
            ++m_at;
        value = m_bytes.sliced(valueStart, m_at - valueStart);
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
    const QByteArray text = lowered(content);
    for (qsizetype at = text.indexOf("charset"); at >= 0; at = text.indexOf("charset", at)) {
        at += 7;
        while (at < text.size() && isSpace(text[at]))
            ++at;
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
    if (!reader.atTagEnd() || !charset || (needPragma && !pragma))
        return std::nullopt;
    return fromLabel(*charset);
}

// By UTF-16 unit: its UTF-8 bytes from the lowest, and their count in the
// top byte; 0 for a surrogate, which needs its neighbour.
using Utf8Table = std::array<std::uint32_t, 0x10000>;

const Utf8Table &utf8Table()
{
    static const Utf8Table table = [] {
        Utf8Table built;
        for (char32_t code = 0; code < 0x10000; ++code) {
            std::uint32_t &entry = built[code];
            if (code < 0x80)
                entry = code | 1u << 24;
            else if (code < 0x800)
                entry = (0xC0 | code >> 6) | (0x80 | (code & 0x3F)) << 8 | 2u << 24;
            else if (QChar::isSurrogate(code))
                entry = 0;
            else
                entry = (0xE0 | code >> 12) | (0x80 | (code >> 6 & 0x3F)) << 8 |
                        (0x80 | (code & 0x3F)) << 16 | 3u << 24;
        }
        return built;
    }();
    return table;
}

// A pair as its four bytes, a lone surrogate as U+FFFD; kept out of the loop
// so that the loop's pointers stay in registers.
std::pair<const char16_t *, char *> writeSurrogates(EncodedUtf8 &encoded, const char16_t *in,
                                                    const char16_t *end, char *out)
{
    if (QChar::isHighSurrogate(*in) && end - in >= 2 && QChar::isLowSurrogate(in[1])) {
        const char32_t code = QChar::surrogateToUcs4(in[0], in[1]);
        *out++ = char(0xF0 | code >> 18);
        *out++ = char(0x80 | (code >> 12 & 0x3F));
        *out++ = char(0x80 | (code >> 6 & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
        return {in + 2, out};
    }
    ++encoded.loneSurrogates;
    *out++ = char(0xEF);
    *out++ = char(0xBF);
    *out++ = char(0xBD);
    return {in + 1, out};
}

} // namespace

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
            const qsizetype end = window.indexOf("-->", at + 2);
            if (end < 0)
                break;
            at = end + 3;
        } else if (startsWithNoCase(window, at, "<meta") && at + 5 < window.size() &&
                   (isSpace(window[at + 5]) || window[at + 5] == '/')) {
            AttributeReader reader(window, at + 5);
            if (const std::optional<Encoding> encoding = readMeta(reader))
                return encoding;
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
            ++at;
        }
    }
    return std::nullopt;
}

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const auto *in = begin;
    Utf8Scan scan;
    while (in < end) {
        // Eight ASCII bytes at a time, as most of any HTML is.
        while (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if (word & 0x8080808080808080ull)
                break;
            in += 8;
        }
        while (in < end && *in < 0x80)
            ++in;
        while (in < end && *in >= 0x80) {
            const unsigned lead = *in;
            // The range of the second byte depends on the first; the later
            // ones are always 80 to BF.
            int length = 0;
            unsigned low = 0x80;
            unsigned high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            int good = 1;
            if (length > 0 && end - in > 1 && in[1] >= low && in[1] <= high) {
                good = 2;
                while (good < length && end - in > good && in[good] >= 0x80 && in[good] <= 0xBF)
                    ++good;
            }
            if (length == 0 || good < length) {
                scan.bad = {in - begin, good};
                return scan;
            }
            scan.multiByte = true;
            in += length;
        }
    }
    return scan;
}

DecodedUtf8 decodeUtf8Into(QByteArrayView bytes, char16_t *outBegin)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const auto *in = begin;
    char16_t *out = outBegin;
    DecodedUtf8 decoded;
    auto stop = [&] {
        decoded.length = out - outBegin;
        decoded.scan.multiByte = decoded.length < in - begin;
        // The scan tells how long the broken sequence is.
        decoded.scan.bad = scanUtf8(bytes.sliced(in - begin)).bad;
        decoded.scan.bad.offset += in - begin;
        return decoded;
    };
    auto isTrail = [](unsigned byte) { return (byte & 0xC0) == 0x80; };
    while (in < end) {
        // Eight ASCII bytes at a time, widened all and kept up to the first
        // that is not; the output never runs ahead of the input.
        while (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            for (int i = 0; i < 8; ++i)
                out[i] = in[i];
            if (const std::uint64_t high = word & 0x8080808080808080ull) {
                const int ascii =
                    (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                : std::countl_zero(high)) /
                    8;
                in += ascii;
                out += ascii;
                break;
            }
            in += 8;
            out += 8;
        }
        while (in < end && *in < 0x80)
            *out++ = *in++;
        while (in < end && *in >= 0x80) {
            // Runs of three-byte characters, as kana and kanji are.
            if constexpr (std::endian::native == std::endian::little) {
                // Three bytes checked as one word; the fourth may be anything.
                while (end - in >= 4) {
                    std::uint32_t word;
                    std::memcpy(&word, in, 4);
                    if ((word & 0xC0C0F0) != 0x8080E0)
                        break;
                    const char16_t code =
                        char16_t((word & 0x0F) << 12 | (word >> 2 & 0x0FC0) | (word >> 16 & 0x3F));
                    if (code < 0x800 || (code & 0xF800) == 0xD800)
                        return stop();
                    *out++ = code;
                    in += 3;
                }
            }
            if (in == end || *in < 0x80)
                break;
            const unsigned lead = *in;
            if (lead < 0xE0) {
                if (lead < 0xC2 || end - in < 2 || !isTrail(in[1]))
                    return stop();
                *out++ = char16_t((lead & 0x1F) << 6 | (in[1] & 0x3F));
                in += 2;
            } else if (lead < 0xF0) {
                if (end - in < 3 || !isTrail(in[1]) || !isTrail(in[2]))
                    return stop();
                const char32_t code = (lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F);
                if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
                    return stop();
                *out++ = char16_t(code);
                in += 3;
            } else {
                if (lead > 0xF4 || end - in < 4 || !isTrail(in[1]) || !isTrail(in[2]) ||
                    !isTrail(in[3]))
                    return stop();
                const char32_t code = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                                      (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
                if (code < 0x10000 || code > 0x10FFFF)
                    return stop();
                *out++ = QChar::highSurrogate(code);
                *out++ = QChar::lowSurrogate(code);
                in += 4;
            }
        }
    }
    decoded.length = out - outBegin;
    // Every sequence of two or more bytes gives fewer characters than bytes.
    decoded.scan.multiByte = decoded.length < bytes.size();
    return decoded;
}

EncodedUtf8 encodeUtf8Into(QStringView text, char *outBegin)
{
    const Utf8Table &table = utf8Table();
    const char16_t *in = text.utf16();
    const char16_t *const end = in + text.size();
    char *out = outBegin;
    EncodedUtf8 encoded;
    while (in < end) {
        // Each character's bytes stored as one word, of which the next
        // character overwrites what is not this one's.
        const std::uint32_t entry = table[*in];
        if (Q_UNLIKELY(entry == 0)) {
            std::tie(in, out) = writeSurrogates(encoded, in, end, out);
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &entry, 4);
        } else {
            out[0] = char(entry);
            out[1] = char(entry >> 8);
            out[2] = char(entry >> 16);
        }
        out += entry >> 24;
        ++in;
    }
    encoded.length = out - outBegin;
    return encoded;
}

BadBytes checkUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    const auto *const data = reinterpret_cast<const unsigned char *>(bytes.data());
    auto unitAt = [&](qsizetype i) -> char16_t {
        const unsigned first = data[2 * i];
        const unsigned second = data[2 * i + 1];
        return char16_t(bigEndian ? first << 8 | second : second << 8 | first);
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        if ((unit & 0xF800) != 0xD800)
            continue;
        if (unit <= 0xDBFF && i + 1 < units && (unitAt(i + 1) & 0xFC00) == 0xDC00) {
            ++i;
            continue;
        }
        return {2 * i, 2};
    }
    if (bytes.size() % 2 != 0)
        return {bytes.size() - 1, 1};
    return {};
}

std::optional<Encoding> marked(QByteArrayView bytes)
{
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
    if (const std::optional<Encoding> encoding = declared(bytes))
        return *encoding;
    const Utf8Scan scan = scanUtf8(bytes);
    return scan.multiByte && !scan.bad.found() ? Encoding::Utf8 : Encoding::Cp932;
}

} // namespace fileencoding
