#include "platform/focusreturn.h"

#include <QApplication>

FocusReturn::FocusReturn() : m_widget(QApplication::focusWidget()) {}

FocusReturn::~FocusReturn()
{
    if (!m_widget || !m_widget->isVisible())
        return;
    // Activating asks the system for the keyboard too (SetFocus on Windows),
    // even when Qt still counts the window as active.
    m_widget->activateWindow();
    m_widget->setFocus(Qt::ActiveWindowFocusReason);
}
