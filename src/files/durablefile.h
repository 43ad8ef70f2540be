#pragma once

#include "files/filefailure.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// A private file written whole and then put in place of another in one step,
// so that a reader finds the old one or the new one, never half of either.
// What the recovery copy and its folders need from the file system.
class DurableFile
{
public:
    // Creates (or empties) `partial`, readable by this user alone.
    explicit DurableFile(const QString &partial);
    ~DurableFile();
    DurableFile(const DurableFile &) = delete;
    DurableFile &operator=(const DurableFile &) = delete;

    // The system's words for the first failure; empty while all went well.
    QString error() const { return m_error; }
    FileFailure failure() const { return m_failure; }

    // Appends, or writes over what is there at `offset`; after a failure
    // they do nothing.
    bool append(QByteArrayView bytes)
    {
        if (!writeAt(bytes, m_size))
            return false;
        m_size += bytes.size();
        return true;
    }
    bool writeAt(QByteArrayView bytes, qint64 offset);

    // Flushes to the disk and renames the file over `target`; on failure the
    // partial file is removed and `target` stays as it was. Returns the reason,
    // empty on success.
    QString replace(const QString &target);

    // A folder only this user may enter, made where missing; what stood in
    // the way when it cannot be had.
    static FileFailure makePrivateFolder(const QString &path);
    // Renames and removes that survive a power cut.
    static bool move(const QString &from, const QString &to);
    static void remove(const QString &path);
    // Marks the file as changed now.
    static void touch(const QString &path);

private:
    struct Open;
    std::unique_ptr<Open> m_open;
    QString m_partial;
    // Takes the system's last error as the first failure.
    void fail();

    QString m_error;
    FileFailure m_failure = FileFailure::None;
    qint64 m_size = 0;
};
