/*
 * Checks that unsaved text survives the end of the program: how the recovery copy is stored, when
 * it is written, and how the main window offers it, keeps it and drops it. The store tests build
 * or damage the bytes of a copy, put them at copyPath() and read them back. The RecoveryCopy tests
 * call start() with a baseline, report changes with textChanged() and then poll the disk or wait
 * for the writer. The window tests call offerRecovery() before they type or open anything, and
 * look at the same folder through a second store. The typing test uses a simulated clock and takes
 * only the wait between copies from the program.
 */
#include "editor/editorbox.h"
#include "filehelpers.h"
#include "files/crc32c.h"
#include "files/documentskeleton.h"
#include "files/recoverycopy.h"
#include "files/recoverystore.h"
#include "form1fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace
{
// A file that cannot be opened gives a marker and not an empty array, so a missing file cannot
// pass for an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces the whole file. A check that fails here leaves only this helper: the test is marked as
// failed but runs on.
void putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

#ifdef Q_OS_UNIX
// The mask drops the file type bits. If stat() fails, the zeroed struct gives mode 0, which
// matches none of the modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}
#endif

// Sets the file's modification time `hours` back. ReadWrite is needed because setFileTime() wants
// an open file and WriteOnly alone would empty it.
void setAge(const QString &path, int hours)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hours),
                             QFileDevice::FileModificationTime));
}

// The editor's text as a plain string, taken as a version the way the
// window takes it.
struct TextSource {
    QString text;
    RecoveryCopy::Snapshot snapshot()
    {
        // The function holds a pointer to this object and reads `text` when it is called, not now.
        // So a test may change `text` and then report the change, but the TextSource has to
        // outlive the RecoveryCopy, and is declared before it.
        return [this] { return TextTree(text); };
    }
};

// A main window that keeps its recovery copy in a folder of its own.
struct RecoveringWindow {
    // Declared first because the window and the store take its path when they are built. Being
    // destroyed last, it removes the folder after both are gone.
    QTemporaryDir state;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    // The window works with the scripted members above, so answers put into them after
    // construction still take effect. They have to stay declared before it.
    Form1 window{{boxes, dialogs, clipboard, clock, state.path()}};
    // A second view of the window's folder, for leaving a copy there beforehand and for seeing
    // what the window did to it.
    RecoveryStore store{state.path()};
};
} // namespace

// Lets the enum travel through a QVariant, which QTest's data columns are made of. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(fileencoding::Encoding)

class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void copyKeepsTheExactText_data();
    void copyKeepsTheExactText();
#ifdef Q_OS_UNIX
    // On Windows the user's local application data is private by its ACL.
    void copyIsPrivateToTheUser();
#endif
    void unreadableCopyIsKeptAsideNotRead_data();
    void unreadableCopyIsKeptAsideNotRead();
    void discardedKeepsTenCopiesOfTwoWeeks();
    void checksumIsCrc32c_data();
    void checksumIsCrc32c();
    void copyOfTheFirstFormatIsStillRead();
    void copyOfTheSecondFormatIsStillRead();
    void copyWrittenFromLeavesReadsWhole();
    void folderUnderALongProfilePathWorks();

    void writtenAfterAQuietSpellAndGoneWhenBackToTheBaseline();
    void writtenWhileChangesGoOn();
    void copyKeepsUpWithTyping_data();
    void copyKeepsUpWithTyping();
    void nothingTouchedBeforeStart();
    void copyOnAFullDiskIsToldOnceAndCatchesUp();

    void offerAtStartUp_data();
    void offerAtStartUp();
    void noCopyNoBox();
    void removedOnceTheTextIsOnDiskOrLetGo_data();
    void removedOnceTheTextIsOnDiskOrLetGo();
    void openKeepsTheUnsavedTextItReplaces_data();
    void openKeepsTheUnsavedTextItReplaces();
    void replacedTextIsKeptWhileTheWriterIsBusy_data();
    void replacedTextIsKeptWhileTheWriterIsBusy();
};

void TestRecovery::copyKeepsTheExactText_data()
{
    using fileencoding::Encoding;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Encoding>("encoding");

    // A copy of an empty text still has to read as a copy, not as nothing found.
    QTest::newRow("empty") << QString() << QString() << Encoding::Cp932;
    QTest::newRow("lone LF and CR")
        << QStringLiteral("a\nb\rc\r\nd") << QStringLiteral("/home/u/a.html") << Encoding::Utf8;
    QTest::newRow("outside code page 932")
        << QStringLiteral("😀 é \u00a0 \u2028") << QStringLiteral("/tmp/日本 語%20.htm")
        << Encoding::Utf16BigEndian;
    // U+D800 without its partner has no UTF-8 form and a NUL would end a C string, so this row
    // passes only if the text is kept unit by unit.
    QTest::newRow("lone surrogate and NUL")
        << QString(QChar(0xd800)) + QChar(0) + QStringLiteral("x") << QString()
        << Encoding::Utf8WithMark;
    // NTFS names are units, not characters: no UTF-8 holds these.
    QTest::newRow("lone surrogates in the path")
        << QStringLiteral("text")
        << QStringLiteral("C:/Users/u/") + QChar(0xdc00) + u'a' + QChar(0xd83d) +
               QStringLiteral(".html")
        << Encoding::Cp932;
}

