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

// The name of a kernel object: no backslash after the namespace.
QString objectName(const QString &key, const QString &lockDirectory)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = QString(key).replace(unsafe, QStringLiteral("_"));
    // A folder given by a test keeps its copies apart from the real ones.
    if (!lockDirectory.isEmpty())
        name += u'-' + QString::fromLatin1(QCryptographicHash::hash(lockDirectory.toUtf8(),
                                                                    QCryptographicHash::Sha256)
                                               .toHex()
                                               .left(16));
    // Local\ is the Windows session's own namespace.
    return QStringLiteral("Local\\Quillnest-%1").arg(name);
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

SingleInstance::SingleInstance(const QString &lockDirectory)
{
    m_path = objectName(sessionKey(), lockDirectory);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, m_path.toStdWString().c_str());
    if (!mutex) {
        // Nothing to hold: better a second copy than none.
        m_owned = true;
        return;
    }
    // The system drops the object with its last handle, so a crashed copy leaves nothing behind.
    m_owned = GetLastError() != ERROR_ALREADY_EXISTS;
    m_hold = std::shared_ptr<void>(mutex, CloseHandle);
}
