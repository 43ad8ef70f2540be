/*
 * Saves and reads documents on a real file system and checks what is left there: bytes, owner,
 * mode, ACL, inode and the names in the folder. A test builds its file in a temporary folder,
 * calls writeDocument, readDocument or DocumentFiles::open, then looks again through the helpers
 * at the top or plain system calls. A save that must run as another user goes through exitAs,
 * whose forked child hands back only an exit code. Cases that need root, a small file system,
 * setfacl or a bind mount skip themselves where these are absent.
 */
#include "editor/editorbox.h"
#include "fakes.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "files/documentformat.h"
#include "files/documentio.h"
#include "platform/filenames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
// Uses lstat, so a symbolic link is described itself and not the file it leads to; the test of odd
// names relies on that to see that a link is still a link. The call's result is not checked.
struct stat statOf(const QString &path)
{
    struct stat info = {};
    lstat(filenames::toNative(path).constData(), &info);
    return info;
}

// The system's own wording for an errno value, decoded from the locale's encoding, to compare with
// the text writeDocument returns.
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// An extended attribute's value, or "<none>".
QByteArray attributeOf(const QString &path, const char *name)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t got = getxattr(native.constData(), name, value.data(), size_t(value.size()));
    return got < 0 ? QByteArray("<none>") : value.left(got);
}

// Runs setfacl; false when the tool is missing or the file system refuses ACLs.
bool setAcl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("setfacl"), arguments);
    // A tool that cannot be started makes waitForFinished return false at once, and one that hangs
    // is given up after ten seconds, so both end as a plain refusal.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Runs `work` in a child process as `user` in `group` alone: 0 when it
// returned true, 1 when false, 2 when the child could not become that user, -1
// when it did not end normally.
int exitAs(uid_t user, gid_t group, const std::function<bool()> &work)
{
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. setgroups comes first so that none of root's supplementary groups stays behind
        // to grant access the test means to deny.
        const gid_t groups[] = {group};
        if (setgroups(1, groups) != 0 || setgid(group) != 0 || setuid(user) != 0)
            _exit(2);
        // _exit ends the child without running the exit handlers and static destructors it
        // inherited by fork, and without flushing the parent's buffered output a second time.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal has no exit status, so it is told apart here from the codes 0, 1
    // and 2.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The child's memory is its own, so the error text of writeDocument is lost there; the caller
// learns just 0 for an empty error, 1 for some error and 2 when the user could not be taken on.
int exitOfSaveAs(uid_t user, gid_t group, const QString &target, const QByteArray &bytes)
{
    return exitAs(user, group, [&] { return documentio::writeDocument(target, bytes).isEmpty(); });
}

// A temporary folder of mode 0755 that `user` can reach. The temporary folder
// may lie where others cannot go (TMPDIR in a home of mode 0700), so /tmp is
// tried after it.
class ReachableDir
{
public:
    // Keeps the first base folder that passes every step and leaves m_dir null when none does. A
    // folder made under a base that fails is removed again as `dir` goes out of scope.
    ReachableDir(uid_t user, gid_t group)
    {
        for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillnest-XXXXXX"));
            if (!dir->isValid())
                continue;
            // QTemporaryDir makes its folder for the owner alone, so without this chmod the other
            // user would be shut out whatever the folders above it allow.
            const QByteArray native = QFile::encodeName(dir->path());
            if (chmod(native.constData(), 0755) != 0)
                continue;
            // Asked from a child running as the user, since root's own answer would say nothing.
            // Looking up the path needs search permission on every folder above it too, so a
            // closed parent shows up here.
            if (exitAs(user, group, [&] { return access(native.constData(), X_OK) == 0; }) == 0) {
                m_dir = std::move(dir);
                return;
            }
        }
    }
    // To be asked before filePath, which dereferences m_dir unchecked.
    bool isValid() const { return m_dir != nullptr; }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }

private:
    // Owns the folder, which is deleted with its contents when the ReachableDir goes.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// What bars replacing the file by a new one: a folder that takes no new entries, or a second hard