void TestRecovery::copyKeepsTheExactText()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(fileencoding::Encoding, encoding);
    QTemporaryDir dir;
    // The folder does not exist yet: write() has to create it.
    const RecoveryStore store(dir.filePath(QStringLiteral("state")));

    // An empty reason means that the write succeeded.
    QCOMPARE(store.write({text, path, encoding}).reason, QString());
    const RecoveryStore::Reading reading = store.read();

    QCOMPARE(reading.found, RecoveryStore::Found::Copy);
    QCOMPARE(reading.copy.text, text);
    QCOMPARE(reading.copy.documentPath, path);
    QCOMPARE(reading.copy.encoding, encoding);
    // Hidden entries are listed too, so a temporary file left behind by the write would show up
    // here.
    QCOMPARE(QDir(store.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"unsaved.qnrc"});
}

#ifdef Q_OS_UNIX
void TestRecovery::copyIsPrivateToTheUser()
{
    QTemporaryDir dir;
    const RecoveryStore store(dir.filePath(QStringLiteral("state/quillnest")));
    // With an empty mask the system takes no permission bits away, so the modes found below are
    // the ones the store asked for.
    const mode_t oldMask = umask(0);
    const QString error = store.write({QStringLiteral("x"), QString()}).reason;
    // Restored before the first check, because a failing check returns at once and would leave the
    // empty mask to the tests that follow.
    umask(oldMask);

    QCOMPARE(error, QString());
    QCOMPARE(modeOf(store.folder()), mode_t(0700));
    QCOMPARE(modeOf(store.copyPath()), mode_t(0600));
}
#endif

void TestRecovery::unreadableCopyIsKeptAsideNotRead_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    // The rows below are variations of one good copy. Its ten-character text and empty path give
    // the header fields "characters 10" and "path 0" that are replaced further down.
    QVERIFY(store.write({QStringLiteral("whole text"), QString()}).reason.isEmpty());
    const QByteArray good = bytesOf(store.copyPath());

    QByteArray newer = good;
    newer.replace("version " + QByteArray::number(RecoveryStore::formatVersion),
                  "version " + QByteArray::number(RecoveryStore::formatVersion + 1));
    QTest::newRow("newer format version") << newer;
    QByteArray flipped = good;
    // The size still agrees with the header, so it is left to the checksum to notice the change.
    flipped[flipped.size() - 2] = 'X';
    QTest::newRow("damaged text") << flipped;
    // One byte fewer than the header's length calls for.
    QTest::newRow("cut short") << good.chopped(1);
    QTest::newRow("header only") << good.left(good.indexOf("\n\n"));
    // Length fields that overflow when doubled: refused without undefined
    // behaviour, which the sanitizer build would stop at.
    QByteArray huge = good;
    // This is the largest signed 64-bit number. Doubled to get bytes from units, it would wrap to
    // -2 and could slip past a check for a size that is too large.
    huge.replace("characters 10", "characters 9223372036854775807");
    QTest::newRow("length field beyond any size") << huge;
    QByteArray negative = good;
    // This is -(2^62 + 1). Doubled, it lies just below the smallest signed 64-bit number and would
    // wrap to 2^63 - 2, a huge positive size.
    negative.replace("characters 10", "characters -4611686018427387905");
    QTest::newRow("length field far below zero") << negative;
    QByteArray longPath = good;
    longPath.replace("path 0", "path 9223372036854775807");
    QTest::newRow("path longer than the copy") << longPath;
    QByteArray negativePath = good;
    negativePath.replace("path 0", "path -1");
    QTest::newRow("path of a length below zero") << negativePath;
    QTest::newRow("not a copy") << QByteArray("<html>");
    // A file that exists but is empty counts as unreadable, which differs from finding no file.
    QTest::newRow("empty file") << QByteArray();
}

void TestRecovery::unreadableCopyIsKeptAsideNotRead()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    putBytes(store.copyPath(), bytes);

    const RecoveryStore::Reading reading = store.read();

    QCOMPARE(reading.found, RecoveryStore::Found::Unreadable);
    QCOMPARE(reading.copy.text, QString());
    QVERIFY(!QFile::exists(store.copyPath()));
    QVERIFY(reading.keptAt.startsWith(store.keptAsideFolder()));
    // The bytes are moved aside unchanged, so a copy this version cannot read is still there for
    // one that can.
    QCOMPARE(bytesOf(reading.keptAt), bytes);
    // The first read took the file away from copyPath(), so the same bad copy is not reported at
    // the next start.
    QCOMPARE(store.read().found, RecoveryStore::Found::Nothing);
}

