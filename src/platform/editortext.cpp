#include "platform/editortext.h"

#include "platform/linebreaks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace editortext
{

namespace
{
constexpr int standInProperty = QTextFormat::UserProperty + 1;

QTextCharFormat standInFormat()
{
    QTextCharFormat format;
    format.setProperty(standInProperty, true);
    return format;
}

// `raw` holds the document's characters from position `from` on.
QList<qsizetype> standInsIn(const QTextDocument &document, QStringView raw, int from)
{
    QList<qsizetype> standIns;
    QTextBlock block;
    QTextBlock::iterator fragment;
    // Most documents hold two formats at most; look each up once.
    int knownFormat = -1;
    bool knownIsStandIn = false;
    const QChar separator = linebreaks::loneLineFeedStandIn;
    for (qsizetype at = raw.indexOf(separator); at >= 0; at = raw.indexOf(separator, at + 1)) {
        const int position = from + int(at);
        // A line with many stand-ins is walked once, not once for each.
        if (!block.contains(position)) {
            block = document.findBlock(position);
            fragment = block.begin();
        }
        while (!fragment.atEnd() && !fragment.fragment().contains(position))
            ++fragment;
        if (fragment.atEnd())
            continue;
        const QTextFragment found = fragment.fragment();
        if (found.charFormatIndex() != knownFormat) {
            knownFormat = found.charFormatIndex();
            knownIsStandIn = found.charFormat().hasProperty(standInProperty);
        }
        if (knownIsStandIn)
            standIns.append(at);
    }
    return standIns;
}

QString fromRaw(const QTextDocument &document, QStringView raw, int from)
{
    return linebreaks::fromWidget(raw, standInsIn(document, raw, from));
}
} // namespace

void insert(QTextCursor &cursor, const QString &text)
{
    // An explicit format everywhere: text inserted after a stand-in would
    // otherwise take on its mark.
    const QTextCharFormat plain;
    const QList<qsizetype> loneLineFeeds = linebreaks::loneLineFeeds(text);
    if (loneLineFeeds.isEmpty()) {
        cursor.insertText(text, plain);
        return;
    }
    const QTextCharFormat standIn = standInFormat();
    const QString standInText(linebreaks::loneLineFeedStandIn);
    cursor.beginEditBlock();
    qsizetype copied = 0;
    for (const qsizetype at : loneLineFeeds) {
        cursor.insertText(text.sliced(copied, at - copied), plain);
        cursor.insertText(standInText, standIn);
        copied = at + 1;
    }
    cursor.insertText(text.sliced(copied), plain);
    cursor.endEditBlock();
}

QString read(const QTextDocument &document)
{
    return fromRaw(document, document.toRawText(), 0);
}

Snapshot snapshot(const QTextDocument &document)
{
    Snapshot taken;
    taken.raw = document.toRawText();
    taken.standIns = standInsIn(document, taken.raw, 0);
    return taken;
}

QString read(const QTextCursor &selection)
{
    const QTextDocument &document = *selection.document();
    const int start = selection.selectionStart();
    const int length = selection.selectionEnd() - start;
    // QTextCursor::selectedText() looks up every fragment in the document's
    // tree; for a large part of the document the whole raw text is quicker.
    if (length > document.characterCount() / 4) {
        const QString raw = document.toRawText();
        return fromRaw(document, QStringView(raw).sliced(start, length), start);
    }
    return fromRaw(document, selection.selectedText(), start);
}

} // namespace editortext
