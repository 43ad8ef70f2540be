/*
 * Reads a document through one handle and saves one either by swapping in a finished temporary
 * file or by overwriting it where it stands. readDocument() checks what the name leads to, then
 * lets decodeFile() pull the bytes through a callback. writeDocument() follows links, sends a file
 * with several names straight to writeInPlace(), and otherwise tries writeReplacing(), whose
 * Replaced result decides whether writeInPlace() is tried next. Reasons come from the system's
 * last error, so each must be picked up before another system call can change it.
 */
#include "files/documentio.h"

#include "files/documentreading.h"
#include "files/winio.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace documentio
{

using winio::Handle;
using winio::native;
using winio::systemReason;

namespace
{

// Any program may go on reading, writing or renaming the file meanwhile, as
// Notepad allows.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

QString notADiskFile(DWORD type)
{
    if (type == FILE_TYPE_PIPE)
        return QStringLiteral("パイプです。文書のファイルではありません。");
    return deviceNotDocument;
}

// Fills the whole of `bytes` from the start of the file. A file that ends early is no error to the
// system, so one is set here for the caller's systemReason() to report.
bool readAt(HANDLE file, QByteArray &bytes)
{
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    const qsizetype got = winio::readAll(file, bytes.data(), bytes.size());
    if (got >= 0 && got < bytes.size())
        SetLastError(ERROR_HANDLE_EOF);
    return got == bytes.size();
}

// SetEndOfFile() cuts at the file pointer, so the pointer moves first. It is left at `size`, and a
// caller that writes next must seek again.
bool truncateAt(HANDLE file, qint64 size)
{
    LARGE_INTEGER at = {};
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Overwrites the file where it stands, so every name of it, its security and
// its streams stay. The new size is reserved before the first byte changes,
// and the old bytes, kept in memory, go back on any failure.
QString writeInPlace(const std::wstring &target, QByteArrayView bytes)
{
    // Others may only read meanwhile, so nobody else's write can mix with the new bytes or with
    // the old ones being put back.
    Handle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return systemReason();
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return systemReason();
    QByteArray old(qsizetype(size.QuadPart), Qt::Uninitialized);
    if (!readAt(file.get(), old))
        return systemReason();
    // Only growth needs room: 4 bytes over a file of 10 fit in what it already has. The
    // reservation does not move the end of the file.
    if (bytes.size() > old.size()) {
        FILE_ALLOCATION_INFO room = {};
        room.AllocationSize.QuadPart = bytes.size();
        // A file system that cannot reserve leaves the old bytes alone to guard the file.
        if (!SetFileInformationByHandle(file.get(), FileAllocationInfo, &room, sizeof room) &&
            GetLastError() == ERROR_DISK_FULL)
            return systemReason();
    }
    LARGE_INTEGER start = {};
    // Writing leaves the pointer just after the new text, and SetEndOfFile() cuts there: 4 bytes
    // written over 10 leave a file of 4, without the old tail.
    if (SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
        winio::writeAll(file.get(), bytes) && SetEndOfFile(file.get()) &&
        FlushFileBuffers(file.get()))
        return file.close() ? QString() : systemReason();
    // Taken now, because the restoring calls below replace the last error.
    const QString reason = systemReason();
    // Shrinking first frees what the new text took, so the old bytes fit again.
    truncateAt(file.get(), old.size());
    if (SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN))
        winio::writeAll(file.get(), old);
    FlushFileBuffers(file.get());
    return reason;
}

// Failed ends the save with the given reason; WriteInPlace means the target was not replaced but
// may still accept an overwrite.
enum class Replaced { Done, Failed, WriteInPlace };

// The same folder keeps the file on the target's volume, which ReplaceFileW needs. The random
// number is written in base 36, so 46655 with kind "tmp" gives ".quillnest-zzz.tmp".
QString temporaryBeside(const QString &target, const char *kind)
{
    const QString folder = QFileInfo(target).absolutePath();
    return folder + QStringLiteral("/.quillnest-%1.%2")
                        .arg(QRandomGenerator::global()->generate(), 0, 36)
                        .arg(QLatin1StringView(kind));
}

// Errors about permission or sharing, where an overwrite may still succeed. Others, such as a full
// disk, end the save.
bool isRefusal(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_WRITE_PROTECT;
}

// Writes a temporary file beside the target and puts it in the target's place:
// ReplaceFileW keeps the old file's attributes, security and creation time.
Replaced writeReplacing(const QString &target, QByteArrayView bytes, bool exists, QString &reason)
{
    QString temporaryPath;
    std::wstring temporary;
    Handle file;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporaryPath = temporaryBeside(target, "tmp");
        temporary = native(temporaryPath);
        // CREATE_NEW fails on a name already taken, so no existing file is emptied; only that
        // failure is worth another random name.
        file = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file.valid()) {
        const DWORD error = GetLastError();
        reason = systemReason(error);
        // writeInPlace() opens existing files only, so a new document has no second way.
        return isRefusal(error) && exists ? Replaced::WriteInPlace : Replaced::Failed;
    }
    // The error comes in as an argument because closing and deleting may change the last one. The
    // file is closed first, since it was opened without sharing and could not be deleted while
    // open.
    auto giveUp = [&](DWORD error) {
        reason = systemReason(error);
        file.close();
        DeleteFileW(temporary.c_str());
        return Replaced::Failed;
    };
    // The text reaches the disk before the target's name leads to it.
    if (!winio::writeAll(file.get(), bytes) || !FlushFileBuffers(file.get()))
        return giveUp(GetLastError());
    if (!file.close())
        return giveUp(GetLastError());

    const std::wstring destination = native(target);
    // Without MOVEFILE_REPLACE_EXISTING, a file that another program created under this name
    // meanwhile makes the move fail instead of being overwritten.
    if (!exists) {
        if (MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH))
            return Replaced::Done;
        return giveUp(GetLastError());
    }
    // With a backup name the old file is never without a name of its own.
    const QString backupPath = temporaryBeside(target, "old");
    const std::wstring backup = native(backupPath);
    if (ReplaceFileW(destination.c_str(), temporary.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        DeleteFileW(backup.c_str());
        return Replaced::Done;
    }
    const DWORD error = GetLastError();
    reason = systemReason(error);
    // Here the old file already bears the backup name and the new one still has its temporary
    // name, so neither may be deleted before putBackReplaced() has dealt with them.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        reason = winio::putBackReplaced(target, temporaryPath, backupPath, reason);
        return Replaced::Failed;
    }
    DeleteFileW(temporary.c_str());
    // A folder that lets this user write the file but not replace it.
    return isRefusal(error) ? Replaced::WriteInPlace : Replaced::Failed;
}

