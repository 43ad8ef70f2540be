// The keyboard as Windows delivers it: real input through SendInput into the
// shown main window on the Windows platform, on a display of its own, and a
// user's keys as the X server delivers them, from outside the process, to
// the window the window manager gave the focus to.
#include "app/form1.h"
#include "editor/editorbox.h"
#include "fakes.h"
#include "form1fixture.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <windows.h>

namespace
{
INPUT keyInput(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

void send(QList<INPUT> inputs)
{
    QCOMPARE(SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), UINT(inputs.size()));
}

// Presses and releases the keys of the US layout's letters and digits.
void pressKeys(const QString &keys)
{
    QList<INPUT> inputs;
    for (const QChar key : keys) {
        const WORD virtualKey = key.toUpper().unicode();
        const WORD scan = WORD(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
        inputs << keyInput(virtualKey, scan, 0) << keyInput(virtualKey, scan, KEYEVENTF_KEYUP);
    }
    send(inputs);
}

// As on-screen keyboards and auto-type tools send text: each UTF-16 unit as
// a VK_PACKET press and release.
void sendUnicode(const QString &text)
{
    QList<INPUT> inputs;
    for (const QChar unit : text) {
        inputs << keyInput(0, unit.unicode(), KEYEVENTF_UNICODE)
               << keyInput(0, unit.unicode(), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
    send(inputs);
}

// Ctrl and a letter, as a menu shortcut is pressed.
void pressControl(char letter)
{
    send({keyInput(VK_CONTROL, 0, 0), keyInput(WORD(letter), 0, 0),
          keyInput(WORD(letter), 0, KEYEVENTF_KEYUP), keyInput(VK_CONTROL, 0, KEYEVENTF_KEYUP)});
}

// Where keys come from: SendInput reaches Wine's foreground window whatever
// the desktop's focus; the X server's keys, typed by xdotool as a user types,
// go where the window manager put the focus.
enum class Sender { SendInput, XServer };

// Runs xdotool, a program of the host, on the X display Wine draws on. Wine
// starts a host program but never sees it end, so it runs detached; the
// checks that follow wait for what it typed. Nothing here may spin an event
// loop: inside a dialog's own loop that would take its keys past the dialog.
void xdotool(const QStringList &arguments)
{
    QVERIFY(QProcess::startDetached(QStringLiteral("Z:/usr/bin/xdotool"), arguments));
}

void typeKey(Sender sender, const QString &x11Name, WORD virtualKey)
{
    if (sender == Sender::XServer)
        return xdotool({QStringLiteral("key"), x11Name});
    send({keyInput(virtualKey, 0, 0), keyInput(virtualKey, 0, KEYEVENTF_KEYUP)});
}

// Runs `show` while `answer` (Esc or Enter) is pressed every little while, to
// whichever window has the keyboard, until the dialog it shows closes. `seen`
// tells whether the dialog was in the foreground, in place of `window`; it is
// returned.
bool closeWithKey(const QWidget &window, Sender sender, bool enter,
                  const std::function<void(const bool &seen)> &show)
{
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    bool dialogSeen = false;
    QTimer press;
    int presses = 0;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // A dialog the keys never reach is closed, for the case to fail
        // rather than hang.
        if (++presses > 25) {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            else if (GetForegroundWindow() != hwnd)
                PostMessageW(GetForegroundWindow(), WM_COMMAND, IDCANCEL, 0);
            return;
        }
        const bool dialogInFront = GetForegroundWindow() != hwnd;
        dialogSeen |= dialogInFront;
        // Enter only into the dialog: in the box it would type a line break.
        if (!enter)
            typeKey(sender, QStringLiteral("Escape"), VK_ESCAPE);
        else if (dialogInFront)
            typeKey(sender, QStringLiteral("Return"), VK_RETURN);
    });
    press.start(400);
    show(dialogSeen);
    return dialogSeen;
}
} // namespace

class TestKeyboardWin : public QObject
{
    Q_OBJECT

public:
    enum class Dialog { Open, Save, MessageBox, OpenByMenu, SaveByMenu };
    Q_ENUM(Dialog)
    enum class Answer { Escape, Enter };
    Q_ENUM(Answer)

private slots:
    void initTestCase();
    void init();
    void unicodeInputIsTypedAndFiltered_data();
    void unicodeInputIsTypedAndFiltered();
    void typingAfterADialogLandsInTheBox_data();
    void typingAfterADialogLandsInTheBox();

private:
    QtMessageBoxes m_messageBoxes;
    QtFileDialogs m_fileDialogs;
    FakeClipboard m_clipboard;
    FixedClock m_clock;
    std::unique_ptr<Form1> m_window;
};

void TestKeyboardWin::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    m_window =
        std::make_unique<Form1>(Form1Services{m_messageBoxes, m_fileDialogs, m_clipboard, m_clock});
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestKeyboardWin::init()
{
    EditorBox *box = m_window->Text1();
    box->setText(QString());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // A key typed now shows that the box has the keyboard before the case starts.
    pressKeys(QStringLiteral("x"));
    QTRY_COMPARE(box->text(), QStringLiteral("x"));
    box->setText(QString());
}

void TestKeyboardWin::unicodeInputIsTypedAndFiltered_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("latin") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("brackets exchanged") << QStringLiteral(",<.>") << QStringLiteral("<,>.");
    QTest::newRow("japanese") << QStringLiteral("日本語") << QStringLiteral("日本語");
    QTest::newRow("full-width stays") << QStringLiteral("，＜") << QStringLiteral("，＜");
    QTest::newRow("surrogate pair") << QStringLiteral("\U00020BB7") << QStringLiteral("\U00020BB7");
}

