#pragma once

#include "files/documentio.h"

#include <functional>

// What opening a document does once the system has handed over a regular
// file: its bytes decoded a piece at a time, so that they are never held
// beside its text.
namespace documentio
{

inline const QString tooLargeToOpen = QStringLiteral("1 GiB を超えるファイルは開けません。");
inline const QString folderNotDocument = QStringLiteral("フォルダーです。");
inline const QString deviceNotDocument =
    QStringLiteral("デバイスです。文書のファイルではありません。");

// Fills `data` with `wanted` bytes unless the file ends first; returns the
// count read, or -1 with the system's words for the failure in `error`.
using FillPiece = std::function<qsizetype(char *data, qsizetype wanted, QString &error)>;

// The file's `size` as found when it was opened; bytes of a file growing
// meanwhile are left out.
ReadOutcome decodeFile(qint64 size, const FillPiece &fill);

} // namespace documentio
