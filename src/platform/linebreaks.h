#pragma once

#include <QString>
#include <QStringView>

// Line breaks between the document, which uses CR LF, and other programs'
// plain text.
namespace linebreaks
{

// CR LF, a lone CR, a lone LF and U+2029 become CR LF: for text pasted or
// dropped from other programs. U+2028 is a character like any other.
QString toCrLf(QStringView text);

// CR LF to '\n' for handing text to other programs.
QString toLineFeeds(QStringView document);

} // namespace linebreaks
