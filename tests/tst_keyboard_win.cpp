// The keyboard as Windows delivers it: real input through SendInput into the
// shown main window on the Windows platform, on a display of its own, and a
// user's keys as the X server delivers them, from outside the process, to
// the window the window manager gave the focus to.
#include "app/form1.h"
#include "app/startup.h"
#include "editor/editorbox.h"
#include "fakes.h"
#include "files/recoverystore.h"
#include "form1fixture.h"
#include "platform/filedialog.h"
#include "platform/handover.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QPointer>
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

INPUT unicodeInput(char16_t unit, DWORD flags = 0)
{
    return keyInput(0, unit, KEYEVENTF_UNICODE | flags);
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
        inputs << unicodeInput(unit.unicode()) << unicodeInput(unit.unicode(), KEYEVENTF_KEYUP);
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
// Another program in front with the keyboard, as Notepad is when a user
// starts a second copy or restarts after a crash: Wine's own Notepad.
class OtherProgram
{
public:
    OtherProgram()
    {
        m_process.start(QStringLiteral("notepad.exe"), {});
        m_started = m_process.waitForStarted(10000);
    }
    ~OtherProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() const { return m_started; }
    // Its window is shown and in the foreground.
    static bool inFront()
    {
        const HWND window = GetForegroundWindow();
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process != 0 && process != GetCurrentProcessId() && IsWindowVisible(window);
    }

private:
    QProcess m_process;
    bool m_started = false;
};

// Presses Enter from outside, through the X server, every little while a box
// or dialog of this program is up; only the user's keys answer it. Keeps the
// window the box belongs to.
class EnterWhileABoxIsUp
{
public:
    EnterWhileABoxIsUp()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                m_owner = box->parentWidget();
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            }
        });
        m_timer.start(400);
    }
    QWidget *owner() const { return m_owner; }

private:
    QTimer m_timer;
    QPointer<QWidget> m_owner;
};

bool runsUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Types a key from outside a moment after the window manager moved the
// focus, and checks that it reached the box at its caret. `expectedToMiss`
// where this program was not in front before: Windows gives the keyboard to
// an owned box's owner when the box closes, and to a window its foreground
// caller allowed to the front, but Wine 8 never asks an X window manager for
// the focus (it sends no _NET_ACTIVE_WINDOW), and openbox, which focused
// none of this program's windows but the box, gives it back to the program
// it took it from.
void typeIntoBoxFromOutside(EditorBox &box, bool expectedToMiss = false)
{
    QString expected = box.text();
    expected.insert(box.selStart(), u'k');
    QTest::qWait(100);
    xdotool({QStringLiteral("type"), QStringLiteral("k")});
    if (expectedToMiss)
        QEXPECT_FAIL("", "Wine 8 leaves the keyboard where the window manager put it", Continue);
    QTRY_COMPARE(box.text(), expected);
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
    void heldKeysTypeTheirCharacters_data();
    void heldKeysTypeTheirCharacters();
    void textTypedFromOutsideLandsInTheBox_data();
    void textTypedFromOutsideLandsInTheBox();
    void typingAfterADialogLandsInTheBox_data();
    void typingAfterADialogLandsInTheBox();
    // Last: another program takes the keyboard in these.
    void typingAfterAHandOverLandsInTheBox();
    void typingAfterTheRecoveryOfferLandsInTheBox();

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
    prepareApplication(*qApp);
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

void TestKeyboardWin::heldKeysTypeTheirCharacters_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<INPUT>>("inputs");
    QTest::addColumn<QString>("expected");
    const INPUT aDown = keyInput('A', 0x1e, 0);
    const INPUT aUp = keyInput('A', 0x1e, KEYEVENTF_KEYUP);
    const INPUT backDown = keyInput(VK_BACK, 0x0e, 0);
    const INPUT capsLock[] = {keyInput(VK_CAPITAL, 0x3a, 0),
                              keyInput(VK_CAPITAL, 0x3a, KEYEVENTF_KEYUP)};
    QTest::newRow("letter repeats")
        << QString() << QList<INPUT>{aDown, aDown, aDown, aUp} << QStringLiteral("aaa");
    QTest::newRow("Backspace repeats")
        << QStringLiteral("abcd")
        << QList<INPUT>{backDown, backDown, backDown, keyInput(VK_BACK, 0x0e, KEYEVENTF_KEYUP)}
        << QStringLiteral("a");
    QTest::newRow("Caps Lock while a letter is held")
        << QString() << QList<INPUT>{aDown, aDown, capsLock[0], capsLock[1],
                                     aDown, aUp,   capsLock[0], capsLock[1]}
        << QStringLiteral("aaA");
    QTest::newRow("characters pressed before their releases")
        << QString()
        << QList<INPUT>{unicodeInput(u'日'), unicodeInput(u'本'),
                        unicodeInput(u'日', KEYEVENTF_KEYUP), unicodeInput(u'本', KEYEVENTF_KEYUP)}
        << QStringLiteral("日本");
}

