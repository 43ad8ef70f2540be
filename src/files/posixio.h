#pragma once

#include "files/filefailure.h"

#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <sys/types.h>

// The few system calls that saving and the recovery copy share.
namespace posixio
{

// The system's own words for an error, as shown in the "エラー" box.
QString systemReason(int error = errno);
// The kind of failure an error is, as the user is told of it.
FileFailure failureOf(int error);

// Writes all of `bytes` at `offset`, retrying short writes; a write that
// makes no progress fails as a full disk does.
bool writeAllAt(int fd, QByteArrayView bytes, off_t offset);

// Makes a rename or a new name in `folder` survive a power cut.
void syncFolder(const QByteArray &folder);

} // namespace posixio