// link that would be left with the old text.
enum class InPlace { ClosedFolder, SecondName };
// What cuts the save short. The two give different errors: ENOSPC for the full disk, EFBIG for the
// limit on file size.
enum class Shortage { FullDisk, SizeLimit };
} // namespace

// Lets the enums be columns of a QtTest table, and has to stand outside the unnamed namespace
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(InPlace)
Q_DECLARE_METATYPE(Shortage)

class TestDocumentIo : public QObject
{
    Q_OBJECT

private slots:
    void inPlaceSaveThatFailsLeavesTheOldFile_data();
    void inPlaceSaveThatFailsLeavesTheOldFile();
    void savesInPlaceForEveryName();
    void savesInPlaceWhereTheRenameIsRefused();
    void saveKeepsOwnerGroupAndMode_data();
    void saveKeepsOwnerGroupAndMode();
    void saveKeepsTheOwnerOfAnotherUsersFile();
    void saveKeepsTheAclAndEveryAttribute_data();
    void saveKeepsTheAclAndEveryAttribute();
    void savesOntoAMountPointInPlace();
    void followsSymbolicLinks();
    void namesThatAreNotUtf8KeepTheirBytes_data();
    void namesThatAreNotUtf8KeepTheirBytes();
    void readsAcrossPieces_data();
    void readsAcrossPieces();
    void opensOnlyRegularFiles_data();
    void opensOnlyRegularFiles();
};

void TestDocumentIo::inPlaceSaveThatFailsLeavesTheOldFile_data()
{
    QTest::addColumn<InPlace>("why");
    QTest::addColumn<Shortage>("shortage");

    QTest::newRow("closed folder, full disk") << InPlace::ClosedFolder << Shortage::FullDisk;
    QTest::newRow("closed folder, size limit") << InPlace::ClosedFolder << Shortage::SizeLimit;
    QTest::newRow("second name, full disk") << InPlace::SecondName << Shortage::FullDisk;
    QTest::newRow("second name, size limit") << InPlace::SecondName << Shortage::SizeLimit;
}

