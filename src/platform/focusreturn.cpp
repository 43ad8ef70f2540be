#include "platform/focusreturn.h"

#include <QApplication>
#include <QMainWindow>

namespace
{
// The control that has the keyboard, or the one that will have it when the
// program's window is activated: a box shown at start-up, before the window
// was activated, is the window's too, and gives the keyboard to it.
QWidget *keyboardOwner()
{
    if (QWidget *focused = QApplication::focusWidget())
        return focused;
    QWidget *window = QApplication::activeWindow();
    if (!window) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *candidate : windows) {
            if (candidate->isVisible() && qobject_cast<QMainWindow *>(candidate)) {
                window = candidate;
                break;
            }
        }
    }
    if (!window)
        return nullptr;
    return window->focusWidget() ? window->focusWidget() : window;
}
} // namespace

FocusReturn::FocusReturn() : m_widget(keyboardOwner()) {}

FocusReturn::~FocusReturn()
{
    if (!m_widget || !m_widget->isVisible())
        return;
    // Activating asks the system for the keyboard too (SetFocus on Windows),
    // even when Qt still counts the window as active.
    m_widget->activateWindow();
    m_widget->setFocus(Qt::ActiveWindowFocusReason);
}
