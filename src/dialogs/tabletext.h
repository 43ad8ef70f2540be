#pragma once

#include <QString>

// An empty HTML table of `rows` rows and `columns` cells a row, one line per
// tag, every line ended by CR LF. Both counts must be 0 or more.
QString tableText(int rows, int columns);

// Characters in tableText(rows, columns).
qsizetype tableTextLength(int rows, int columns);
