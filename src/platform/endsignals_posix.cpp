/*
 * Carries signals from the handler to the Qt event loop through a non-blocking pipe: the handler
 * writes one byte, the notifier wakes the loop, and readPipe emits endRequested.
 */
#include "platform/endsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int signalPipe[2] = {-1, -1};
constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onEndingSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = saved;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}
} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    setHandler(SIGXFSZ, SIG_IGN);
    setHandler(SIGPIPE, SIG_IGN);
    // Without a pipe the ending signals keep the handling they had.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    for (const int signal : endingSignals)
        setHandler(signal, onEndingSignal);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    // Handlers go before the pipe, so that none writes to a closed descriptor.
    for (const int signal : endingSignals)
        setHandler(signal, SIG_DFL);
    delete m_notifier;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void EndSignals::readPipe()
{
    unsigned char number = 0;
    // Several signals may be waiting; the read fails once the pipe is empty, which ends the loop
    // without blocking.
    while (read(signalPipe[0], &number, 1) == 1)
        emit endRequested(number);
}