void TestRecovery::discardedKeepsTenCopiesOfTwoWeeks()
{
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    QVERIFY(QDir().mkpath(store.discardedFolder()));
    // Ten earlier refusals within the two weeks, one older.
    for (int i = 1; i <= 10; ++i) {
        // The number is also the age in hours, which makes earlier-10 the oldest of the ten.
        const QString earlier = store.discardedFolder() + QStringLiteral("/earlier-%1.qnrc").arg(i);
        putBytes(earlier, "x");
        setAge(earlier, i);
    }
    const QString stale = store.discardedFolder() + QStringLiteral("/stale.qnrc");
    putBytes(stale, "x");
    // 15 days are 360 hours, one day past the limit.
    setAge(stale, 15 * 24);
    // The copy itself was last written three weeks ago: refused now, it
    // still gets its two weeks.
    QVERIFY(store.write({QStringLiteral("refused"), QString()}).reason.isEmpty());
    const QByteArray refused = bytesOf(store.copyPath());
    // 504 hours. If the age went on counting from the last write, the refused copy would be the
    // first to be cleared away.
    setAge(store.copyPath(), 21 * 24);

    const QString moved = store.discard();

    QVERIFY(!QFile::exists(store.copyPath()));
    QCOMPARE(bytesOf(moved), refused);
    QStringList kept = QDir(store.discardedFolder()).entryList(QDir::Files);
    // With the stale one gone, ten earlier copies and the new one make eleven. The limit of ten
    // includes the new one, so the oldest, earlier-10, has to go.
    QCOMPARE(kept.size(), 10);
    QVERIFY(kept.contains(QFileInfo(moved).fileName()));
    QVERIFY(!kept.contains(QStringLiteral("stale.qnrc")));
    QVERIFY(!kept.contains(QStringLiteral("earlier-10.qnrc")));
    QVERIFY(kept.contains(QStringLiteral("earlier-9.qnrc")));
}

void TestRecovery::checksumIsCrc32c_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("checksum");
    // The check values of RFC 3720 and the CRC catalogue.
    QTest::newRow("digits") << QByteArray("123456789") << quint32(0xE3069283);
    QTest::newRow("32 zeros") << QByteArray(32, '\0') << quint32(0x8A9136AA);
    QTest::newRow("32 ones") << QByteArray(32, '\xff') << quint32(0x62A8AB43);
    // Extending by no bytes leaves the starting value as it is.
    QTest::newRow("nothing") << QByteArray() << quint32(0);
}

void TestRecovery::checksumIsCrc32c()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, checksum);
    // The first argument is the checksum of the bytes before these, 0 at the start. The loop below
    // relies on that, and its cuts at 0 and at the full size also cover an empty first or second
    // part.
    QCOMPARE(crc32c::extend(0, bytes), checksum);
    // Taken in two parts, cut anywhere, it is the same.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        QCOMPARE(crc32c::extend(crc32c::extend(0, bytes.first(cut)), bytes.sliced(cut)), checksum);
}

void TestRecovery::copyOfTheFirstFormatIsStillRead()
{
    // As the first version wrote it: a SHA-256 of the text's bytes.
    const QString text = QStringLiteral("前の版\r\nの\nコピー");
    QByteArray payload(text.size() * 2, Qt::Uninitialized);
    // Writes the low byte of each unit first on any machine, as the file format has it.
    qToLittleEndian<char16_t>(text.utf16(), text.size(), payload.data());
    // The three escaped bytes E6 97 A5 are the UTF-8 form of 日, which the path is expected to show
    // after reading.
    const QByteArray bytes =
        "Quillnest recovery copy\nversion 1\npath /home/u/%E6%97%A5.html\nencoding utf-8\n"
        "characters " +
        QByteArray::number(text.size()) + "\nsha256 " +
        QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() + "\n\n" + payload;
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    putBytes(store.copyPath(), bytes);

    const RecoveryStore::Reading reading = store.read();

    QCOMPARE(reading.found, RecoveryStore::Found::Copy);
    QCOMPARE(reading.copy.text, text);
    QCOMPARE(reading.copy.documentPath, QStringLiteral("/home/u/日.html"));
    QCOMPARE(reading.copy.encoding, fileencoding::Encoding::Utf8);
    QByteArray damaged = bytes;
    // The last byte is the high half of the last unit: ー, U+30FC, turns into U+58FC. The length is
    // unchanged, so the SHA-256 has to catch it.
    damaged[damaged.size() - 1] = 'X';
    putBytes(store.copyPath(), damaged);
    QCOMPARE(store.read().found, RecoveryStore::Found::Unreadable);
}

