#pragma once

#include <QString>
#include <memory>

// Tells whether another copy runs for this user on this desktop. The lock is
// held for the life of the object; a lock left by a copy that crashed is
// taken over.
class SingleInstance
{
public:
    // `lockDirectory` empty: the folder lockFolder() finds.
    explicit SingleInstance(const QString &lockDirectory = QString());
    bool anotherCopyRuns() const { return !m_owned; }
    QString lockPath() const { return m_path; }

    // The user id and the desktop: the Wayland display, else the X display
    // without its screen number, so ":0" and ":0.0" are one desktop.
    static QString sessionKey();

    // A folder only this user can write, found the same way whatever the
    // environment says: the runtime folder /run/user/<uid> when it is the
    // user's own with mode 0700, else one made in the account's cache. Empty
    // when none can be had.
    static QString lockFolder();

    // True when `path` is a real folder (not a link) owned by this user with
    // mode 0700.
    static bool isPrivateFolder(const QString &path);

private:
    QString m_path;
    // Whatever holds the lock on this system: released with the object.
    std::shared_ptr<void> m_hold;
    bool m_owned = false;
};
