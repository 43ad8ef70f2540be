/*
 * Runs the same executable again as a child for a series of memory limits and judges Replace All
 * by what the child prints. The child fills an editor and the replace dialog, caps its own address
 * space, clicks the button, lifts the cap and prints hashes of the text before, after and after
 * one undo, with any box and the status line. The parent computes the expected hashes without a
 * limit and compares them with those lines, so the two processes share only the constants below
 * and the line format of print().
 */
#include "dialogs/dialoghost.h"
#include "dialogs/finddialog.h"
#include "editor/editorbox.h"
#include "form1fixture.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Replace All under a real limit of the address space, in a child process
// for each limit: the edit is whole, or the text and its history are as
// they were and a box says so.
namespace
{
// A line is 4 UTF-16 units, so the text takes 2097152 * 8 bytes = 16 MiB. With 11 units in a
// replaced line the result takes 44 MiB.
constexpr qsizetype lines = 2 * 1024 * 1024;
const QString line = QStringLiteral("ab\r\n");
const QString replacedLine = QStringLiteral("<b>ab</b>\r\n");

QString hashOf(const TextTree &text)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing piece by piece avoids joining the text into one string. The digest does not depend
    // on where the pieces are cut, so trees built in different ways still compare equal.
    text.chunks(0, text.length(), [&hash](QStringView chunk) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(chunk.utf16()),
                                    chunk.size() * qsizetype(sizeof(char16_t))));
    });
    return QString::fromLatin1(hash.result().toHex());
}

void print(const char *key, const QString &value)
{
    std::printf("%s %s\n", key, qPrintable(value));
    // Standard output is a pipe here and would be buffered in blocks; the flush gets each line out
    // even if the process dies later.
    std::fflush(stdout);
}

void limitAddressSpace(rlim_t room)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    // The first field of statm is the total size of the process in pages, so the limit is counted
    // from what is already mapped.
    const rlim_t inUse = statm.readAll().split(' ').value(0).toULongLong() * getpagesize();
    // Only the soft limit is lowered. With the hard limit left unlimited, the later call can raise
    // it again, and RLIM_INFINITY is passed through because adding to it would overflow.
    const rlimit limit = {room == RLIM_INFINITY ? RLIM_INFINITY : inUse + room, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
}

// The child: the text, the dialog filled in, the limit, then Replace All.
int child(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Form1Fixture f;
    EditorBox *editor = f.window->Text1();
    editor->setText(line.repeated(lines));
    print("before", hashOf(editor->version()));
    f.window->findChild<QAction *>(QStringLiteral("mnuEditReplace"))->trigger();
    FindDialog *dialog = f.window->dialogs().findDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("ab"));
    dialog->findChild<QLineEdit *>(QStringLiteral("replaceText"))
        ->setText(QStringLiteral("<b>ab</b>"));
    QPushButton *replaceAll = dialog->findChild<QPushButton *>(QStringLiteral("replaceAllButton"));
    // The spy has to exist before the click, or an early signal would be missed.
    QSignalSpy finished(dialog, &FindDialog::searchFinished);
    limitAddressSpace(QByteArray(argv[2]).toULongLong() * 1024 * 1024);
    replaceAll->click();
    // The search runs on its own thread, under the same limit.
    const bool ended = finished.wait(60000);
    // The limit is lifted before anything is hashed or printed, so the report itself cannot run
    // out of memory.
    limitAddressSpace(RLIM_INFINITY);
    print("ended", QString::number(ended));
    for (const ScriptedMessageBoxes::Shown &box : f.messageBoxes.shown)
        print("box", box.title + u'|' + QString(box.text).replace(u'\n', u'|'));
    print("status", dialog->status());
    print("after", hashOf(editor->version()));
    // A whole replacement must go back in one step, and a refused one must have left no step that
    // changes the text, so "undone" equals "before" either way.
    editor->undo();
    print("undone", hashOf(editor->version()));
    return 0;
}
} // namespace

class TestFindMemory : public QObject
{
    Q_OBJECT

private slots:
    void replaceAllIsWholeOrNothingAtEveryMemoryLimit();
};

void TestFindMemory::replaceAllIsWholeOrNothingAtEveryMemoryLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than any limit leaves");
#endif
    const QString before = hashOf(TextTree(line.repeated(lines)));
    const QString replaced = hashOf(TextTree(replacedLine.repeated(lines)));
    const QString refusal =
        QStringLiteral("エラー|すべて置換できませんでした。|メモリーが足りません。");
    int whole = 0;
    int refused = 0;
    // Tries 8, 40, 72 and so on up to 328 MiB beyond what the child already uses.
    for (int room = 8; room <= 328; room += 32) {
        QProcess process;
        // The child's warnings go to the test's own error output, which leaves standard output to
        // the key and value lines.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"), QString::number(room)});
        // Longer than the child's own wait of 60 seconds, so a search that hangs is reported as
        // "ended 0" rather than as a timeout here.
        QVERIFY(process.waitForFinished(120000));
        const QString limit = QStringLiteral("%1 MiB: ").arg(room);
        QVERIFY2(
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            qPrintable(limit + QStringLiteral("the child ended with %1").arg(process.exitCode())));
        // Values are collected in lists, so comparing with a list of one also proves that the key
        // was printed exactly once.
        QMap<QString, QStringList> said;
        for (const QByteArray &output : process.readAllStandardOutput().split('\n')) {
            const QString text = QString::fromUtf8(output);
            said[text.section(u' ', 0, 0)].append(text.section(u' ', 1));
        }
        QCOMPARE(said.value(QStringLiteral("before")), QStringList{before});
        QCOMPARE(said.value(QStringLiteral("ended")), QStringList{QStringLiteral("1")});
        QCOMPARE(said.value(QStringLiteral("undone")), QStringList{before});
        if (said.contains(QStringLiteral("box"))) {
            ++refused;
            QVERIFY2(said[QStringLiteral("box")] == QStringList{refusal},
                     qPrintable(limit + said[QStringLiteral("box")].join(u'/')));
            QCOMPARE(said.value(QStringLiteral("after")), QStringList{before});
        } else {
            ++whole;
            QCOMPARE(said.value(QStringLiteral("status")),
                     QStringList{QStringLiteral("%1 か所を置換しました。").arg(lines)});
            QCOMPARE(said.value(QStringLiteral("after")), QStringList{replaced});
        }
    }
    qInfo("%d limits refused Replace All, %d took it whole", refused, whole);
    // Both outcomes must occur, or the limits did not reach both sides of the point where memory
    // suffices.
    QVERIFY2(refused > 0 && whole > 0,
             qPrintable(QStringLiteral("%1 refused, %2 whole").arg(refused).arg(whole)));
}

int main(int argc, char *argv[])
{
    // Checked before QTest sees the arguments, as it would reject the unknown option, and before
    // an application object exists, because child() creates its own.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QApplication application(argc, argv);
    TestFindMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_findmemory.moc"
