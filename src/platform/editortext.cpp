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
QString fromRaw(const QTextDocument &document, QStringView raw, int from)
{
    QList<qsizetype> standIns;
    QTextBlock block;
    QTextBlock::iterator fragment;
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
        if (!fragment.atEnd() && fragment.fragment().charFormat().hasProperty(standInProperty))
            standIns.append(at);
    }
    return linebreaks::fromWidget(raw, standIns);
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

QString read(const QTextCursor &selection)
{
    return fromRaw(*selection.document(), selection.selectedText(), selection.selectionStart());
}

} // namespace editortext
