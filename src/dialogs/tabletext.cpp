/*
 * Builds the text of one row, then repeats it between the table's tags, with the exact length
 * reserved first so that appending need not reallocate.
 */
#include "dialogs/tabletext.h"

namespace
{
const QString tableStart = QStringLiteral("<table border>\r\n");
const QString tableEnd = QStringLiteral("</table>\r\n");
const QString rowStart = QStringLiteral("<tr>\r\n");
const QString rowEnd = QStringLiteral("</tr>\r\n");
const QString cell = QStringLiteral("\t<td></td>\r\n");
} // namespace

qsizetype tableTextLength(int rows, int columns)
{
    // Widened before multiplying, so that large counts do not overflow int. Two rows of three
    // cells give 16 + 10 + 2 * (6 + 7 + 3 * 12) = 124.
    return tableStart.size() + tableEnd.size() +
           qsizetype(rows) * (rowStart.size() + rowEnd.size() + qsizetype(columns) * cell.size());
}

QString tableText(int rows, int columns)
{
    QString row;
    row.reserve(rowStart.size() + rowEnd.size() + qsizetype(columns) * cell.size());
    row.append(rowStart);
    row.append(cell.repeated(columns));
    row.append(rowEnd);

    QString text;
    text.reserve(tableTextLength(rows, columns));
    text.append(tableStart);
    for (int r = 0; r < rows; ++r)
        text.append(row);
    text.append(tableEnd);
    return text;
}
