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
    // What the lock is named after, safe in a file name; the recovery copy
    // of this desktop session is named after it too. Empty without a lock.
    QString key() const { return m_key; }
    // Whether the copy whose lock is named after `key` runs now. Without a
    // lock folder, or for a lock of another machine, the answer is yes: a
    // copy that cannot be told to have ended is left alone.
    bool ownerRuns(const QString &key) const;

    // The user id and the desktop: the Wayland display, else the X display
    // without its screen number, so ":0" and ":0.0" are one desktop. On
    // Windows the user's name and the Windows session.
    static QString sessionKey();
    // The key a lock for `session` (a sessionKey()) gets in `directory`.
    static QString lockKey(const QString &session, const QString &directory);

    // A folder only this user can write, found the same way whatever the
    // environment says: the runtime folder /run/user/<uid> when it is the
    // user's own with mode 0700, else one made in the account's cache. Empty
    // when none can be had. On Windows the user's local application data;
    // the lock itself is a named object there.
    static QString lockFolder();

    // True when `path` is a real folder (not a link) owned by this user with
    // mode 0700.
    static bool isPrivateFolder(const QString &path);

private:
    QString lockPathFor(const QString &key) const;

    QString m_directory;
    QString m_key;
    QString m_path;
    // Whatever holds the lock on this system: released with the object.
    std::shared_ptr<void> m_hold;
    bool m_owned = false;
};
