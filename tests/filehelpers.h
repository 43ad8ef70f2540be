/*
 * Lets tests read and write whole files in one call and run out of room on purpose. FileSizeLimit
 * caps file size for the whole process while it lives; on Linux, SmallFileSystem offers a tmpfs to
 * fill and free again. Both undo their set-up in the destructor, so their scope must enclose the
 * writes meant to fail.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#ifdef Q_OS_LINUX
#include <QDir>
#include <QTemporaryDir>
#include <sys/mount.h>
#endif

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that can't be opened from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

#ifdef Q_OS_UNIX

// Writing beyond `limit` bytes fails with EFBIG, as on a full disk, for root
// as well.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG. So it is
        // ignored before the limit drops and restored after the limit is back.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old;
    void (*m_oldHandler)(int);
};
#endif

#ifdef Q_OS_LINUX
// A small file system of its own that can be filled: mounted here as root;
// for an ordinary user, the one tests/run_on_small_tmpfs.sh mounted.
class SmallFileSystem
{
public:
    // The path stays empty if neither way yields a folder, so a test has to check path() first.
    SmallFileSystem()
    {
        if (runningAsRoot()) {
            if (m_mountPoint.isValid() &&
                mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs", 0,
                      "size=256k,mode=0777") == 0)
                m_path = m_mountPoint.path();
            return;
        }
        const QString given = qEnvironmentVariable("QUILLNEST_SMALL_TMPFS");
        if (!given.isEmpty() && QDir(given).mkdir(QStringLiteral("case")))
            m_path = given + QStringLiteral("/case");
    }
    ~SmallFileSystem()
    {
        if (m_path.isEmpty())
            return;
        if (runningAsRoot()) {
            // Detaching works even while files on it are open; m_mountPoint removes its directory
            // afterwards, as members are destroyed after this body.
            umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        } else {
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(m_path).removeRecursively();
        }
    }
    QString path() const { return m_path; }

    // Writes a filler file until the file system is full.
    void fill()
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Without the flush, a write could succeed in QFile's buffer alone and the loop would miss
        // the full disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Takes the filler away again.
    void makeRoom() { QVERIFY(QFile::remove(m_path + QStringLiteral("/filler"))); }

private:
    QTemporaryDir m_mountPoint;
    QString m_path;
};
#endif