void TestDocumentIo::inPlaceSaveThatFailsLeavesTheOldFile()
{
    QFETCH(InPlace, why);
    QFETCH(Shortage, shortage);
    if (why == InPlace::ClosedFolder && runningAsRoot())
        QSKIP("root creates files in any folder, so the folder cannot be closed to it");
    // Both kinds of folder are made whichever row runs; the row's shortage picks the one that is
    // used.
    SmallFileSystem small;
    QTemporaryDir plain;
    if (shortage == Shortage::FullDisk && small.path().isEmpty())
        QSKIP("no small file system to fill here (run through run_on_small_tmpfs.sh)");
    const QString folder =
        (shortage == Shortage::FullDisk ? small.path() : plain.path()) + QStringLiteral("/docs");
    QVERIFY(QDir().mkpath(folder));
    // Declared after the temporary folders, so it runs before their destructors, also when a check
    // returns early. A folder still closed to writing could not be emptied by them.
    const auto reopen = qScopeGuard([&folder] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString target = folder + QStringLiteral("/old.html");
    // The sizes work together: 20 KiB of old text fits under the 32 KiB limit set below, and the
    // 64 KiB of new text does not. A save that simply wrote over the file would get past all the
    // old bytes before it failed, and the old text would be gone.
    const QByteArray old(20 * 1024, 'o');
    writeFile(target, old);
    if (why == InPlace::SecondName)
        QCOMPARE(link(QFile::encodeName(target).constData(),
                      QFile::encodeName(folder + QStringLiteral("/other.html")).constData()),
                 0);
    else
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // The shortage begins only after the old file and its second name exist, as they could not be
    // made under it. The limit is held by pointer so that it can end right after the save, before
    // the results are examined.
    std::unique_ptr<FileSizeLimit> limit;
    if (shortage == Shortage::FullDisk)
        small.fill();
    else
        limit = std::make_unique<FileSizeLimit>(32 * 1024);

    const QString error = documentio::writeDocument(target, QByteArray(64 * 1024, 'n'));
    limit.reset();

    // The caller gets the system's reason for the failure, not a general message.
    QCOMPARE(error, reasonOf(shortage == Shortage::FullDisk ? ENOSPC : EFBIG));
    QCOMPARE(contentOf(target), old);
    QStringList expected{"old.html"};
    if (why == InPlace::SecondName)
        expected.append("other.html");
    // Hidden files are listed as well, so a temporary file left behind under a name with a leading
    // dot would fail the comparison.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestDocumentIo::savesInPlaceForEveryName()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.html"));
    const QString second = dir.filePath(QStringLiteral("second.html"));
    // 29 bytes of old text against 5 of new: if the file were not cut to its new length, the tail
    // of the old would still follow the new.
    writeFile(first, "old text, longer than the new");
    QCOMPARE(link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
    const ino_t inode = statOf(first).st_ino;

    QCOMPARE(documentio::writeDocument(second, "new\r\n"), QString());

    QCOMPARE(contentOf(first), QByteArray("new\r\n"));
    QCOMPARE(contentOf(second), QByteArray("new\r\n"));
    // Replacing the file by a rename would give `second` a new inode with one link and leave
    // `first` on the old text. The same inode and a count of two show that the bytes went into the
    // shared file.
    QCOMPARE(statOf(second).st_ino, inode);
    QCOMPARE(statOf(second).st_nlink, nlink_t(2));
}

// A sticky folder lets an ordinary user write another user's file but not
// replace it. The save runs in a child process as nobody.
void TestDocumentIo::savesInPlaceWhereTheRenameIsRefused()
{
    if (!runningAsRoot())
        QSKIP("only root can make a file another user may write but not replace");
    const ReachableDir dir(65534, 65534);
    if (!dir.isValid())
        QSKIP("no temporary folder here that nobody can reach");
    const QString sticky = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(sticky));
    // mkdir's mode is narrowed by the umask, so the mode is set by chmod, which is not. The sticky
    // bit in 01777 lets just the owner of an entry, the owner of the folder or root rename over
    // it; nobody is none of these here.
    QCOMPARE(chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString target = sticky + QStringLiteral("/page.html");
    writeFile(target, "old text");
    QCOMPARE(chmod(QFile::encodeName(target).constData(), 0666), 0);

    QCOMPARE(exitOfSaveAs(65534, 65534, target, "new\r\n"), 0); // nobody, nogroup
    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
    // The file is still root's. One that nobody had created and moved into place would belong to
    // 65534.
    QCOMPARE(statOf(target).st_uid, uid_t(0));
    QCOMPARE(QDir(sticky).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
}

void TestDocumentIo::saveKeepsOwnerGroupAndMode_data()
{
    QTest::addColumn<uid_t>("owner");
    QTest::addColumn<gid_t>("group");
    QTest::addColumn<mode_t>("mode");

    QTest::newRow("another user's file, 0640") << uid_t(65534) << gid_t(65534) << mode_t(0640);
    // Rows that name an id other than the tester's own are skipped without root; the 0600 row uses
    // the current user and group and so runs for anyone.
    QTest::newRow("own file, another group, 0664") << geteuid() << gid_t(65534) << mode_t(0664);
    QTest::newRow("own file, 0600") << geteuid() << getegid() << mode_t(0600);
}

void TestDocumentIo::saveKeepsOwnerGroupAndMode()
{
    QFETCH(uid_t, owner);
    QFETCH(gid_t, group);
    QFETCH(mode_t, mode);
    if (!runningAsRoot() && (owner != geteuid() || group != getegid()))
        QSKIP("only root can give a file to another user or group");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("page.html"));
    writeFile(target, "old");
    const QByteArray native = QFile::encodeName(target);
    QCOMPARE(chown(native.constData(), owner, group), 0);
    // Sets the mode exactly, whatever the umask made of the new file. With a umask of 022 a file
    // created afresh by the save would come out as 0644 at most, so the 0664 row notices a mode
    // that was not carried over.
    QCOMPARE(chmod(native.constData(), mode), 0);

    QCOMPARE(documentio::writeDocument(target, "new\r\n"), QString());

    const struct stat after = statOf(target);
    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    // The mask drops the file type from st_mode: 0100640 & 07777 is 0640.
    QCOMPARE(after.st_mode & 07777, mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
}

// A member of the file's group saves another user's file in a folder the
// group may write: the temporary file could take the group but not the
// owner, so the file is written in place and keeps its owner.
void TestDocumentIo::saveKeepsTheOwnerOfAnotherUsersFile()
{
    if (!runningAsRoot())
        QSKIP("only root can make a file of another user in a group's folder");
    constexpr uid_t owner = 1;      // daemon
    constexpr uid_t saver = 65534;  // nobody
    constexpr gid_t shared = 65534; // nogroup
    const ReachableDir dir(saver, shared);
    if (!dir.isValid())
        QSKIP("no temporary folder here that nobody can reach");
    const QString folder = dir.filePath(QStringLiteral("team"));
    QVERIFY(QDir().mkdir(folder));
    // Root owns the folder and the saver has access through the group alone. With 0775 and no
    // sticky bit the saver may create and rename files here, so a replacement would succeed, but
    // it would change the owner.
    QCOMPARE(chown(QFile::encodeName(folder).constData(), 0, shared), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0775), 0);
    const QString target = folder + QStringLiteral("/page.html");
    writeFile(target, "old text");
    QCOMPARE(chown(QFile::encodeName(target).constData(), owner, shared), 0);
    QCOMPARE(chmod(QFile::encodeName(target).constData(), 0664), 0);
    const ino_t inode = statOf(target).st_ino;

    QCOMPARE(exitOfSaveAs(saver, shared, target, "new\r\n"), 0);
    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
    QCOMPARE(statOf(target).st_uid, owner);
    QCOMPARE(statOf(target).st_gid, shared);
    QCOMPARE(statOf(target).st_mode & 07777, mode_t(0664));
    // The unchanged inode shows that the file was written in place, and not replaced by one that
    // happens to have the same owner and mode.
    QCOMPARE(statOf(target).st_ino, inode);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
}

void TestDocumentIo::saveKeepsTheAclAndEveryAttribute_data()
{
    // setfacl arguments for the file, then for its folder, given after it exists.
    QTest::addColumn<QStringList>("onFile");
    QTest::addColumn<QStringList>("onFolder");

    QTest::newRow("a user's entry on the file")
        << QStringList{"-m", "u:daemon:rw-"} << QStringList{};
    // A new file in a folder with a default ACL inherits entries from it. Here bin's entry must
    // not end up on the saved file beside the two it had.
    QTest::newRow("entries on the file and the folder's default")
        << QStringList{"-m", "u:daemon:r--,g:daemon:rw-"} << QStringList{"-d", "-m", "u:bin:rwx"};
    // The inherited entry for daemon would turn a file without an ACL into one with an ACL, so the
    // save has to leave none.
    QTest::newRow("no ACL on the file, a default on the folder")
        << QStringList{} << QStringList{"-d", "-m", "u:daemon:rw-"};
}

void TestDocumentIo::saveKeepsTheAclAndEveryAttribute()
{
    QFETCH(QStringList, onFile);
    QFETCH(QStringList, onFolder);
    if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
        QSKIP("setfacl is not installed (Debian package acl)");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("page.html"));
    writeFile(target, "old");
    const QByteArray native = QFile::encodeName(target);
    QCOMPARE(chmod(native.constData(), 0640), 0);
    if (!onFile.isEmpty() && !setAcl(onFile + QStringList{target}))
        QSKIP("this file system takes no ACL");
    // Set after the file exists, because a default ACL acts on files created later; put earlier,
    // it would give page.html the very entries that the last row expects it to lack.
    if (!onFolder.isEmpty())
        QVERIFY(setAcl(onFolder + QStringList{dir.path()}));
    // The length 4 leaves out the terminating zero, so the value read back equals "kept" exactly.
    QCOMPARE(setxattr(native.constData(), "user.origin", "kept", 4, 0), 0);
    const QByteArray acl = attributeOf(target, "system.posix_acl_access");
    // Read after setfacl, not taken as 0640: with an ACL the group bits of the mode show its mask.
    // Adding u:daemon:rw- to a 0640 file raises the mask to rw-, and the mode reads 0660.
    const mode_t mode = statOf(target).st_mode & 07777;
    // Guards the test itself: the attribute has to exist exactly when the row put entries on the
    // file, or the comparison after the save would prove nothing.
    QCOMPARE(acl == "<none>", onFile.isEmpty());

    QCOMPARE(documentio::writeDocument(target, "new\r\n"), QString());

    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
    QCOMPARE(attributeOf(target, "system.posix_acl_access"), acl);
    QCOMPARE(attributeOf(target, "user.origin"), QByteArray("kept"));
    QCOMPARE(statOf(target).st_mode & 07777, mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
}

// A file bind-mounted over another cannot be replaced: rename() gives EBUSY.
void TestDocumentIo::savesOntoAMountPointInPlace()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.html"));
    const QString target = dir.filePath(QStringLiteral("page.html"));
    writeFile(source, "old text");
    // The mount needs an existing file to cover. Once it is bound, writing to page.html reaches
    // source.html, while this empty file lies hidden beneath.
    writeFile(target, "");
    if (!runningAsRoot() ||
        mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
              MS_BIND, nullptr) != 0)
        QSKIP("no bind mount can be made here");
    // Runs before `dir` is destroyed, since a mount point cannot be deleted. MNT_DETACH takes the
    // mount out of the tree even if something still holds the file open.
    const auto unmount =
        qScopeGuard([&target] { umount2(QFile::encodeName(target).constData(), MNT_DETACH); });

    QCOMPARE(documentio::writeDocument(target, "new\r\n"), QString());

    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
    // The new text at the source shows that the write went through the mount.
    QCOMPARE(contentOf(source), QByteArray("new\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"page.html", "source.html"}));
}

void TestDocumentIo::followsSymbolicLinks()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.html"));
    const QString linkPath = dir.filePath(QStringLiteral("link.html"));
    writeFile(target, "old");
    QVERIFY(QFile::link(target, linkPath));

    QCOMPARE(documentio::writeDocument(linkPath, "new\r\n"), QString());

    // A rename onto the link's own path would have put a regular file there and left real.html
    // with the old text.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QCOMPARE(contentOf(target), QByteArray("new\r\n"));
}

void TestDocumentIo::namesThatAreNotUtf8KeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xe9.html");
    QTest::newRow("bytes that begin no character") << QByteArray("\xff\xfe\x80.htm");
    QTest::newRow("UTF-8 form of a surrogate") << QByteArray("\xed\xa0\x80.html");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.html");
    QTest::newRow("character cut short") << QByteArray("\xe6\x97\xa5\xe6\x97.html");
    QTest::newRow("plain UTF-8") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac.html");
}