void TestKeyboardWin::unicodeInputIsTypedAndFiltered()
{
    QFETCH(QString, sent);
    QFETCH(QString, expected);
    // Typed keys around it show that none of them is swallowed. Qt hands a
    // surrogate pair on at once, ahead of key events still queued.
    pressKeys(QStringLiteral("k1"));
    QTRY_COMPARE(m_window->Text1()->text(), QStringLiteral("k1"));
    sendUnicode(sent);
    pressKeys(QStringLiteral("k2"));
    QTRY_COMPARE(m_window->Text1()->text(), QStringLiteral("k1") + expected + QStringLiteral("k2"));
}

void TestKeyboardWin::typingAfterADialogLandsInTheBox_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Sender>("sender");
    const struct {
        const char *name;
        Dialog dialog;
        Answer answer;
    } cases[] = {
        {"open, Esc", Dialog::Open, Answer::Escape},
        {"open, OK", Dialog::Open, Answer::Enter},
        {"save, Esc", Dialog::Save, Answer::Escape},
        {"save, OK", Dialog::Save, Answer::Enter},
        {"message box, Esc", Dialog::MessageBox, Answer::Escape},
        {"message box, OK", Dialog::MessageBox, Answer::Enter},
        {"open by menu, Esc", Dialog::OpenByMenu, Answer::Escape},
        {"save by menu, Esc", Dialog::SaveByMenu, Answer::Escape},
    };
    for (const auto &row : cases) {
        QTest::addRow("%s, SendInput", row.name) << row.dialog << row.answer << Sender::SendInput;
        QTest::addRow("%s, X server", row.name) << row.dialog << row.answer << Sender::XServer;
    }
}

void TestKeyboardWin::typingAfterADialogLandsInTheBox()
{
    QFETCH(Dialog, dialog);
    QFETCH(Answer, answer);
    QFETCH(Sender, sender);
    const QString filter = QStringLiteral("HTML|*.htm;*.html");
    // OK takes the file the dialog starts with: one that exists to open, a
    // new name to save.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("open.htm"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const bool enter = answer == Answer::Enter;
    std::optional<QString> chosen;
    const bool dialogSeen = closeWithKey(*m_window, sender, enter, [&](const bool &seen) {
        switch (dialog) {
        case Dialog::Open:
            chosen = m_fileDialogs.showOpen(filter, enter ? existing : QString());
            break;
        case Dialog::Save:
            chosen = m_fileDialogs.showSave(
                filter, enter ? folder.filePath(QStringLiteral("saved.htm")) : QString());
            break;
        case Dialog::MessageBox:
            m_messageBoxes.show(QStringLiteral("テスト"), msgbox::OkOnly, QStringLiteral("エラー"));
            break;
        case Dialog::OpenByMenu:
        case Dialog::SaveByMenu:
            pressControl(dialog == Dialog::OpenByMenu ? 'O' : 'U');
            // The shortcut's dialog runs inside the wait, and is gone at its end.
            QTRY_VERIFY(seen);
            break;
        }
    });
    QVERIFY(dialogSeen);
    if (dialog == Dialog::Open || dialog == Dialog::Save)
        QCOMPARE(chosen.has_value(), enter);
    if (sender == Sender::XServer)
        xdotool({QStringLiteral("type"), QStringLiteral("k")});
    else
        pressKeys(QStringLiteral("k"));
    QTRY_COMPARE(m_window->Text1()->text(), QStringLiteral("k"));
}

QTEST_MAIN(TestKeyboardWin)
#include "tst_keyboard_win.moc"