// Windows tells a held key's presses from new ones; each types the
// character Windows gives it.
void TestKeyboardWin::heldKeysTypeTheirCharacters()
{
    QFETCH(QString, before);
    QFETCH(QList<INPUT>, inputs);
    QFETCH(QString, expected);
    EditorBox *box = m_window->Text1();
    box->setText(before);
    box->setSelStart(before.size());
    send(inputs);
    pressKeys(QStringLiteral("k"));
    QTRY_COMPARE(box->text(), expected + u'k');
}

void TestKeyboardWin::textTypedFromOutsideLandsInTheBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("latin") << QStringLiteral("abc");
    QTest::newRow("japanese") << QStringLiteral("日本語");
    QTest::newRow("mixed") << QStringLiteral("aあb");
    QTest::newRow("one character twice") << QStringLiteral("本本");
    QTest::newRow("first character again") << QStringLiteral("日本日");
}

// xdotool types a character no key has on a spare key code it maps to the
// character for the moment; Wine loses that key's key-up, so each character
// comes as a press of a key still down. The rows share the key.
void TestKeyboardWin::textTypedFromOutsideLandsInTheBox()
{
    QFETCH(QString, typed);
    // Wine reads a key's character from the key map when it gets to the key:
    // time for that before xdotool maps the key back.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), typed});
    QTRY_COMPARE(m_window->Text1()->text(), typed);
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
    if (sender == Sender::XServer) {
        // A user's next key comes a moment later, once the window manager
        // has moved the focus.
        QTest::qWait(100);
        xdotool({QStringLiteral("type"), QStringLiteral("k")});
    } else
        pressKeys(QStringLiteral("k"));
    QTRY_COMPARE(m_window->Text1()->text(), QStringLiteral("k"));
}

void TestKeyboardWin::typingAfterTheRecoveryOfferLandsInTheBox()
{
    // The text a killed copy left, offered at the next start.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    QVERIFY(
        RecoveryStore(state.path()).write({QStringLiteral("left"), QString()}).reason.isEmpty());
    m_window->hide();
    const OtherProgram notepad;
    QVERIFY(notepad.started());
    QTRY_VERIFY_WITH_TIMEOUT(OtherProgram::inFront(), 20000);
    // The window manager's focus follows the map a moment later.
    QTest::qWait(500);

    // As the program starts: the window, then the offer, answered はい with Enter.
    Form1 window(Form1Services{m_messageBoxes, m_fileDialogs, m_clipboard, m_clock, state.path()});
    window.showMaximized();
    bool offered = false;
    QTimer::singleShot(0, &window, [&] {
        window.offerRecovery();
        offered = true;
    });
    {
        const EnterWhileABoxIsUp enter;
        QTRY_VERIFY_WITH_TIMEOUT(offered, 20000);
        // Owned by the main window, whose keyboard it gives back when it closes.
        QCOMPARE(enter.owner(), &window);
    }
    QCOMPARE(window.Text1()->text(), QStringLiteral("left"));
    typeIntoBoxFromOutside(*window.Text1(), runsUnderWine());
}

void TestKeyboardWin::typingAfterAHandOverLandsInTheBox()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("handed.htm"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("handed\r\n");
    file.close();
    const SingleInstance instance(folder.path());
    HandOverServer server(instance);
    QVERIFY(server.listening());
    server.setReceiver([this](const QString &given) { return m_window->openGivenFile(given); });
    m_window->show();
    const OtherProgram notepad;
    QVERIFY(notepad.started());
    QTRY_VERIFY_WITH_TIMEOUT(OtherProgram::inFront(), 20000);
    // The window manager's focus follows the map a moment later.
    QTest::qWait(500);

    // A second copy, started from the foreground, hands the file over.
    QProcess second;
    second.start(QStringLiteral(INSTANCE_PROBE), {folder.path(), path});
    // The running copy answers from this event loop, so it must run meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed over"));
    QTRY_COMPARE(m_window->Text1()->text(), QStringLiteral("\r\nhanded"));
    QTRY_VERIFY(m_window->isActiveWindow());
    typeIntoBoxFromOutside(*m_window->Text1(), runsUnderWine());
}

QTEST_MAIN(TestKeyboardWin)
#include "tst_keyboard_win.moc"
