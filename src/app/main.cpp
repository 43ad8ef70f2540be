/*
 * Allows one running copy per session key: a later start hands its file to the first copy or shows
 * why it cannot, and exits with 0. Otherwise it builds the services and lets runProgram() run the
 * window.
 */
#include "app/form1.h"
#include "app/program.h"
#include "app/startup.h"
#include "files/recoverystore.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/filedialog.h"
#include "platform/handover.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quillnest.Quillnest"));
    prepareApplication(application);

    // Made before the check for a running copy, which may have to show a box.
    QtMessageBoxes messageBoxes;
    const SingleInstance instance;
    // Qt has taken its own options out of argv by now.
    const QString file = fileArgument(commandLine(argc, argv));
    if (meetRunningCopy(instance, file, messageBoxes) != SecondCopy::None)
        return 0;
    // Listening before the window is built: a copy started meanwhile waits less.
    HandOverServer handOver(instance);

    QtFileDialogs fileDialogs;
    QtClipboard clipboard;
    const Clock clock;
    // The services hold references to these locals, which is sound because runProgram() returns
    // before main() leaves their scope.
    return runProgram(application,
                      {messageBoxes, fileDialogs, clipboard, clock, RecoveryStore::defaultFolder(),
                       instance.key(),
                       [&instance](const QString &key) { return instance.ownerRuns(key); }},
                      file, handOver);
}
