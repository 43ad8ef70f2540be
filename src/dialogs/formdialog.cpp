/*
 * Sends both closing by the program and closing from the title bar through unload(), whose flag
 * lets the signal and deletion happen only once.
 */
#include "dialogs/formdialog.h"

#include "platform/dialogkeys.h"

#include <QCloseEvent>
#include <QKeyEvent>

void FormDialog::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    hide();
    emit unloaded();
    deleteLater();
}

void FormDialog::keyPressEvent(QKeyEvent *event)
{
    if (handleWindowsDialogKey(event))
        return;
    QDialog::keyPressEvent(event);
}

void FormDialog::closeEvent(QCloseEvent *event)
{
    event->accept();
    unload();
}