// A Linux name is bytes: one that is not UTF-8 is read, written, and written
// through a link under those same bytes, never under a look-alike.
void TestDocumentIo::namesThatAreNotUtf8KeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QString path = filenames::fromNative(folder + name);
    // Holds for names that survive decoding and encoding unchanged. For those fromNative must give
    // the ordinary string; for the others fromUtf8 puts in replacement characters, and the bytes
    // are lost.
    if (QString::fromUtf8(name).toUtf8() == name)
        QCOMPARE(path, QString::fromUtf8(folder + name));

    QCOMPARE(documentio::writeDocument(path, "<p>x</p>\r\n"), QString());
    // Lists the folder through readdir, as QDir would hand back decoded names and hide a changed
    // byte. Sorted, because readdir promises no order.
    const auto names = [&] {
        QList<QByteArray> found;
        DIR *listing = opendir(folder.constData());
        while (const dirent *entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                found.append(entry->d_name);
        }
        closedir(listing);
        std::sort(found.begin(), found.end());
        return found;
    };
    QCOMPARE(names(), QList<QByteArray>{name});
    const documentio::ReadOutcome reading = documentio::readDocument(path);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    // The break that ended the file comes first in the text that is read, and the text has none at
    // its end.
    QCOMPARE(reading.text, QStringLiteral("\r\n<p>x</p>"));
    // What save in place looks at to tell another program's change.
    const std::optional<documentio::FileStamp> first = documentio::stampOf(path);
    QVERIFY(first);
    // Eight bytes of markup and the two of the line break.
    QCOMPARE(first->size, 10);

    const QByteArray link = folder + "link-" + name;
    QCOMPARE(symlink((folder + name).constData(), link.constData()), 0);
    QCOMPARE(documentio::writeDocument(filenames::fromNative(link), "again\r\n"), QString());
    QList<QByteArray> both{"link-" + name, name};
    // The link's name comes before or after the file's own depending on the name's first byte, so
    // the expected list is sorted the way names() sorts its own.
    std::sort(both.begin(), both.end());
    QCOMPARE(names(), both);
    QCOMPARE(statOf(filenames::fromNative(link)).st_mode & S_IFMT, mode_t(S_IFLNK));
    // Read through the raw path, so that a mistake in the conversion of names cannot cancel itself
    // out.
    const int fd = open((folder + name).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    char buffer[64];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    // A failed read returns -1, which is turned into an empty array and not used as a length.
    QCOMPARE(QByteArray(buffer, qMax<ssize_t>(got, 0)), QByteArray("again\r\n"));
    const std::optional<documentio::FileStamp> second = documentio::stampOf(path);
    QVERIFY(second);
    QCOMPARE(second->size, 7);
    // The stamp is taken of the file behind the link, so both paths give the same one.
    QCOMPARE(documentio::stampOf(filenames::fromNative(link)), second);
}

