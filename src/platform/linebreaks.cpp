#include "platform/linebreaks.h"

namespace linebreaks
{

namespace
{
constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';
constexpr QChar paragraphSeparator = QChar(0x2029);
constexpr QStringView crLf = u"\r\n";

// Room for the text and one extra character on every sixteenth: enough for
// most documents without a second allocation.
QString reservedFor(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    return out;
}
} // namespace

QList<qsizetype> loneLineFeeds(QStringView document)
{
    QList<qsizetype> found;
    for (qsizetype at = document.indexOf(lineFeed); at >= 0;
         at = document.indexOf(lineFeed, at + 1)) {
        if (at == 0 || document[at - 1] != carriageReturn)
            found.append(at);
    }
    return found;
}

QString fromWidget(QStringView raw, const QList<qsizetype> &standIns)
{
    QString out = reservedFor(raw);
    auto standIn = standIns.cbegin();
    qsizetype copied = 0;
    qsizetype paragraphEnd = raw.indexOf(paragraphSeparator);
    for (;;) {
        const bool standInFirst =
            standIn != standIns.cend() && (paragraphEnd < 0 || *standIn < paragraphEnd);
        const qsizetype at = standInFirst ? *standIn : paragraphEnd;
        if (at < 0)
            break;
        out.append(raw.sliced(copied, at - copied));
        if (standInFirst) {
            out.append(lineFeed);
            ++standIn;
        } else {
            out.append(crLf);
            paragraphEnd = raw.indexOf(paragraphSeparator, at + 1);
        }
        copied = at + 1;
    }
    out.append(raw.sliced(copied));
    return out;
}

QString toCrLf(QStringView text)
{
    QString out = reservedFor(text);
    const qsizetype n = text.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != carriageReturn && c != lineFeed && c != paragraphSeparator)
            continue;
        out.append(text.sliced(copied, i - copied));
        out.append(crLf);
        if (c == carriageReturn && i + 1 < n && text[i + 1] == lineFeed)
            ++i;
        copied = i + 1;
    }
    out.append(text.sliced(copied));
    return out;
}

QString toLineFeeds(QStringView document)
{
    QString out;
    out.reserve(document.size());
    qsizetype copied = 0;
    for (qsizetype at = document.indexOf(carriageReturn); at >= 0;
         at = document.indexOf(carriageReturn, at + 1)) {
        if (at + 1 == document.size() || document[at + 1] != lineFeed)
            continue;
        out.append(document.sliced(copied, at - copied));
        copied = at + 1; // the LF starts the next piece
    }
    out.append(document.sliced(copied));
    return out;
}

} // namespace linebreaks
