#include "platform/browser.h"

#include <QDesktopServices>
#include <QUrl>

bool openInBrowser(const QString &path)
{
    // A file address, never a command line: nothing of the page reaches a shell.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
