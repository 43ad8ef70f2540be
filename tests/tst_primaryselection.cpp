// X11's primary selection on a real X server of the test's own (Xvfb), read
// and written by xclip as another program would.
#include "editor/editorbox.h"
#include "form1fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int skipped = 77;

struct Shown {
    QWidget window;
    EditorBox *view;

    explicit Shown(const QString &text)
    {
        auto *layout = new QVBoxLayout(&window);
        view = new EditorBox(&window);
        layout->addWidget(view);
        window.resize(400, 300);
        view->setText(text);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        view->activateWindow();
        view->setFocus();
    }

    QPoint at(qsizetype position) const { return view->characterRect(position).center(); }
};

// What another program gets when it asks for the primary selection; the
// test's own event loop answers it meanwhile.
QString primaryAsOthersSeeIt()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
    QSignalSpy finished(&xclip, &QProcess::finished);
    if (!finished.wait(5000))
        return QStringLiteral("<xclip did not end>");
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another program takes the primary selection; xclip stays to serve it.
bool othersOwnPrimary(const QString &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary")});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(5000) || xclip.exitCode() != 0)
        return false;
    // The copy of xclip that stays may take the selection after the first ends.
    const QDeadlineTimer deadline(5000);
    while (primaryAsOthersSeeIt() != text) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
} // namespace

class TestPrimarySelection : public QObject
{
    Q_OBJECT

private slots:
    void selectingSetsThePrimarySelection_data();
    void selectingSetsThePrimarySelection();
    void theWindowsSelectAllSetsIt();
    void middleClickPastesThePrimarySelection();
    void clickingWithoutSelectingKeepsThePrimarySelection();
    void doesWhatQPlainTextEditDoes();
};

void TestPrimarySelection::selectingSetsThePrimarySelection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("selected");
    QTest::newRow("drag") << QStringLiteral("drag") << QStringLiteral("two thr");
    QTest::newRow("double click") << QStringLiteral("double") << QStringLiteral("three ");
    QTest::newRow("shift and arrows") << QStringLiteral("keys") << QStringLiteral("two");
    QTest::newRow("line break as LF") << QStringLiteral("lines") << QStringLiteral("four\nfive");
}

void TestPrimarySelection::selectingSetsThePrimarySelection()
{
    QFETCH(QString, how);
    QFETCH(QString, selected);
    Shown shown(QStringLiteral("one two three four\r\nfive"));
    QWidget *viewport = shown.view->viewport();
    if (how == QLatin1String("drag")) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, shown.at(4) - QPoint(3, 0));
        QTest::mouseMove(viewport, shown.at(10) + QPoint(3, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, shown.at(10) + QPoint(3, 0));
    } else if (how == QLatin1String("double")) {
        // QTest sends no release after the double click; a hand always does.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, shown.at(9));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, shown.at(9));
    } else if (how == QLatin1String("keys")) {
        shown.view->setSelStart(4);
        QTest::keyClick(shown.view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(shown.view, Qt::Key_Left, Qt::ShiftModifier);
    } else {
        shown.view->setSelStart(14);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(shown.view, Qt::Key_Right, Qt::ShiftModifier);
    }
    QCOMPARE(primaryAsOthersSeeIt(), selected);
    // The clipboard itself is left alone.
    QVERIFY(QGuiApplication::clipboard()->text(QClipboard::Clipboard) != selected);
}

// The Edit menu's Select All, which Ctrl+A runs, selects as the user does.
void TestPrimarySelection::theWindowsSelectAllSetsIt()
{
    Form1Fixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.window->Text1()->setText(QStringLiteral("one\r\ntwo"));
    f.window->findChild<QAction *>(QStringLiteral("mnuEditAll"))->trigger();
    QCOMPARE(f.window->Text1()->selLength(), 8);
    QCOMPARE(primaryAsOthersSeeIt(), QStringLiteral("one\ntwo"));
}

void TestPrimarySelection::middleClickPastesThePrimarySelection()
{
    QVERIFY(othersOwnPrimary(QStringLiteral("日本\n語")));
    Shown shown(QStringLiteral("abc def"));
    shown.view->setSelStart(1);
    shown.view->setSelLength(2);
    QWidget *viewport = shown.view->viewport();
    QTest::mouseClick(viewport, Qt::MiddleButton, {}, shown.at(4) - QPoint(3, 0));
    QTRY_COMPARE(shown.view->text(), QStringLiteral("abc 日本\r\n語def"));
    QCOMPARE(shown.view->selStart(), 9);
    QCOMPARE(shown.view->selLength(), 0);
    shown.view->undo();
    QCOMPARE(shown.view->text(), QStringLiteral("abc def"));
}

void TestPrimarySelection::clickingWithoutSelectingKeepsThePrimarySelection()
{
    QVERIFY(othersOwnPrimary(QStringLiteral("kept")));
    Shown shown(QStringLiteral("abc def"));
    QTest::mouseClick(shown.view->viewport(), Qt::LeftButton, {}, shown.at(2));
    QTest::keyClick(shown.view, Qt::Key_Right);
    QCOMPARE(primaryAsOthersSeeIt(), QStringLiteral("kept"));
}

// QPlainTextEdit is the reference for X11's conventions: the same drag and
// the same middle click give the same primary selection and the same text.
void TestPrimarySelection::doesWhatQPlainTextEditDoes()
{
    const QString text = QStringLiteral("one two three");
    const auto drive = [](QWidget *viewport, const std::function<QPoint(int)> &before) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, before(4));
        QTest::mouseMove(viewport, before(10));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, before(10));
        const QString primary = primaryAsOthersSeeIt();
        othersOwnPrimary(QStringLiteral("XY"));
        QTest::qWait(100); // for X11 to tell the box it no longer owns the selection
        QTest::mouseClick(viewport, Qt::MiddleButton, {}, before(8));
        QTest::qWait(200);
        return primary;
    };
    Shown shown(text);
    const QString ours = drive(shown.view->viewport(), [&](int position) {
        return QPoint(shown.view->characterRect(position).left() + 1,
                      shown.view->characterRect(position).center().y());
    });

    QPlainTextEdit reference(text);
    reference.resize(400, 300);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    const QString theirs = drive(reference.viewport(), [&](int position) {
        QTextCursor cursor(reference.document());
        cursor.setPosition(position);
        const QRect rect = reference.cursorRect(cursor);
        return QPoint(rect.left() + 1, rect.center().y());
    });
    QCOMPARE(ours, theirs);
    QCOMPARE(shown.view->text(), reference.toPlainText());
    QCOMPARE(ours, QStringLiteral("two th"));
    QCOMPARE(shown.view->text(), QStringLiteral("one two XYthree"));
}

// An X server of the test's own, so that the selection is X11's real one.
int main(int argc, char **argv)
{
    int ready[2];
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xclip", X_OK) != 0 ||
        pipe(ready) != 0) {
        fprintf(stderr, "Xvfb or xclip is missing\n");
        return skipped;
    }
    const pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "800x600x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes the number and the newline apart, and ends when the pipe is
    // closed between the two: read up to the newline.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    int status = skipped;
    if (!number.empty() && c == '\n') {
        const std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        // No session bus: the selection needs none, and X11 would start one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        QApplication app(argc, argv);
        TestPrimarySelection test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}

#include "tst_primaryselection.moc"
