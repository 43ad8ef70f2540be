// Runs the real start-up check in its own process: prints the message a
// refused copy shows, or "running" and holds the lock until stdin closes.
#include "app/startup.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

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
    const SingleInstance instance(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    PrintingMessageBoxes messageBoxes;
    if (refuseSecondCopy(instance, messageBoxes))
        return 3;
    std::printf("running\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
