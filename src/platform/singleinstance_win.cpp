#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <windows.h>

namespace
{
QString userName()
{
    wchar_t name[256 + 1];
    DWORD length = DWORD(std::size(name));
    return GetUserNameW(name, &length) ? QString::fromWCharArray(name) : QStringLiteral("user");
}

// "Local\" names the caller's own session alone, and "Session\" is the
// system's; in the global namespace a program of another session can tell
// whether a copy runs. The key holds the user and the session, so each
// session still has a lock of its own.
std::wstring mutexName(const QString &key)
{
    return QStringLiteral("Global\\Quillnest-%1").arg(key).toStdWString();
}
} // namespace

bool SingleInstance::isPrivateFolder(const QString &path)
{
    // The user's local application data is closed to other users by its ACL.
    const DWORD attributes =
        GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return !path.isEmpty() && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

QString SingleInstance::sessionKey()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("%1-%2").arg(userName()).arg(session);
}

QString SingleInstance::lockFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return !folder.isEmpty() && QDir().mkpath(folder) && isPrivateFolder(folder) ? folder
                                                                                 : QString();
}

QString SingleInstance::lockKey(const QString &session, const QString &directory)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString key = QString(session).replace(unsafe, QStringLiteral("_"));
    // A folder given by a test keeps its copies apart from the real ones.
    if (directory != lockFolder())
        key += u'-' + QString::fromLatin1(
                          QCryptographicHash::hash(directory.toUtf8(), QCryptographicHash::Sha256)
                              .toHex()
                              .left(16));
    return key;
}

QString SingleInstance::lockPathFor(const QString &key) const
{
    return QString::fromStdWString(mutexName(key));
}

bool SingleInstance::ownerRuns(const QString &key) const
{
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName(key).c_str());
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    // Held by a program this user may not open: not ours to take.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

SingleInstance::SingleInstance(const QString &lockDirectory)
{
    m_directory = lockDirectory.isEmpty() ? lockFolder() : lockDirectory;
    m_key = lockKey(sessionKey(), m_directory);
    m_path = lockPathFor(m_key);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(m_key).c_str());
    if (!mutex) {
        // Nothing to hold: better a second copy than none.
        m_owned = true;
        return;
    }
    // The system drops the object with its last handle, so a crashed copy leaves nothing behind.
    m_owned = GetLastError() != ERROR_ALREADY_EXISTS;
    m_hold = std::shared_ptr<void>(mutex, CloseHandle);
}
