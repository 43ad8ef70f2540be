/*
 * Recognises Enter and Esc with the keypad flag masked out, so keypad Enter counts while
 * Ctrl+Enter and Shift+Esc are left unhandled.
 */
#include "platform/dialogkeys.h"

#include <QKeyEvent>

bool isEnterKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           !(event->modifiers() & ~Qt::KeypadModifier);
}

bool handleWindowsDialogKey(QKeyEvent *event)
{
    const bool escape =
        event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier);
    if (!escape && !isEnterKey(event))
        return false;
    event->accept();
    return true;
}
