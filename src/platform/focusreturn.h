#pragma once

#include <QPointer>
#include <QWidget>

// Gives the keyboard back to the control that had it when a dialog shown in
// this scope closes. It does not come back by itself: Qt's offscreen platform
// leaves no window active after a dialog without a parent, and Wine was seen
// to leave the keyboard nowhere after its file dialogs, so keys went nowhere
// until the window was clicked. With no control focused, as at start-up, it
// is the program's main window that gets the keyboard.
class FocusReturn
{
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

    // The window that had the keyboard, as the owner of a dialog that has no
    // parent of its own, or null.
    QWidget *window() const { return m_widget ? m_widget->window() : nullptr; }

private:
    QPointer<QWidget> m_widget;
};