void TestRecovery::copyOfTheSecondFormatIsStillRead()
{
    // As version 2 wrote it: the path percent-encoded in the header.
    const QString text = QStringLiteral("二番目の\r\n版");
    QByteArray payload(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), payload.data());
    // In this format the colon, the slashes and the space are escaped as well. The checksum is
    // written as eight hexadecimal digits with zeros in front, so 1a2b would stand as 00001a2b.
    const QByteArray bytes =
        "Quillnest recovery copy\nversion 2\npath C%3A%2FUsers%2Fu%2F%E6%97%A5%20a.html\n"
        "encoding utf-16le\ncharacters " +
        QByteArray::number(text.size()) + "\ncrc32c " +
        QByteArray::number(crc32c::extend(0, payload), 16).rightJustified(8, '0') + "\n\n" +
        payload;
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    putBytes(store.copyPath(), bytes);

    const RecoveryStore::Reading reading = store.read();

    QCOMPARE(reading.found, RecoveryStore::Found::Copy);
    QCOMPARE(reading.copy.text, text);
    QCOMPARE(reading.copy.documentPath, QStringLiteral("C:/Users/u/日 a.html"));
    QCOMPARE(reading.copy.encoding, fileencoding::Encoding::Utf16LittleEndian);
}

// A profile folder that alone runs past Windows' MAX_PATH of 260 units.
void TestRecovery::folderUnderALongProfilePathWorks()
{
    QTemporaryDir dir;
    // Three folder names of 100 letters, each with its slash, add 303 units, so the limit is
    // passed before the store adds its own folders.
    QString profile = dir.path();
    for (int i = 0; i < 3; ++i)
        profile += u'/' + QString(100, QChar(u'a' + i));
    const RecoveryStore store(profile + QStringLiteral("/AppData/Local/Quillnest"), "key");
    QVERIFY(store.copyPath().size() > 260);

    QCOMPARE(store.write({QStringLiteral("first"), QString()}).reason, QString());
    // The second write has to replace an existing file, which takes more path operations than
    // creating the first one.
    QCOMPARE(store.write({QStringLiteral("unsaved"), QStringLiteral("C:/a.html")}).reason,
             QString());
    QCOMPARE(store.leftCopies().size(), 1);
    QCOMPARE(store.read().copy.text, QStringLiteral("unsaved"));
    const QString discarded = store.discard();
    QVERIFY(!discarded.isEmpty());
    QVERIFY(!QFile::exists(store.copyPath()));
    // parse() gives no value for bytes it cannot read. The empty copy used instead makes the
    // comparison fail without touching an empty optional.
    QCOMPARE(RecoveryStore::parse(bytesOf(discarded)).value_or(RecoveryStore::Copy{}).text,
             QStringLiteral("unsaved"));
}

void TestRecovery::copyWrittenFromLeavesReadsWhole()
{
    // Leaves of three units, more of them than fill one piece written at a
    // time, a CR LF and a surrogate pair cut by seams.
    QString text;
    // The first three lines are 15 units, or five leaves: "0" and the emoji's two halves, then CR
    // LF 1, then both halves and CR, then LF 2 and a first half, then the second half with CR LF.
    // So the third seam cuts a CR LF and the fourth a surrogate pair.
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("%1😀\r\n").arg(i);
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());

    QCOMPARE(store.write(TextTree(text, 3), QStringLiteral("/a.htm"), fileencoding::Encoding::Cp932)
                 .reason,
             QString());

    const RecoveryStore::Reading reading = store.read();
    QCOMPARE(reading.found, RecoveryStore::Found::Copy);
    QVERIFY(reading.copy.text == text);
    // The leaves have to be written in the current format, not in one of the older ones that are
    // still read.
    QVERIFY(bytesOf(store.copyPath())
                .contains("\nversion " + QByteArray::number(RecoveryStore::formatVersion) + "\n"));
}

void TestRecovery::writtenAfterAQuietSpellAndGoneWhenBackToTheBaseline()
{
    QTemporaryDir dir;
    TextSource source{QStringLiteral("changed")};
    RecoveryCopy recovery(RecoveryStore(dir.path()), source.snapshot());
    // The text given to start() is the baseline that later snapshots are compared with. It differs
    // from the source here, so the change reported next calls for a copy.
    recovery.start(TextTree(QStringLiteral("started")));

    recovery.textChanged();
    QTRY_COMPARE_WITH_TIMEOUT(recovery.store().read().copy.text, QStringLiteral("changed"), 4000);

    // Typed back to what was started with: nothing differs, nothing is kept.
    source.text = QStringLiteral("started");
    recovery.textChanged();
    // The change is reported like any other. It is the comparison with the baseline that turns the
    // write into a removal.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(recovery.store().copyPath()), 4000);
}

