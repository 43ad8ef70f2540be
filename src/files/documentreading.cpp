/*
 * Decodes a file piece by piece through one reused buffer, then returns either its text or the
 * reason it could not be read.
 */
#include "files/documentreading.h"

#include "files/documentformat.h"

#include <algorithm>

namespace documentio
{

ReadOutcome decodeFile(qint64 size, const FillPiece &fill)
{
    ReadOutcome outcome;
    if (size > maxDocumentBytes) {
        outcome.error = tooLargeToOpen;
        return outcome;
    }
    documentformat::PieceReader reader(size);
    QByteArray piece(std::min<qsizetype>(size, readPieceBytes), Qt::Uninitialized);
    // An empty file still goes round once, so that the reader gets its last piece. 10 MiB go as 4,
    // 4 and 2 MiB; fewer bytes than wanted mean that the file ended early, which also ends the
    // loop.
    for (qsizetype left = size;;) {
        const qsizetype wanted = std::min(left, piece.size());
        const qsizetype got = fill(piece.data(), wanted, outcome.error);
        if (got < 0)
            return outcome;
        left -= got;
        const bool last = got < wanted || left == 0;
        reader.add(QByteArrayView(piece.constData(), got), last);
        if (last)
            break;
    }
    documentformat::Opened read = reader.finish();
    outcome.encoding = read.encoding;
    if (!read.ok())
        outcome.error = documentformat::badBytesReason(read, reader.badSequence());
    else
        outcome.text = std::move(read.text);
    return outcome;
}

} // namespace documentio
