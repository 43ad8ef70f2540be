#include "platform/singleinstance.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

QString SingleInstance::sessionKey()
{
    // One copy per desktop session: the login session, else the display.
    QString key = qEnvironmentVariable("XDG_SESSION_ID");
    if (key.isEmpty())
        key = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (key.isEmpty())
        key = qEnvironmentVariable("DISPLAY");
    if (key.isEmpty())
        key = QStringLiteral("console");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    return key.replace(unsafe, QStringLiteral("_"));
}

SingleInstance::SingleInstance(const QString &lockDirectory)
{
    QString directory = lockDirectory;
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    QDir().mkpath(directory);
    m_path = QDir(directory).filePath(QStringLiteral("quillnest-%1.lock").arg(sessionKey()));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes a lock stale, however long the first copy runs.
    m_lock->setStaleLockTime(0);
    m_owned = m_lock->tryLock(0);
}
