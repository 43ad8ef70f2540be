#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The document model uses CR LF between lines. QTextDocument keeps lines as
// blocks, so a lone LF inside a line is held as U+2028, which the widget draws
// as a break but keeps inside the block. A U+2028 of the user's own looks the
// same there; the editor tells the two apart by their character format.
namespace linebreaks
{

inline constexpr QChar loneLineFeedStandIn = QChar(0x2028);

// Positions of the lone LFs in document text, in ascending order: the places
// where the widget needs a stand-in.
QList<qsizetype> loneLineFeeds(QStringView document);

// Characters of a QTextDocument (toRawText(), selectedText()) back to
// document text: U+2029 becomes CR LF and the characters at `standIns`,
// ascending positions of lone-LF stand-ins, become LF. Every other character
// stays as it is, U+2028 included.
QString fromWidget(QStringView raw, const QList<qsizetype> &standIns);

// CR LF, a lone CR, a lone LF and U+2029 become CR LF: for text pasted or
// dropped from other programs. U+2028 is a character like any other.
QString toCrLf(QStringView text);

// CR LF to '\n' for handing text to other programs.
QString toLineFeeds(QStringView document);

} // namespace linebreaks
