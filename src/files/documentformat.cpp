#include "files/documentformat.h"

#include "files/cp932.h"
#include "files/utf8.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>
#include <optional>

namespace documentformat
{

namespace
{

bool hasLoneCr(QStringView text)
{
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 == text.size() || text[cr + 1] != u'\n')
            return true;
    }
    return false;
}

bool isUtf16(Encoding encoding)
{
    return encoding == Encoding::Utf16LittleEndian || encoding == Encoding::Utf16BigEndian;
}

QStringConverter::Encoding qtEncodingOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LittleEndian:
        return QStringConverter::Utf16LE;
    case Encoding::Utf16BigEndian:
        return QStringConverter::Utf16BE;
    case Encoding::Cp932:
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        break;
    }
    return QStringConverter::Utf8;
}

// Room for the leading CR LF and `length` characters after it, for decoders
// that write straight behind it.
QString withLeadingCrLf(qsizetype length)
{
    QString text(length + 2, Qt::Uninitialized);
    text[0] = u'\r';
    text[1] = u'\n';
    return text;
}

// The decoded characters stand after the leading CR LF. Only a file with
// lone CRs, which grow, needs its text built again.
void applyLineRules(QString &text, qsizetype length)
{
    if (length == 0) {
        text.clear();
        return;
    }
    text.resize(2 + length);
    if (hasLoneCr(QStringView(text).sliced(2)))
        text = textFromFile(QStringView(text).sliced(2));
    else if (text.endsWith(u"\r\n"))
        text.chop(2);
}

Opened readCp932(QByteArrayView bytes)
{
    Opened read;
    read.text = withLeadingCrLf(bytes.size());
    const cp932::DecodedInto into =
        cp932::decodeInto(bytes, reinterpret_cast<char16_t *>(read.text.data()) + 2);
    if (!into.ok()) {
        read.bad = {into.errorOffset, std::min<qsizetype>(2, bytes.size() - into.errorOffset)};
        read.text.clear();
        return read;
    }
    applyLineRules(read.text, into.length);
    return read;
}

Opened readUtf8(QByteArrayView bytes, qsizetype markSize, bool *multiByte = nullptr)
{
    Opened read;
    read.encoding = markSize > 0 ? Encoding::Utf8WithMark : Encoding::Utf8;
    const QByteArrayView body = bytes.sliced(markSize);
    read.text = withLeadingCrLf(body.size());
    const utf8::Decoded decoded =
        utf8::decodeInto(body, reinterpret_cast<char16_t *>(read.text.data()) + 2);
    if (decoded.scan.bad.found()) {
        read.bad = {markSize + decoded.scan.bad.offset, decoded.scan.bad.length};
        read.text.clear();
        return read;
    }
    if (multiByte)
        *multiByte = decoded.scan.multiByte;
    applyLineRules(read.text, decoded.length);
    return read;
}

Opened readUtf16(QByteArrayView bytes, qsizetype markSize, Encoding encoding)
{
    Opened read;
    read.encoding = encoding;
    const QByteArrayView body = bytes.sliced(markSize);
    const fileencoding::BadBytes bad =
        fileencoding::checkUtf16(body, encoding == Encoding::Utf16BigEndian);
    if (bad.found()) {
        read.bad = {markSize + bad.offset, bad.length};
        return read;
    }
    // A U+FEFF after the mark is a character.
    QStringDecoder decoder(qtEncodingOf(encoding), QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
    read.text = withLeadingCrLf(decoder.requiredSpace(body.size()));
    QChar *const start = read.text.data() + 2;
    applyLineRules(read.text, decoder.appendToBuffer(start, body) - start);
    return read;
}

std::optional<Encoding> secondChoice(Encoding encoding)
{
    // A UTF-16 file read as code page 932 would show its mark as two
    // private-use characters: never what the file holds.
    if (isUtf16(encoding))
        return std::nullopt;
    return encoding == Encoding::Cp932 ? Encoding::Utf8 : Encoding::Cp932;
}

qsizetype loneSurrogates(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            ++count;
    }
    return count;
}

QString withLoneSurrogatesReplaced(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!out[i].isSurrogate())
            continue;
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

Written writeUtf8(QStringView text, Encoding encoding)
{
    const QByteArrayView mark = fileencoding::markOf(encoding);
    Written written;
    // Room for the encoder, whose last store may reach three bytes past the
    // text, and for the CR LF after it.
    written.bytes = QByteArray(mark.size() + 3 * text.size() + 3, Qt::Uninitialized);
    char *const data = written.bytes.data();
    if (!mark.isEmpty())
        std::memcpy(data, mark.data(), mark.size());
    const utf8::Encoded encoded = utf8::encodeInto(text, data + mark.size());
    char *const end = data + mark.size() + encoded.length;
    end[0] = '\r';
    end[1] = '\n';
    written.bytes.resize(end + 2 - data);
    written.unencodable = encoded.loneSurrogates;
    return written;
}

