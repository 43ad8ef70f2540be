#include "app/program.h"

#include "app/form1.h"
#include "files/browsercopy.h"
#include "platform/endsignals.h"
#include "platform/handover.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int runProgram(QApplication &application, const Form1Services &services, const QString &file,
               HandOverServer &handOver, const std::function<void(Form1 &)> &ready)
{
    const EndSignals endSignals;
    // The pages that killed runs left for their browser may hold unsaved text.
    browsercopy::removeLeftFolders(QDir::tempPath(), services.recoveryKey, services.ownerRuns);
    Form1 window(services);
    QObject::connect(&window, &Form1::programEnds, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     &Form1::commitData);
    QObject::connect(&endSignals, &EndSignals::endRequested, &window, &Form1::endWithoutQuestions);
    // From now on: a file handed over while the recovery offer or any box is
    // up waits for it.
    handOver.setReceiver([&window](const QString &path) { return window.openGivenFile(path); });
    window.showMaximized();
    QTimer::singleShot(0, &window, [&window, &ready, file] {
        // After the offer, so that a restored text stays one undo away.
        window.offerRecovery(file);
        if (ready)
            ready(window);
    });
    const int code = application.exec();
    handOver.setReceiver({});
    return code;
}
