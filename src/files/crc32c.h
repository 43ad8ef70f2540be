#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// CRC-32C (Castagnoli), as iSCSI and ext4 use it: enough to find a damaged
// recovery copy, and with SSE 4.2 it costs less than reading the bytes.
namespace crc32c
{

// The checksum of bytes that follow those `previous` was taken of; 0 to begin.
quint32 extend(quint32 previous, QByteArrayView bytes);

} // namespace crc32c
