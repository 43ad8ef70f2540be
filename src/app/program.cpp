#include "app/program.h"

#include "app/form1.h"
#include "platform/endsignals.h"

#include <QApplication>
#include <QTimer>

int runProgram(QApplication &application, const Form1Services &services,
               const std::function<void(Form1 &)> &ready)
{
    const EndSignals endSignals;
    Form1 window(services);
    QObject::connect(&window, &Form1::programEnds, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     &Form1::commitData);
    QObject::connect(&endSignals, &EndSignals::endRequested, &window, &Form1::endWithoutQuestions);
    window.showMaximized();
    QTimer::singleShot(0, &window, [&window, &ready] {
        window.offerRecovery();
        if (ready)
            ready(window);
    });
    return application.exec();
}