// The file a link or junction leads to, or `path` itself.
QString finalPath(const QString &path)
{
    // Every failure here returns `path` unchanged, leaving the caller's own checks to report what
    // is wrong with it.
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    // No access rights are requested, as only the name is wanted. Backup semantics let a folder be
    // opened too, for junctions.
    Handle file(CreateFileW(native(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return path;
    wchar_t buffer[32768];
    const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer, DWORD(std::size(buffer)),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(buffer))
        return path;
    QString resolved = QString::fromWCharArray(buffer, length);
    // Tested before the shorter prefix, which would match as well: "\\?\UNC\server\share\a.txt"
    // becomes "\\server\share\a.txt", and "\\?\C:\a.txt" becomes "C:\a.txt".
    if (resolved.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        return QStringLiteral("\\\\") + resolved.mid(8);
    if (resolved.startsWith(QStringLiteral("\\\\?\\")))
        return resolved.mid(4);
    return resolved;
}

} // namespace

ReadOutcome readDocument(const QString &path)
{
    ReadOutcome outcome;
    // A NUL would end the name early for the system and open a different file.
    if (path.contains(QChar(0))) {
        outcome.error = systemReason(ERROR_INVALID_NAME);
        return outcome;
    }
    const std::wstring name = native(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // Asked before opening, because CreateFileW without backup semantics refuses a folder with a
    // mere access error.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        outcome.error = folderNotDocument;
        return outcome;
    }
    Handle file(CreateFileW(name.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        outcome.error = systemReason();
        return outcome;
    }
    // CON, NUL, COM1, \\.\ names and pipes are refused before any byte is read.
    if (const DWORD type = GetFileType(file.get()); type != FILE_TYPE_DISK) {
        outcome.error = notADiskFile(type);
        return outcome;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) {
        outcome.error = systemReason();
        return outcome;
    }
    const HANDLE handle = file.get();
    // The callback borrows the raw handle; `file` stays open until decodeFile() has returned.
    return decodeFile(size.QuadPart, [handle](char *data, qsizetype wanted, QString &error) {
        const qsizetype got = winio::readAll(handle, data, wanted);
        if (got < 0)
            error = systemReason();
        return got;
    });
}

QString writeDocument(const QString &path, QByteArrayView bytes)
{
    if (path.contains(QChar(0)))
        return systemReason(ERROR_INVALID_NAME);
    const QString target = finalPath(path);
    const std::wstring name = native(target);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Only a missing file counts as a new document; a missing folder, for one, is reported here.
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND)
        return systemReason();
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return folderNotDocument;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
        return systemReason(ERROR_FILE_READ_ONLY);
    if (exists) {
        Handle file(CreateFileW(name.c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return systemReason();
        if (const DWORD type = GetFileType(file.get()); type != FILE_TYPE_DISK)
            return notADiskFile(type);
        BY_HANDLE_FILE_INFORMATION information = {};
        // Replacing would split a file with more names from them.
        if (GetFileInformationByHandle(file.get(), &information) &&
            information.nNumberOfLinks > 1) {
            file.close();
            return writeInPlace(name, bytes);
        }
    }

    QString reason;
    switch (writeReplacing(target, bytes, exists, reason)) {
    case Replaced::Done:
        return {};
    case Replaced::Failed:
        return reason;
    case Replaced::WriteInPlace:
        return writeInPlace(name, bytes);
    }
    return reason;
}

std::optional<FileStamp> stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Milliseconds become the nanoseconds FileStamp counts in: 1500 becomes 1'500'000'000.
    return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1'000'000};
}

} // namespace documentio
