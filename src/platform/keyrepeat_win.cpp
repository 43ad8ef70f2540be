#include "platform/keyrepeat.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <iterator>
#include <optional>
#include <utility>
#include <windows.h>

namespace
{
// Qt compares the modifiers to tell a repeat from a new press; these are
// coarser than Qt's, so that a press Qt takes for a repeat is one here too.
unsigned heldModifiers()
{
    const int keys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};
    unsigned held = 0;
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (GetKeyState(keys[i]) < 0)
            held |= 1u << i;
    }
    return held;
}

// The event loop shows each key-down here before it translates it into its
// characters. Qt then takes the first character from the queue while it
// handles the key-down, and shows it here first: that is the next message
// seen here, and dropping it drops the key-down with it.
class KeyRepeatText final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit KeyRepeatText(QCoreApplication &application) : QObject(&application)
    {
        application.installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG &msg = *static_cast<const MSG *>(message);
        const std::optional<Press> pressed = std::exchange(m_pressed, std::nullopt);
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            keyDown(msg);
            return false;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            m_down.remove(msg.wParam);
            return false;
        case WM_CHAR:
            return pressed && pressed->window == msg.hwnd && character(*pressed, msg);
        default:
            return false;
        }
    }

private:
    struct Down {
        unsigned modifiers;
        char16_t character;
    };
    struct Press {
        HWND window;
        WPARAM key;
        unsigned modifiers;
    };

    void keyDown(const MSG &msg)
    {
        const unsigned modifiers = heldModifiers();
        // Qt forgets the first press when the modifiers changed.
        const auto down = m_down.constFind(msg.wParam);
        if (down != m_down.cend() && down->modifiers != modifiers)
            m_down.erase(down);
        // Qt looks for no character of these: they carry none, or the input
        // method's, or a menu key's.
        if (msg.message == WM_KEYDOWN && msg.wParam != 0 && msg.wParam != 0xFF &&
            msg.wParam != VK_PROCESSKEY)
            m_pressed = Press{msg.hwnd, msg.wParam, modifiers};
    }

    bool character(const Press &press, const MSG &msg)
    {
        const auto typed = char16_t(msg.wParam);
        // Qt pairs surrogates before it looks at the first press.
        if (QChar::isSurrogate(typed))
            return false;
        const auto down = m_down.constFind(press.key);
        if (down == m_down.cend()) {
            m_down.insert(press.key, {press.modifiers, typed});
            return false;
        }
        if (down->character == typed)
            return false;
        // The character comes back on its own, ahead of the keys still to
        // come, and Qt types it as it is.
        return PostMessageW(msg.hwnd, WM_CHAR, msg.wParam, msg.lParam) != 0;
    }

    // Keys down, as Qt records them, with their first press's character.
    QHash<WPARAM, Down> m_down;
    // The key-down whose character Qt takes next.
    std::optional<Press> m_pressed;
};
} // namespace

void installKeyRepeatText(QCoreApplication &application)
{
    new KeyRepeatText(application);
}