void TestDocumentIo::readsAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const qsizetype piece = documentio::readPieceBytes;
    // Kanji lines, so that pieces end in all kinds of places.
    QByteArray kanji;
    // Each line is 17 bytes, and the text runs at least 100 bytes into a third piece.
    while (kanji.size() < 2 * piece + 100)
        kanji += "<p>\x93\xfa\x96\x7b\x8c\xea\xb1\xb2</p>\r\n";
    QByteArray leadAtEnd = kanji;
    // Index piece - 1 is the last byte of the first piece and index piece the first of the second,
    // so the pair is split between two reads. The two variants below use the same spot.
    // Neighbouring characters may be cut by this; the expected result is whatever reading the same
    // bytes whole gives.
    leadAtEnd.replace(piece - 1, 2, "\x93\xfa");
    QTest::newRow("a lead byte ends a piece") << leadAtEnd;
    QByteArray crLfAcross = kanji;
    crLfAcross.replace(piece - 1, 2, "\r\n");
    QTest::newRow("CR ends a piece, LF begins the next") << crLfAcross;
    QByteArray loneCrAtEnd = kanji;
    loneCrAtEnd.replace(piece - 1, 2, "\rx");
    QTest::newRow("a lone CR ends a piece") << loneCrAtEnd;

    QByteArray utf8 = QStringLiteral("<p>日本語の文書😀</p>\r\n").toUtf8();
    // Doubling keeps whole lines of 31 bytes, so the text stays valid UTF-8 up to the bytes that
    // the second row adds.
    while (utf8.size() < 2 * piece)
        utf8 += utf8;
    QTest::newRow("UTF-8, characters cut by pieces") << utf8;
    QTest::newRow("UTF-8, a bad byte in the third piece") << utf8 + "\x81\x20";

    QByteArray late("<meta charset=utf-8>");
    // The declaration takes 20 bytes, so the first pair lies at offset piece + 30 and the second
    // at 2 * piece + 32. The reader has gone through a whole piece of plain ASCII before it meets
    // either.
    late += QByteArray(piece + 10, 'a');
    QTest::newRow("declared UTF-8, code page 932 past the first piece")
        << late + "\x93\xfa" + QByteArray(piece, 'b') + "\x96\x7b";
}

