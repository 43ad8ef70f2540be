#include "platform/singleinstance.h"

#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The home folder of the account, not of $HOME, which a shell may have changed.
QString accountHome()
{
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return {};
}

// Creates `path` with mode 0700 if it is missing; true when it is then private.
bool makePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return SingleInstance::isPrivateFolder(path);
}

// "host:0.0" to "host:0": the screen number does not make another desktop.
QString withoutScreen(const QString &display)
{
    static const QRegularExpression screen(QStringLiteral("^(.*:\\d+)\\.\\d+$"));
    const QRegularExpressionMatch match = screen.match(display);
    return match.hasMatch() ? match.captured(1) : display;
}
} // namespace

bool SingleInstance::isPrivateFolder(const QString &path)
{
    struct stat info = {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 07777) == 0700;
}

QString SingleInstance::sessionKey()
{
    QString desktop = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (desktop.isEmpty())
        desktop = withoutScreen(qEnvironmentVariable("DISPLAY"));
    if (desktop.isEmpty())
        desktop = QStringLiteral("console");
    return QStringLiteral("%1-%2").arg(getuid()).arg(desktop);
}

QString SingleInstance::lockFolder()
{
    // Found from the user id, not from XDG_RUNTIME_DIR or HOME: a copy started
    // with another environment must still meet the one that runs.
    const QString runtime = QStringLiteral("/run/user/%1").arg(getuid());
    if (isPrivateFolder(runtime))
        return runtime;
    const QString home = accountHome();
    if (!home.isEmpty() && QDir().mkpath(home + QStringLiteral("/.cache")) &&
        makePrivateFolder(home + QStringLiteral("/.cache/quillnest")))
        return home + QStringLiteral("/.cache/quillnest");
    // An account without a home: a folder of its own in the temporary folder,
    // used only if nobody else made it first.
    const QString temporary = QDir::temp().filePath(QStringLiteral("quillnest-%1").arg(getuid()));
    return makePrivateFolder(temporary) ? temporary : QString();
}

QString SingleInstance::lockKey(const QString &session, const QString &directory)
{
    QString key = session;
    // A home folder may be shared by several machines, each with its own ":0".
    if (!directory.startsWith(QStringLiteral("/run/user/")))
        key += u'-' + QSysInfo::machineHostName();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    key.replace(unsafe, QStringLiteral("_"));
    return key;
}

QString SingleInstance::lockPathFor(const QString &key) const
{
    return QDir(m_directory).filePath(QStringLiteral("quillnest-%1.lock").arg(key));
}

bool SingleInstance::ownerRuns(const QString &key) const
{
    if (m_directory.isEmpty())
        return true;
    qint64 pid = 0;
    QString host;
    QString application;
    // No lock file: its owner ended and let it go.
    if (!QLockFile(lockPathFor(key)).getLockInfo(&pid, &host, &application))
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true;
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

SingleInstance::SingleInstance(const QString &lockDirectory)
{
    const QString directory = lockDirectory.isEmpty() ? lockFolder() : lockDirectory;
    m_directory = directory;
    if (directory.isEmpty()) {
        // Nowhere private to hold a lock: better a second copy than none.
        m_owned = true;
        return;
    }
    m_key = lockKey(sessionKey(), directory);
    m_path = lockPathFor(m_key);
    auto lock = std::make_shared<QLockFile>(m_path);
    // Only a dead owner makes a lock stale, however long the first copy runs.
    lock->setStaleLockTime(0);
    m_owned = lock->tryLock(0);
    m_hold = std::move(lock);
}
