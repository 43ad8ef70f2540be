#include "platform/dialogkeys.h"

#include "platform/formparts.h"

#include <QKeyEvent>

bool handleWindowsDialogKey(QKeyEvent *event)
{
    const bool escape =
        event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier);
    if (!escape && !formparts::isEnterKey(event))
        return false;
    event->accept();
    return true;
}