// Read a piece at a time, a file gives what its bytes give read whole.
void TestDocumentIo::readsAcrossPieces()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.html"));
    writeFile(path, bytes);

    const documentio::ReadOutcome outcome = documentio::readDocument(path);
    const documentformat::Opened whole = documentformat::read(bytes);
    QCOMPARE(outcome.ok(), whole.ok());
    QCOMPARE(outcome.encoding, whole.encoding);
    QVERIFY(outcome.text == whole.text);
    if (!whole.ok()) {
        // The offset and length of the bad bytes count from the start of the file, so a reader
        // that counted from the start of its piece would word the error differently.
        QCOMPARE(outcome.error,
                 documentformat::badBytesReason(
                     whole, QByteArrayView(bytes).sliced(whole.bad.offset, whole.bad.length)));
    }
}

void TestDocumentIo::opensOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "FIFO";
    QTest::newRow("/dev/zero") << "zero"
                               << "デバイス";
    QTest::newRow("socket") << "socket"
                            << "ソケット";
    QTest::newRow("folder") << "folder"
                            << "フォルダー";
    QTest::newRow("over 1 GiB") << "huge"
                                << "1 GiB";
}

void TestDocumentIo::opensOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString chosen = dir.filePath(kind);
    // Shared with the thread below, which polls it while this thread is inside open().
    std::atomic<bool> opened = false;
    std::thread unblocker;
    int socketFd = -1;
    if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        // Should the open wait for a writer, one comes after three seconds,
        // writes a line and goes, so that the test fails instead of hanging.
        unblocker = std::thread([chosen, &opened] {
            for (int i = 0; i < 30 && !opened; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Without a reader a FIFO opened for writing with O_NONBLOCK fails at once, so the
            // thread cannot hang itself after the tested open has already returned.
            const int fd = open(QFile::encodeName(chosen).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = write(fd, "fifo\r\n", 6);
                close(fd);
            }
        });
    } else if (kind == "zero") {
        chosen = QStringLiteral("/dev/zero");
    } else if (kind == "socket") {
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(chosen);
        // Strictly less, so that at least one zero of the cleared address stays behind the path as
        // its end.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), native.size());
        // bind is what creates the socket's entry in the folder; nothing has to listen on it.
        QCOMPARE(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(chosen));
    } else {
        QFile huge(chosen);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(documentio::maxDocumentBytes + 1)); // sparse: takes no room
    }
    EditorBox editor;
    editor.setText(QStringLiteral("unsaved"));
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    dialogs.answers = {chosen};
    // Runs the whole command with scripted dialogs: the file dialog answers with the chosen path,
    // and message boxes are recorded in `boxes`.
    DocumentFiles files(editor, boxes, dialogs);
    QElapsedTimer timer;
    timer.start();

    files.open();

    const qint64 took = timer.elapsed();
    // Ends the thread's wait within a tenth of a second. It is joined before the checks, because a
    // failing check returns from the function and destroying a thread that is still joinable ends
    // the program.
    opened = true;
    if (unblocker.joinable())
        unblocker.join();
    if (socketFd >= 0)
        close(socketFd);
    // An open that blocked on the FIFO would last the full three seconds until the writer came,
    // well over this bound.
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    // A refused file must leave the text in the editor alone and show a single message that names
    // the reason.
    QCOMPARE(editor.text(), QStringLiteral("unsaved"));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("エラー"));
    QVERIFY2(boxes.shown[0].text.contains(reason), qPrintable(boxes.shown[0].text));
}

QTEST_MAIN(TestDocumentIo)
#include "tst_documentio.moc"
