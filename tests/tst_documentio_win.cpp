// The Windows ports of opening and saving, on the file system Wine or Windows gives.
#include "filehelpers.h"
#include "files/documentio.h"
#include "files/winio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace
{
// For the Win32 calls the tests make themselves. No extended prefix is added, so it serves only
// short paths, unlike winio::native.
std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

// The tests set files up through Win32 calls or Qt, save or read them through documentio, and
// compare bytes, reason and folder listing; an empty reason means success. Handles are closed
// before the results are checked, because a failed check returns at once and an open handle could
// keep the temporary folder from being removed.
class TestDocumentIoWindows : public QObject
{
    Q_OBJECT

private slots:
    void savesAndReplacesAFile();
    void devicesAndPipesAreRefusedAtOnce_data();
    void devicesAndPipesAreRefusedAtOnce();
    void folderIsRefused();
    void readOnlyFileIsRefusedAndKept();
    void fileHeldOpenByAnotherProgramStaysWhole();
    void fileWithTwoNamesIsWrittenInPlace();
    void largeFileIsRefused();
    void fullDiskLeavesTheOldFile_data();
    void fullDiskLeavesTheOldFile();
    void openedFileMayStayOpenElsewhere();
    void longPathsTakeTheExtendedForm_data();
    void longPathsTakeTheExtendedForm();
    void pathOfMoreThan260UnitsOpensAndSaves();
    void halfDoneReplaceKeepsBothFiles_data();
    void halfDoneReplaceKeepsBothFiles();
};

void TestDocumentIoWindows::savesAndReplacesAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QCOMPARE(documentio::writeDocument(path, "first\r\n"), QString());
    QCOMPARE(contentOf(path), QByteArray("first\r\n"));
    // The first save made the file, so this one has to replace it. The two bytes above 0x7f must
    // reach the disk as they are and read back as one character.
    QCOMPARE(documentio::writeDocument(path, "\x82\xa0second\r\n"), QString());
    QCOMPARE(contentOf(path), QByteArray("\x82\xa0second\r\n"));
    // No temporary or backup file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
    const documentio::ReadOutcome read = documentio::readDocument(path);
    QVERIFY(read.ok());
    QCOMPARE(read.text, QStringLiteral("\r\nあsecond"));
}

void TestDocumentIoWindows::devicesAndPipesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("NUL") << "NUL";
    QTest::newRow("CON") << "CON";
    QTest::newRow("\\\\.\\NUL") << "\\\\.\\NUL";
    QTest::newRow("NUL in a folder") << "C:\\NUL";
    QTest::newRow("named pipe") << "\\\\.\\pipe\\quillnest-test";
}

