#pragma once

#include <QString>
#include <QStringView>

// The document model uses CR LF between lines. QTextDocument keeps lines as
// blocks, so a lone LF inside a line is held as U+2028, which the widget draws
// as a break but keeps inside the block.
namespace linebreaks
{

inline constexpr QChar loneLineFeedStandIn = QChar(0x2028);

// Document text (CR LF lines, lone LF kept) to the form QTextDocument takes:
// it breaks blocks at CR LF and at a lone CR itself, so only a lone LF changes,
// into the stand-in.
QString toWidget(const QString &document);

// QTextDocument::toRawText() back to document text: U+2029 becomes CR LF,
// the stand-in becomes LF.
QString fromWidget(QStringView raw);

// Any of CR LF, CR, LF, U+2028 and U+2029 becomes CR LF: for text pasted or
// dropped from other programs.
QString toCrLf(QStringView text);

// CR LF to '\n' for handing text to the platform clipboard.
QString toLineFeeds(QStringView document);

} // namespace linebreaks
