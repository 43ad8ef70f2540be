#include "platform/dialogkeys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

bool handleWindowsDialogKey(QDialog *dialog, QKeyEvent *event)
{
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QPushButton *>(dialog->focusWidget()))
            button->click();
        event->accept();
        return true;
    default:
        return false;
    }
}
