#include "platform/linebreaks.h"

namespace linebreaks
{

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';
constexpr char16_t lineSeparator = 0x2028;
constexpr char16_t paragraphSeparator = 0x2029;
} // namespace

QString toWidget(QStringView document)
{
    QString out;
    out.reserve(document.size());
    const qsizetype n = document.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = document[i].unicode();
        if (c == cr) {
            if (i + 1 < n && document[i + 1].unicode() == lf)
                ++i;
            out.append(QChar(lf));
        } else if (c == lf) {
            out.append(loneLineFeedStandIn);
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

QString fromWidget(QStringView raw)
{
    QString out;
    out.reserve(raw.size() + raw.size() / 32);
    for (QChar ch : raw) {
        const char16_t c = ch.unicode();
        if (c == paragraphSeparator) {
            out.append(QChar(cr));
            out.append(QChar(lf));
        } else if (c == lineSeparator) {
            out.append(QChar(lf));
        } else {
            out.append(ch);
        }
    }
    return out;
}

QString toCrLf(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == cr || c == lf || c == lineSeparator || c == paragraphSeparator) {
            if (c == cr && i + 1 < n && text[i + 1].unicode() == lf)
                ++i;
            out.append(QChar(cr));
            out.append(QChar(lf));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

QString toLineFeeds(QStringView document)
{
    QString out = document.toString();
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

} // namespace linebreaks