// The writer on a real small disk filled up: one word of it, tries at a
// growing interval, and the copy catches up once there is room, with no
// change to start it.
void TestRecovery::copyOnAFullDiskIsToldOnceAndCatchesUp()
{
#ifdef Q_OS_WIN
    // As Wine's Z: drive sees the one run_on_small_tmpfs.sh mounted.
    const QString disk = qEnvironmentVariable("QUILLNEST_SMALL_DISK");
#else
    // Declared before the temporary folder on it, so the folder is removed while the file system
    // is still there.
    const SmallFileSystem small;
    const QString disk = small.path();
#endif
    if (disk.isEmpty())
        QSKIP("no small file system to fill here (run through run_on_small_tmpfs.sh)");
    QTemporaryDir dir(disk + QStringLiteral("/copy-XXXXXX"));
    QVERIFY(dir.isValid());
    TextSource source{QStringLiteral("first")};
    RecoveryCopy recovery(RecoveryStore(dir.path()), source.snapshot());
    QList<FileFailure> told;
    connect(&recovery, &RecoveryCopy::keepingFailed, &recovery,
            [&told](FileFailure failure, const QString &) { told.append(failure); });
    recovery.start(TextTree());
    // The read that follows relies on writeNow() coming back only once the copy is on disk.
    recovery.writeNow();
    QCOMPARE(recovery.store().read().copy.text, QStringLiteral("first"));
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Without the flush, QFile would hold small blocks in its buffer and report them as
        // written. The loop ends when a block no longer fits on the disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    // 64 Ki units of two bytes each are 128 KiB of text, for which the filled disk has no room.
    source.text = QString(64 * 1024, u'x');
    recovery.textChanged();
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
    QVERIFY(told[0] == FileFailure::DiskFull);
    // Two tries later: still one word, and the older copy untouched.
    QTest::qWait(3500);
    QCOMPARE(told.size(), 1);
    // A failed write must not damage the copy that is already there, the only one the user would
    // have.
    QCOMPARE(recovery.store().read().copy.text, QStringLiteral("first"));

    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("filler"))));
    // No change is reported after the room is freed, so the copy's own retry has to do this. The
    // long limit allows for an interval that has grown with the failures.
    QTRY_COMPARE_WITH_TIMEOUT(recovery.store().read().copy.text, source.text, 20000);
    QCOMPARE(told.size(), 1);
}

void TestRecovery::writtenWhileChangesGoOn()
{
    QTemporaryDir dir;
    TextSource source;
    RecoveryCopy recovery(RecoveryStore(dir.path()), source.snapshot());
    recovery.start(TextTree());
    // A change every tenth of a second never leaves a quiet second; five
    // seconds of it are half the ten that once passed before a copy.
    for (int key = 0; key < 50 && !QFile::exists(recovery.store().copyPath()); ++key) {
        source.text += u'x';
        recovery.textChanged();
        QTest::qWait(100);
    }
    // Lets a write that is still going on finish before the file is judged.
    recovery.waitForWriter();

    QVERIFY(QFile::exists(recovery.store().copyPath()));
    // At least five keys in the copy show that it was not written at the first change but after
    // some wait.
    QVERIFY(recovery.store().read().copy.text.startsWith(QStringLiteral("xxxxx")));
}

namespace
{
// What one simulated minute of typing came to, for copyKeepsUpWithTyping() to hold against its
// limits.
struct Typed {
    qint64 mostBehind = 0; // milliseconds from a key to the copy that holds it
    // The part of the typing time spent on writes, from 0 upwards. A write counts in full if it
    // began before the typing ended.
    double writingShare = 0;
};

// A minute of typing at 20 keys a second on a simulated clock, with the
// copy's wait as RecoveryCopy keeps it: begun by a change when none runs,
// never restarted, one write at a time, each taking `writeMs`.
Typed typeForAMinute(qint64 writeMs)
{
    // One key every 50 ms for 60000 ms makes 1200 keys.
    constexpr qint64 keyEvery = 50, typing = 60000;
    std::vector<qint64> keys;
    std::vector<std::pair<qint64, qsizetype>> landed; // when, how many keys it holds
    // The write going on: the moment it ends and how many keys it holds. Empty while the writer is
    // idle.
    std::optional<std::pair<qint64, qsizetype>> writing;
    // A snapshot, as a number of keys, that waits for the writer. If another falls due meanwhile
    // it takes this one's place, since it holds all the earlier keys too.
    std::optional<qsizetype> taken;
    // `due` is -1 while no wait is running. `lastWrite` stays 0 until the first write has landed,
    // so the first waits are the shortest.
    qint64 due = -1, lastWrite = 0, spent = 0;
    // Each round is one millisecond. The extra minute without keys gives the last snapshots time
    // to land.
    for (qint64 now = 0; now < typing + 60000; ++now) {
        // A finished write is dealt with first, so that the next one can start in the same
        // millisecond.
        if (writing && writing->first == now) {
            landed.push_back(*writing);
            lastWrite = writeMs;
            writing.reset();
        }
        if (now < typing && now % keyEvery == 0) {
            keys.push_back(now);
            // Only a key that finds no wait running begins one. Restarting it at each key would
            // put the copy off for as long as the typing went on.
            if (due < 0)
                due = now + recoveryCopyWait(lastWrite);
        }
        if (now == due) {
            due = -1;
            // Taken after this millisecond's key was added, so the snapshot holds that key as
            // well.
            taken = qsizetype(keys.size());
        }
        if (taken && !writing) {
            writing = std::pair{now + writeMs, *taken};
            taken.reset();
            if (now < typing)
                spent += writeMs;
        }
    }
    Typed typed;
    typed.writingShare = double(spent) / typing;
    for (qsizetype key = 0; key < qsizetype(keys.size()); ++key) {
        // The copies landed in order and their key counts do not fall, so the first match is the
        // earliest copy with this key. The key at index 5 needs a copy of at least 6 keys.
        const auto holding = std::find_if(landed.begin(), landed.end(),
                                          [key](const auto &copy) { return copy.second > key; });
        // A key that no copy holds counts as endlessly far behind, which fails every limit in the
        // data.
        typed.mostBehind =
            std::max(typed.mostBehind, holding == landed.end() ? std::numeric_limits<qint64>::max()
                                                               : holding->first - keys[key]);
    }
    return typed;
}
} // namespace

