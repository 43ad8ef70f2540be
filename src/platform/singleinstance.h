#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Tells whether another copy runs for this user in this desktop session.
// The lock is held for the life of the object; a lock left by a copy that
// crashed is taken over.
class SingleInstance
{
public:
    // `lockDirectory` empty: the user's runtime directory.
    explicit SingleInstance(const QString &lockDirectory = QString());
    bool anotherCopyRuns() const { return !m_owned; }
    QString lockPath() const { return m_path; }

    static QString sessionKey();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_owned = false;
};
