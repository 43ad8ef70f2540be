#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT reach the event loop as endRequested(); the
// handler itself only writes the signal's number into a pipe. SIGXFSZ and
// SIGPIPE are ignored, so that a file-size limit or a closed pipe makes a
// write fail instead of ending the program. One object at a time.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

signals:
    void endRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
