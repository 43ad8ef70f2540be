#pragma once

#include "files/filefailure.h"

#include <QByteArrayView>
#include <QString>

#include <windows.h>

#include <string>
#include <utility>

// The few Win32 calls that saving, opening and the recovery copy share.
namespace winio
{

// The system's own words for an error, as shown in the "エラー" box.
QString systemReason(DWORD error = GetLastError());
// The kind of failure an error is, as the user is told of it.
FileFailure failureOf(DWORD error);

// A path as Win32 takes it: backslashes, NUL-terminated UTF-16, and a long
// absolute path in the \\?\ (or \\?\UNC\) form that passes MAX_PATH.
std::wstring native(const QString &path);

// Reads `wanted` bytes at the file pointer unless the file ends first; the
// count read, or -1.
qsizetype readAll(HANDLE file, char *data, qsizetype wanted);

// Writes all of `bytes` at the file pointer; a write that makes no progress
// fails as a full disk does.
bool writeAll(HANDLE file, QByteArrayView bytes);

// ReplaceFileW failed with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file
// is under `backup`, the new text under `temporary`, and `target` names
// nothing. The old file goes back; where it cannot, both stay, and the
// reason returned says where each is.
QString putBackReplaced(const QString &target, const QString &temporary, const QString &backup,
                        const QString &reason);

// Closes the handle when it goes out of scope.
class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle &operator=(Handle &&other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // False when closing reports an error, as a delayed write can.
    bool close();

private:
    HANDLE m_handle;
};

} // namespace winio