void TestRecovery::copyKeepsUpWithTyping_data()
{
    QTest::addColumn<qint64>("writeMs");
    QTest::addColumn<qint64>("mostBehind");
    // About 0.25 s a 100 MB text takes: within two seconds up to 0.4 s a write.
    QTest::newRow("10 MB") << qint64(25) << qint64(2000);
    QTest::newRow("100 MB") << qint64(250) << qint64(2000);
    QTest::newRow("160 MB") << qint64(400) << qint64(2000);
    // Past that, the copy waits four writes: five writes behind at most.
    QTest::newRow("400 MB") << qint64(1000) << qint64(5000);
    // Five writes of 2.5 seconds are 12.5 seconds.
    QTest::newRow("1 GB") << qint64(2500) << qint64(12500);
}

void TestRecovery::copyKeepsUpWithTyping()
{
    QFETCH(qint64, writeMs);
    QFETCH(qint64, mostBehind);
    // The allowance on the writing share below is two writes. At 2500 ms a write that is 5000 of
    // 60000, so the limit is about 0.33 instead of 0.25.
    const Typed typed = typeForAMinute(writeMs);
    QVERIFY2(typed.mostBehind <= mostBehind, qPrintable(QString::number(typed.mostBehind)));
    // Writing takes a quarter of the time at most, give or take the first
    // writes, which wait no more than the shortest wait.
    QVERIFY2(typed.writingShare <= 0.25 + 2.0 * double(writeMs) / 60000,
             qPrintable(QString::number(typed.writingShare)));
}

void TestRecovery::nothingTouchedBeforeStart()
{
    QTemporaryDir dir;
    const RecoveryStore store(dir.path());
    // Until the user has been asked, this copy is the only trace of the last run's text. A call
    // that wrote or removed anything before start() would destroy it.
    QVERIFY(store.write({QStringLiteral("left by the last run"), QString()}).reason.isEmpty());
    const QByteArray left = bytesOf(store.copyPath());
    TextSource source{DocumentSkeleton};
    RecoveryCopy recovery(store, source.snapshot());

    recovery.textChanged();
    recovery.writeNow();
    recovery.forget();
    recovery.settle(TextTree(DocumentSkeleton), QString(), fileencoding::Encoding::Cp932);
    recovery.waitForWriter();
    // Waits past the shortest wait, in case textChanged() had begun one after all.
    QTest::qWait(RecoveryCopy::shortestWaitMilliseconds + 200);

    QCOMPARE(bytesOf(store.copyPath()), left);
}

void TestRecovery::offerAtStartUp_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("はい") << int(msgbox::Yes);
    QTest::newRow("いいえ") << int(msgbox::No);
}

void TestRecovery::offerAtStartUp()
{
    QFETCH(int, answer);
    RecoveringWindow fixture;
    const QString left = QStringLiteral("left\nunsaved 😀");
    const QString path = fixture.state.filePath(QStringLiteral("page.html"));
    // Left in the window's own folder before offerRecovery() looks there, as an earlier run would
    // have done.
    QVERIFY(fixture.store.write({left, path, fileencoding::Encoding::Utf8}).reason.isEmpty());
    fixture.boxes.answers = {answer};
    EditorBox &editor = *fixture.window.Text1();

    fixture.window.offerRecovery();

    QCOMPARE(fixture.boxes.shown.size(), 1);
    QCOMPARE(fixture.boxes.shown[0].title, QStringLiteral("文書の復元"));
    QCOMPARE(fixture.boxes.shown[0].text,
             QStringLiteral("前回、保存されないまま終了した文書があります。復元しますか？"));
    QCOMPARE(fixture.boxes.shown[0].style, int(msgbox::YesNoQuestion));
    if (answer == msgbox::Yes) {
        QCOMPARE(editor.text(), left);
        // The restored text is not in any document file yet, so the copy has to stay until it is
        // saved.
        QVERIFY(QFile::exists(fixture.store.copyPath()));
        // The save dialog starts at the document's own file, and the text
        // goes back in the file's own encoding.
        fixture.dialogs.answers = {path};
        fixture.window.run(Command::SaveHtmFirst);
        QCOMPARE(fixture.dialogs.shown.value(0).proposal, path);
        // Saving adds a CR LF at the end but leaves the lone LF within the text alone. The UTF-8
        // comes from the encoding recorded in the copy.
        QCOMPARE(bytesOf(path), (left + QStringLiteral("\r\n")).toUtf8());
        // One edit: one undo brings back the skeleton.
        editor.undo();
        QCOMPARE(editor.text(), DocumentSkeleton);
    } else {
        QCOMPARE(editor.text(), DocumentSkeleton);
        QVERIFY(!QFile::exists(fixture.store.copyPath()));
        const QFileInfoList discarded =
            QDir(fixture.store.discardedFolder()).entryInfoList(QDir::Files);
        // Refusing does not delete the text: it is moved to the discarded folder.
        QCOMPARE(discarded.size(), 1);
        QCOMPARE(RecoveryStore(fixture.store.folder()).read().found, RecoveryStore::Found::Nothing);
    }
}

