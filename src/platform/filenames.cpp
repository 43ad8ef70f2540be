/*
 * Turns file names from bytes into QString and back without losing bytes that are not UTF-8.
 * fromNative walks the bytes, lets sequenceAt judge each position, and decodes a good sequence or
 * escapes a single byte. toNative undoes this unit by unit, so both must agree on escapeBase.
 */
#include "platform/filenames.h"

namespace filenames
{

namespace
{
constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
qsizetype sequenceAt(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    const qsizetype left = bytes.size() - at;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, so they are refused, as is a continuation
    // byte in the lead's place. The length is tested before the next byte is read.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(byte(at + 1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(byte(at + 1)) || !isContinuation(byte(at + 2)))
            return 0;
        // Neither an overlong form nor a surrogate, which UTF-8 cannot hold.
        const uchar second = byte(at + 1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(byte(at + 1)) || !isContinuation(byte(at + 2)) ||
            !isContinuation(byte(at + 3)))
            return 0;
        const uchar second = byte(at + 1);
        // Below 0x90 after 0xF0 the form is overlong; from 0x90 after 0xF4 it lies past U+10FFFF.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}
} // namespace

QString fromNative(const QByteArray &name)
{
    QString text;
    text.reserve(name.size());
    for (qsizetype at = 0; at < name.size();) {
        const qsizetype length = sequenceAt(name, at);
        // Only one byte is skipped, so a cut-off E3 81 becomes U+DCE3 and U+DC81. ASCII never gets
        // here, which keeps escapes within U+DC80 to U+DCFF.
        if (length == 0) {
            text.append(QChar(char16_t(escapeBase + uchar(name.at(at)))));
            ++at;
        } else {
            text.append(QString::fromUtf8(name.constData() + at, length));
            at += length;
        }
    }
    return text;
}

QByteArray toNative(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name.at(at).unicode();
        // Pairs must be tested before escapes: U+10080 is D800 DC80, and its second half alone
        // would look like the byte 0x80.
        if (QChar::isHighSurrogate(unit) && at + 1 < name.size() &&
            QChar::isLowSurrogate(name.at(at + 1).unicode())) {
            bytes.append(name.mid(at, 2).toUtf8());
            ++at;
        } else if (unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF) {
            bytes.append(char(unit - escapeBase));
        } else {
            // Any other lone surrogate stands for no byte: U+FFFD instead.
            bytes.append(
                QString(QChar(QChar::isSurrogate(unit) ? char16_t(0xFFFD) : unit)).toUtf8());
        }
    }
    return bytes;
}

} // namespace filenames
