#pragma once

#include <QPointer>
#include <QWidget>

// Gives the keyboard back to the control that had it when a dialog shown in
// this scope closes. Windows may bring the owner back to the foreground
// without its keyboard focus (Wine does so after its file dialogs), and
// keys would then go nowhere until the window was clicked.
class FocusReturn
{
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

private:
    QPointer<QWidget> m_widget;
};