void TestDocumentIoWindows::devicesAndPipesAreRefusedAtOnce()
{
    QFETCH(QString, path);
    // A pipe with a server, so that it can be opened at all.
    const HANDLE pipe =
        CreateNamedPipeW(L"\\\\.\\pipe\\quillnest-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                         PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    // The pipe's server sends nothing, so a reader that took the pipe for a file would wait here
    // for good.
    const documentio::ReadOutcome read = documentio::readDocument(path);
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
    QVERIFY(!read.ok());
    QVERIFY(read.text.isEmpty());
}

void TestDocumentIoWindows::folderIsRefused()
{
    QTemporaryDir dir;
    QCOMPARE(documentio::readDocument(dir.path()).error, QStringLiteral("フォルダーです。"));
    QCOMPARE(documentio::writeDocument(dir.path(), "x"), QStringLiteral("フォルダーです。"));
}

void TestDocumentIoWindows::readOnlyFileIsRefusedAndKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.html"));
    writeFile(path, "old\r\n");
    QVERIFY(SetFileAttributesW(native(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const QString reason = documentio::writeDocument(path, "new\r\n");
    // Cleared before the checks: DeleteFile refuses a read-only file, and a failed check would
    // return with the attribute still set.
    SetFileAttributesW(native(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(contentOf(path), QByteArray("old\r\n"));
}

// A program that holds the file without letting others delete or rename it
// makes the replacement fail: the old file must come through whole.
void TestDocumentIoWindows::fileHeldOpenByAnotherProgramStaysWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.html"));
    writeFile(path, "old text\r\n");
    // Sharing only reading means that, until this handle is closed, no one else can open the file
    // for writing or delete or rename it.
    const HANDLE held = CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    const QString reason = documentio::writeDocument(path, "new text that is longer\r\n");
    CloseHandle(held);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(contentOf(path), QByteArray("old text\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"held.html"});
}

void TestDocumentIoWindows::fileWithTwoNamesIsWrittenInPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.html"));
    const QString other = dir.filePath(QStringLiteral("two.html"));
    writeFile(path, "old\r\n");
    if (!CreateHardLinkW(native(other).c_str(), native(path).c_str(), nullptr))
        QSKIP("this file system has no hard links");
    // Replacing the file would give the saved name a new file and leave the other name with the
    // old bytes.
    QCOMPARE(documentio::writeDocument(path, "new\r\n"), QString());
    QCOMPARE(contentOf(path), QByteArray("new\r\n"));
    QCOMPARE(contentOf(other), QByteArray("new\r\n"));
}

void TestDocumentIoWindows::largeFileIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.html"));
    const HANDLE file = CreateFileW(native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    LARGE_INTEGER size = {};
    size.QuadPart = documentio::maxDocumentBytes + 1;
    // Moving the end of the file sets its size to one byte over the limit without writing any
    // data.
    const bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    // The handle shares nothing, so it has to be closed first; otherwise reading would fail with a
    // sharing error and not with the size message.
    CloseHandle(file);
    QVERIFY(grown);
    QCOMPARE(documentio::readDocument(path).error,
             QStringLiteral("1 GiB を超えるファイルは開けません。"));
}

void TestDocumentIoWindows::openedFileMayStayOpenElsewhere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.html"));
    writeFile(path, "text\r\n");
    // Another program writing to it meanwhile, as an editor beside ours may.
    const HANDLE writer =
        CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(writer != INVALID_HANDLE_VALUE);
    // The writer already has write access, so this open succeeds only if it shares writing in
    // turn; sharing reading alone would give a sharing violation.
    const documentio::ReadOutcome read = documentio::readDocument(path);
    CloseHandle(writer);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.text, QStringLiteral("\r\ntext"));
}

void TestDocumentIoWindows::fullDiskLeavesTheOldFile_data()
{
    // One row for each way of saving: a file with a single name is replaced, while a second hard
    // link forces writing in place.
    QTest::addColumn<bool>("twoNames");
    QTest::newRow("replacing the file") << false;
    QTest::newRow("written in place") << true;
}

// On a real small disk (Z: under Wine is the host's root, where a tmpfs of
// 256 KiB is mounted for this suite), filled up before the save.
void TestDocumentIoWindows::fullDiskLeavesTheOldFile()
{
    QFETCH(bool, twoNames);
    const QString disk = qEnvironmentVariable("QUILLNEST_SMALL_DISK");
    if (disk.isEmpty())
        QSKIP("needs QUILLNEST_SMALL_DISK, a folder on a small disk");
    QTemporaryDir dir(disk + QStringLiteral("/full-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("old.html"));
    const QByteArray old(8 * 1024, 'o');
    writeFile(path, old);
    if (twoNames)
        QVERIFY(CreateHardLinkW(native(dir.filePath(QStringLiteral("link.html"))).c_str(),
                                native(path).c_str(), nullptr));
    const HANDLE filler =
        CreateFileW(native(dir.filePath(QStringLiteral("filler"))).c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(filler != INVALID_HANDLE_VALUE);
    const QByteArray block(4096, 'f');
    DWORD written = 0;
    // Ends at the first block that fails or is written short. The filler stays on the disk, so the
    // 64 KiB of the save cannot fit, even with the 8 KiB of the old file given back.
    while (WriteFile(filler, block.constData(), DWORD(block.size()), &written, nullptr) &&
           written == DWORD(block.size())) {
    }
    CloseHandle(filler);

    const QString reason = documentio::writeDocument(path, QByteArray(64 * 1024, 'n'));

    QVERIFY(!reason.isEmpty());
    QCOMPARE(contentOf(path), old);
    QStringList expected{"filler", "old.html"};
    // The listing is sorted by name, and link.html belongs between the other two.
    if (twoNames)
        expected.insert(1, "link.html");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// Folders of 100 units each, so that the whole path runs past MAX_PATH.
void TestDocumentIoWindows::longPathsTakeTheExtendedForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // 241 units together. On the drive that makes 260 with the rest of the path as given, and 253
    // once the dots are resolved.
    const QString folders = QString(120, u'a') + u'/' + QString(120, u'b');
    const QString backslashed = QString(120, u'a') + u'\\' + QString(120, u'b');
    // Short paths only have their slashes turned; the dot stays, and a device name gets no prefix,
    // under which it would be an ordinary file name.
    QTest::newRow("short") << "C:/a/./b.html"
                           << "C:\\a\\.\\b.html";
    QTest::newRow("short device") << "C:/NUL"
                                  << "C:\\NUL";
    QTest::newRow("long, on a drive") << "C:/x/./y/../" + folders + "/p.html"
                                      << "\\\\?\\C:\\x\\" + backslashed + "\\p.html";
    QTest::newRow("long, on a share") << "//server/share/" + folders + "/p.html"
                                      << "\\\\?\\UNC\\server\\share\\" + backslashed + "\\p.html";
    QTest::newRow("long, already extended")
        << "\\\\?\\C:\\" + backslashed << "\\\\?\\C:\\" + backslashed;
    // The extended form needs a full path, so a relative one only has its slashes turned.
    QTest::newRow("long, relative") << folders << backslashed;
}

void TestDocumentIoWindows::longPathsTakeTheExtendedForm()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdWString(winio::native(path)), expected);
}

void TestDocumentIoWindows::pathOfMoreThan260UnitsOpensAndSaves()
{
    QTemporaryDir dir;
    QString folder = dir.path();
    // Three names of 100 units with their separators make 303, past MAX_PATH by themselves, while
    // each stays within the 255 units a single name may have.
    for (int i = 0; i < 3; ++i)
        folder += u'/' + QString(100, QChar(u'a' + i));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/長い名前のページ.html");
    QVERIFY(path.size() > MAX_PATH);

    QCOMPARE(documentio::writeDocument(path, "first\r\n"), QString());
    // The first save creates the file and this one replaces it, so both have to cope with the long
    // path.
    QCOMPARE(documentio::writeDocument(path, "second\r\n"), QString());
    const documentio::ReadOutcome read = documentio::readDocument(path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.text, QStringLiteral("\r\nsecond"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("長い名前のページ.html")});
}

void TestDocumentIoWindows::halfDoneReplaceKeepsBothFiles_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("the old file goes back") << false;
    QTest::newRow("a folder took the name meanwhile") << true;
}

// As ReplaceFileW leaves them when it fails with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, which Wine cannot be made to return.
void TestDocumentIoWindows::halfDoneReplaceKeepsBothFiles()
{
    QFETCH(bool, nameTaken);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("page.html"));
    const QString temporary = dir.filePath(QStringLiteral(".quillnest-1.tmp"));
    const QString backup = dir.filePath(QStringLiteral(".quillnest-1.old"));
    writeFile(temporary, "new\r\n");
    // No page.html exists now: the old bytes are only in the backup and the new ones only in the
    // temporary file.
    writeFile(backup, "old\r\n");
    // A folder with the target's name keeps the backup from being moved back.
    if (nameTaken)
        QVERIFY(QDir().mkdir(target));

    const QString reason =
        winio::putBackReplaced(target, temporary, backup, QStringLiteral("the system's words"));

    if (nameTaken) {
        // With the old file stuck under its backup name, the reason goes on after the system's
        // words with both paths, and neither file may be deleted, so that both texts can still be
        // fetched.
        QVERIFY(reason.startsWith(QStringLiteral("the system's words\n")));
        QVERIFY2(reason.contains(QDir::toNativeSeparators(backup)), qPrintable(reason));
        QVERIFY2(reason.contains(QDir::toNativeSeparators(temporary)), qPrintable(reason));
        QCOMPARE(contentOf(backup), QByteArray("old\r\n"));
        QCOMPARE(contentOf(temporary), QByteArray("new\r\n"));
    } else {
        QCOMPARE(reason, QStringLiteral("the system's words"));
        QCOMPARE(contentOf(target), QByteArray("old\r\n"));
        // The old file is back under its name, and the temporary file with the new bytes has been
        // removed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});
    }
}

QTEST_GUILESS_MAIN(TestDocumentIoWindows)
#include "tst_documentio_win.moc"