Written writeUtf16(QStringView text, Encoding encoding)
{
    Written written;
    // Qt's encoder passes lone surrogates through, which no file may hold.
    QString replaced;
    written.unencodable = loneSurrogates(text);
    if (written.unencodable > 0) {
        replaced = withLoneSurrogatesReplaced(text);
        text = replaced;
    }
    const QByteArrayView mark = fileencoding::markOf(encoding);
    const QByteArrayView crLf = encoding == Encoding::Utf16LittleEndian
                                    ? QByteArrayView("\r\0\n\0", 4)
                                    : QByteArrayView("\0\r\0\n", 4);
    QStringEncoder encoder(qtEncodingOf(encoding), QStringEncoder::Flag::Stateless);
    written.bytes = QByteArray(mark.size() + encoder.requiredSpace(text.size()) + crLf.size(),
                               Qt::Uninitialized);
    char *out = written.bytes.data();
    std::memcpy(out, mark.data(), mark.size());
    out = encoder.appendToBuffer(out + mark.size(), text);
    std::memcpy(out, crLf.data(), crLf.size());
    written.bytes.resize(out + crLf.size() - written.bytes.data());
    return written;
}

QString encodingName(fileencoding::Encoding encoding)
{
    switch (encoding) {
    case fileencoding::Encoding::Utf8:
    case fileencoding::Encoding::Utf8WithMark:
        return QStringLiteral("UTF-8");
    case fileencoding::Encoding::Utf16LittleEndian:
    case fileencoding::Encoding::Utf16BigEndian:
        return QStringLiteral("UTF-16");
    case fileencoding::Encoding::Cp932:
        break;
    }
    return QStringLiteral("Shift_JIS (コードページ 932)");
}

} // namespace

QString textFromFile(QStringView content)
{
    if (content.isEmpty())
        return {};
    if (content.endsWith(u"\r\n"))
        content.chop(2);
    else if (content.endsWith(u'\r'))
        content.chop(1);

    // Every lone CR grows into a CR LF; typical files have none, so size for
    // the leading CR LF and grow only when one turns up.
    QString text;
    text.reserve(content.size() + 2);
    text.append(u"\r\n");
    qsizetype runStart = 0;
    for (qsizetype cr = content.indexOf(u'\r'); cr >= 0; cr = content.indexOf(u'\r', cr + 1)) {
        if (cr + 1 < content.size() && content[cr + 1] == u'\n')
            continue;
        text.append(content.sliced(runStart, cr + 1 - runStart));
        text.append(u'\n');
        runStart = cr + 1;
    }
    text.append(content.sliced(runStart));
    return text;
}

Opened readAs(QByteArrayView bytes, Encoding encoding)
{
    if (encoding == Encoding::Cp932)
        return readCp932(bytes);
    const QByteArrayView mark = fileencoding::markOf(encoding);
    const qsizetype markSize = bytes.startsWith(mark) ? mark.size() : 0;
    if (isUtf16(encoding))
        return readUtf16(bytes, markSize, encoding);
    Opened read = readUtf8(bytes, markSize);
    read.encoding = encoding;
    return read;
}

Opened read(QByteArrayView bytes)
{
    std::optional<Encoding> first = fileencoding::marked(bytes);
    if (!first)
        first = fileencoding::declared(bytes);
    if (!first) {
        // Left to the bytes: deciding and decoding UTF-8 are one pass, and a
        // code page 932 file stops it at its first character that is not ASCII.
        bool multiByte = false;
        Opened utf8 = readUtf8(bytes, 0, &multiByte);
        if (utf8.ok() && !multiByte)
            utf8.encoding = Encoding::Cp932; // ASCII, the same characters there
        return utf8.ok() ? utf8 : readCp932(bytes);
    }
    Opened opened = readAs(bytes, *first);
    if (opened.ok())
        return opened;
    const std::optional<Encoding> other = secondChoice(*first);
    if (!other)
        return opened;
    Opened second = readAs(bytes, *other);
    return second.ok() ? second : opened;
}

QString badBytesReason(QByteArrayView bytes, const documentformat::Opened &read)
{
    const QByteArrayView sequence = bytes.sliced(read.bad.offset, read.bad.length);
    return QStringLiteral("オフセット %1 のバイト %2 は %3 の文字ではありません。")
        .arg(read.bad.offset)
        .arg(QString::fromLatin1(sequence.toByteArray().toHex(' ').toUpper()),
             encodingName(read.encoding));
}

Written write(QStringView text, Encoding encoding)
{
    if (isUtf16(encoding))
        return writeUtf16(text, encoding);
    if (encoding != Encoding::Cp932)
        return writeUtf8(text, encoding);
    cp932::Encoded encoded = cp932::encode(text);
    encoded.bytes.append("\r\n", 2);
    return {std::move(encoded.bytes), encoded.unencodable};
}

} // namespace documentformat
