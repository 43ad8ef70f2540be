// Runs the real start-up check in its own process: prints the message a
// refused copy shows, or "running" and holds the lock until stdin closes.
// Given a file, a second copy hands it over and prints "handed over"; the
// running copy prints "received <path>" for each file handed to it, and
// answers each line "ping" on stdin with "pong" from its event loop, so that
// a test sees from outside whether the loop is held. With
// QUILLNEST_PROBE_PAGE set, the running copy then writes that text as the
// browser's page and prints "page <path>".
#include "app/startup.h"
#include "files/browsercopy.h"
#include "platform/handover.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace
{
class PrintingMessageBoxes : public MessageBoxes
{
public:
    int show(const QString &text, int style, const QString &title) override
    {
        std::printf("%s|%s|%d\n", text.toUtf8().constData(), title.toUtf8().constData(), style);
        std::fflush(stdout);
        return msgbox::Ok;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const SingleInstance instance(arguments.value(1));
    PrintingMessageBoxes messageBoxes;
    switch (meetRunningCopy(instance, arguments.value(2), messageBoxes)) {
    case SecondCopy::HandedOver:
        std::printf("handed over\n");
        std::fflush(stdout);
        return 0;
    case SecondCopy::Refused:
        return 3;
    case SecondCopy::None:
        break;
    }
    HandOverServer handOver(instance);
    handOver.setReceiver([](const QString &path) {
        std::printf("received %s\n", path.toUtf8().constData());
        std::fflush(stdout);
        return true;
    });
    std::printf(handOver.listening() ? "running\n" : "running, not listening\n");
    BrowserCopies pages(instance.key());
    if (qEnvironmentVariableIsSet("QUILLNEST_PROBE_PAGE")) {
        const BrowserCopies::Written page =
            pages.write(TextTree(qEnvironmentVariable("QUILLNEST_PROBE_PAGE")),
                        fileencoding::Encoding::Utf8, QString());
        std::printf("page %s\n", page.path.toUtf8().constData());
    }
    std::fflush(stdout);
    std::thread input([] {
        std::string line;
        while (std::getline(std::cin, line) && line == "ping") {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                std::printf("pong\n");
                std::fflush(stdout);
            });
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    input.join();
    return code;
}
