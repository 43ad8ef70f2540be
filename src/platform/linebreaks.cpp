#include "platform/linebreaks.h"

namespace linebreaks
{

namespace
{
constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';
constexpr QChar lineSeparator = QChar(0x2028);
constexpr QChar paragraphSeparator = QChar(0x2029);

bool isLoneLineFeed(const QString &text, qsizetype at)
{
    return at == 0 || text[at - 1] != carriageReturn;
}
} // namespace

QString toWidget(const QString &document)
{
    // QTextDocument already breaks lines at CR LF and at a lone CR; only a
    // lone LF needs its stand-in, and most texts have none.
    qsizetype at = document.indexOf(lineFeed);
    while (at >= 0 && !isLoneLineFeed(document, at))
        at = document.indexOf(lineFeed, at + 1);
    if (at < 0)
        return document;
    QString out = document;
    for (; at >= 0; at = out.indexOf(lineFeed, at + 1)) {
        if (isLoneLineFeed(out, at))
            out[at] = loneLineFeedStandIn;
    }
    return out;
}

QString fromWidget(QStringView raw)
{
    QString out;
    out.reserve(raw.size() + raw.size() / 16);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != paragraphSeparator && c != lineSeparator)
            continue;
        out.append(raw.sliced(copied, i - copied));
        out.append(c == paragraphSeparator ? QStringView(u"\r\n") : QStringView(u"\n"));
        copied = i + 1;
    }
    out.append(raw.sliced(copied));
    return out;
}

QString toCrLf(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const qsizetype n = text.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != carriageReturn && c != lineFeed && c != lineSeparator && c != paragraphSeparator)
            continue;
        out.append(text.sliced(copied, i - copied));
        out.append(QStringView(u"\r\n"));
        if (c == carriageReturn && i + 1 < n && text[i + 1] == lineFeed)
            ++i;
        copied = i + 1;
    }
    out.append(text.sliced(copied));
    return out;
}

QString toLineFeeds(QStringView document)
{
    QString out = document.toString();
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

} // namespace linebreaks
