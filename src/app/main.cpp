#include "app/form1.h"
#include "app/program.h"
#include "app/startup.h"
#include "files/recoverystore.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quillnest.Quillnest"));
    prepareApplication(application);

    QtMessageBoxes messageBoxes;
    const SingleInstance instance;
    if (refuseSecondCopy(instance, messageBoxes))
        return 0;

    QtFileDialogs fileDialogs;
    QtClipboard clipboard;
    const Clock clock;
    return runProgram(application,
                      {messageBoxes, fileDialogs, clipboard, clock, RecoveryStore::defaultFolder(),
                       instance.key(),
                       [&instance](const QString &key) { return instance.ownerRuns(key); }});
}