void TestRecovery::noCopyNoBox()
{
    RecoveringWindow fixture;

    fixture.window.offerRecovery();

    QVERIFY(fixture.boxes.shown.isEmpty());
    QCOMPARE(fixture.window.Text1()->text(), DocumentSkeleton);
}

void TestRecovery::removedOnceTheTextIsOnDiskOrLetGo_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("sameAsDisk"); // else the user let the text go

    QTest::newRow("saved") << "save" << QList<int>{} << true;
    QTest::newRow("opened, then saved in place") << "in place" << QList<int>{} << true;
    QTest::newRow("another file opened") << "open" << QList<int>{} << true;
    QTest::newRow("New, いいえ") << "new" << QList<int>{msgbox::No} << true;
    QTest::newRow("New, はい and saved") << "new" << QList<int>{msgbox::Yes} << true;
    // The user let the text go but it is still in the editor and differs from the disk, so a
    // further snapshot writes a copy again.
    QTest::newRow("closing, いいえ") << "close" << QList<int>{msgbox::No} << false;
    QTest::newRow("closing after a save") << "close" << QList<int>{msgbox::Yes} << true;
}

void TestRecovery::removedOnceTheTextIsOnDiskOrLetGo()
{
    QFETCH(QString, action);
    QFETCH(QList<int>, answers);
    QFETCH(bool, sameAsDisk);
    RecoveringWindow fixture;
    fixture.window.offerRecovery();
    const QString file = fixture.state.filePath(QStringLiteral("page.html"));
    putBytes(file, "opened");
    // The file is opened before anything is typed, so that saving in place has a file to go to.
    if (action == "in place") {
        fixture.dialogs.answers = {file};
        fixture.window.run(Command::Open);
    }
    fixture.window.Text1()->setSelText(QStringLiteral("typed"));
    // Makes sure there is a copy, so that its absence later shows a removal and not a copy that
    // was never made.
    fixture.window.recoveryCopy()->writeNow();
    QVERIFY(QFile::exists(fixture.store.copyPath()));
    fixture.boxes.answers = answers;
    fixture.dialogs.answers = {file};

    if (action == "save")
        fixture.window.run(Command::SaveHtmFirst);
    else if (action == "in place")
        fixture.window.run(Command::SaveInPlace);
    else if (action == "open")
        fixture.window.run(Command::Open);
    else if (action == "new")
        fixture.window.run(Command::New);
    else
        QVERIFY(fixture.window.close());
    // The removal is left to the writer, so the disk is looked at only after it is done.
    fixture.window.recoveryCopy()->waitForWriter();

    QVERIFY(!QFile::exists(fixture.store.copyPath()));
    if (action == "in place") {
        QCOMPARE(fixture.dialogs.shown.size(), 1); // Open's only
        // Open puts a CR LF before the file's text and the caret at 0, so "typed" lands in front
        // of that line break. Saving then adds the last CR LF.
        QCOMPARE(contentOf(file), QByteArray("typed\r\nopened\r\n"));
    }
    // Where the text is now the file's, a later snapshot keeps nothing either.
    fixture.window.recoveryCopy()->writeNow();
    QCOMPARE(QFile::exists(fixture.store.copyPath()), !sameAsDisk);
}

void TestRecovery::openKeepsTheUnsavedTextItReplaces_data()
{
    QTest::addColumn<QString>("typed"); // empty: the text is as started
    QTest::addColumn<bool>("copyWritten");

    QTest::newRow("copy written") << QStringLiteral("typed 😀\n") << true;
    QTest::newRow("typed within the quiet spell") << QStringLiteral("typed") << false;
    QTest::newRow("nothing typed") << QString() << false;
}

