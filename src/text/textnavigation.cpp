#include "text/textnavigation.h"

#include <QTextBoundaryFinder>

namespace textnavigation
{

namespace
{
// How far a word or a character is looked for around a position; lines may
// be megabytes long.
constexpr qsizetype lookAround = 256;

qsizetype nextLineStart(const TextDocument &document, qsizetype line)
{
    return line + 1 < document.lineCount() ? document.lineStart(line + 1) : document.length();
}
} // namespace

qsizetype nextCharacter(const TextDocument &document, qsizetype position)
{
    if (position >= document.length())
        return document.length();
    const qsizetype line = document.lineOf(position);
    const qsizetype end = document.lineEnd(line);
    if (position >= end)
        return nextLineStart(document, line);
    const QString around = document.mid(position, qMin(lookAround, end - position));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    const qsizetype next = finder.toNextBoundary();
    return position + (next > 0 ? next : 1);
}

qsizetype previousCharacter(const TextDocument &document, qsizetype position)
{
    if (position <= 0)
        return 0;
    const qsizetype line = document.lineOf(position);
    const qsizetype start = document.lineStart(line);
    if (position == start)
        return document.lineEnd(line - 1);
    const qsizetype from = qMax(start, position - lookAround);
    const QString around = document.mid(from, position - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous >= 0 ? from + previous : position - 1;
}

qsizetype wordBoundary(const TextDocument &document, qsizetype position, bool forward)
{
    const qsizetype line = document.lineOf(position);
    const qsizetype start = document.lineStart(line);
    const qsizetype end = document.lineEnd(line);
    if (forward ? position >= end : position <= start)
        return forward ? nextCharacter(document, position) : previousCharacter(document, position);
    const qsizetype from = forward ? position : qMax(start, position - lookAround);
    const qsizetype to = forward ? qMin(end, position + lookAround) : position;
    const QString around = document.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, around);
    finder.setPosition(position - from);
    for (;;) {
        const qsizetype at = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (at < 0)
            return forward ? to : from;
        if (at == 0 || at == around.size() ||
            finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            return from + at;
    }
}

std::pair<qsizetype, qsizetype> wordAt(const TextDocument &document, qsizetype position)
{
    const qsizetype line = document.lineOf(position);
    const qsizetype from = qMax(document.lineStart(line), position - lookAround);
    const qsizetype to = qMin(document.lineEnd(line), position + lookAround);
    const QString around = document.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, around);
    finder.setPosition(position - from);
    const qsizetype start = finder.isAtBoundary() ? position - from : finder.toPreviousBoundary();
    finder.setPosition(position - from);
    const qsizetype end = finder.toNextBoundary();
    return {from + qMax(qsizetype(0), start), end < 0 ? to : from + end};
}

std::pair<qsizetype, qsizetype> lineAt(const TextDocument &document, qsizetype position)
{
    const qsizetype line = document.lineOf(position);
    return {document.lineStart(line), nextLineStart(document, line)};
}

} // namespace textnavigation
