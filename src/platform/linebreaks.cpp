/*
 * Converts line breaks by copying the stretches between them whole; in both functions `copied` is
 * where the text not yet appended starts.
 */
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
    // For 1600 characters this reserves 1700.
    out.reserve(text.size() + text.size() / 16);
    return out;
}
} // namespace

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
        // A CR LF pair is one break: in "a\r\nb" the CR at 1 writes the pair, the LF is skipped
        // and copying resumes at 3.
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
        // A CR that no LF follows is kept, as part of the current stretch: "a\r\nb\rc" becomes
        // "a\nb\rc".
        if (at + 1 == document.size() || document[at + 1] != lineFeed)
            continue;
        out.append(document.sliced(copied, at - copied));
        copied = at + 1; // the LF starts the next piece
    }
    out.append(document.sliced(copied));
    return out;
}

} // namespace linebreaks