void TestRecovery::openKeepsTheUnsavedTextItReplaces()
{
    QFETCH(QString, typed);
    QFETCH(bool, copyWritten);
    RecoveringWindow fixture;
    fixture.window.offerRecovery();
    EditorBox &editor = *fixture.window.Text1();
    const QString file = fixture.state.filePath(QStringLiteral("page.html"));
    putBytes(file, "opened");
    editor.setSelText(typed);
    // The whole text as it stands before Open, skeleton included, is what must be found again
    // later.
    const QString unsaved = editor.text();
    // In the other rows the text has never been on disk, yet Open still has to keep it.
    if (copyWritten)
        fixture.window.recoveryCopy()->writeNow();
    fixture.dialogs.answers = {file};

    fixture.window.run(Command::Open);
    fixture.window.recoveryCopy()->waitForWriter();

    QCOMPARE(editor.text(), QStringLiteral("\r\nopened"));
    QCOMPARE(editor.selStart(), 0);
    QVERIFY(fixture.boxes.shown.isEmpty());
    QVERIFY(!QFile::exists(fixture.store.copyPath()));
    const QFileInfoList discarded =
        QDir(fixture.store.discardedFolder()).entryInfoList(QDir::Files);
    // The caller owns the menu. The action found in it is its child, so the menu has to live until
    // the undo has been triggered.
    std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
    QAction *undo = menu->findChild<QAction *>(QStringLiteral("edit-undo"));
    QVERIFY(undo);
    // The text was still the one started with, so Open has nothing to keep: no discarded copy and
    // no undo step back to it.
    if (typed.isEmpty()) {
        QVERIFY(discarded.isEmpty());
        QVERIFY(!undo->isEnabled());
        return;
    }
    QCOMPARE(discarded.size(), 1);
    const std::optional<RecoveryStore::Copy> kept =
        RecoveryStore::parse(bytesOf(discarded[0].filePath()));
    QVERIFY(kept);
    // The typed text alone would not do: the discarded copy has to hold all of what Open replaced.
    QCOMPARE(kept->text, unsaved);
    // "元に戻す" brings the replaced text back, whole.
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(editor.text(), unsaved);
}

void TestRecovery::replacedTextIsKeptWhileTheWriterIsBusy_data()
{
    // What follows the second Open before the writer is done with the first.
    QTest::addColumn<QString>("then");
    QTest::newRow("Open, Open") << QString();
    QTest::newRow("Open, Open, Save") << QStringLiteral("save");
    QTest::newRow("Open, Open, typing's copy") << QStringLiteral("copy");
    QTest::newRow("Open, Open, closing") << QStringLiteral("forget");
}

void TestRecovery::replacedTextIsKeptWhileTheWriterIsBusy()
{
    QFETCH(QString, then);
    // Writing 16 M units keeps the writer busy while the later jobs come.
    const QString big = QString(16 * 1024 * 1024, u'x');
    const QString second = QStringLiteral("b.html as opened, then typed into");
    QTemporaryDir dir;
    TextSource source{QStringLiteral("b.html as opened")};
    RecoveryCopy recovery(RecoveryStore(dir.path()), source.snapshot());
    recovery.start(TextTree());
    const auto utf8 = fileencoding::Encoding::Utf8;

    // The first argument is the text being replaced, which has to end up in the discarded folder.
    // The second is the new text, now the baseline.
    recovery.settleReplacing(TextTree(big), TextTree(QStringLiteral("a.html as opened")),
                             QStringLiteral("/a.html"), utf8);
    // Comes while the big text is likely still being written. This replaced text has to wait its
    // turn and must not be dropped in favour of a later job.
    recovery.settleReplacing(TextTree(second), TextTree(source.text), QStringLiteral("/b.html"),
                             utf8);
    if (then == QLatin1String("save"))
        recovery.settle(TextTree(source.text), QStringLiteral("/b.html"), utf8);
    else if (then == QLatin1String("forget"))
        recovery.forget();
    else if (then == QLatin1String("copy"))
        source.text += QStringLiteral(" again");
    // The source was changed just above, so this snapshot differs from the baseline and calls for
    // a current copy on top of the two discarded ones.
    if (then == QLatin1String("copy"))
        recovery.writeNow();
    recovery.waitForWriter();

    QStringList kept;
    for (const QFileInfo &file :
         QDir(recovery.store().discardedFolder()).entryInfoList(QDir::Files)) {
        const std::optional<RecoveryStore::Copy> copy =
            RecoveryStore::parse(bytesOf(file.filePath()));
        // The big text gets a short name, so that a failure does not have to print 16 M units.
        kept.append(!copy               ? QStringLiteral("<unreadable>")
                    : copy->text == big ? QStringLiteral("<the big text>")
                                        : copy->text);
    }
    // The order of the files in the folder does not matter here. Sorted, "<" comes before "b",
    // which is the order expected below.
    kept.sort();
    QCOMPARE(kept, (QStringList{QStringLiteral("<the big text>"), second}));
    // Only typing after the second Open leaves text that is not on disk, here "b.html as opened
    // again". In the other rows no current copy may remain.
    if (then == QLatin1String("copy"))
        QCOMPARE(recovery.store().read().copy.text, source.text);
    else
        QVERIFY(!QFile::exists(recovery.store().copyPath()));
}

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
