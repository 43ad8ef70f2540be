#include "app/form1.h"
#include "app/startup.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QSessionManager>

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
    Form1 window({messageBoxes, fileDialogs, clipboard, clock});
    QObject::connect(&window, &Form1::programEnds, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     &Form1::commitData);
    window.showMaximized();
    return application.exec();
}
