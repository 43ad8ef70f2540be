#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

// A thread of its own for long searches, started once so that no search
// needs room for a new one: it runs one piece of work at a time and hands
// what that made back to the thread that owns this object.
class SearchWorker : public QObject
{
    Q_OBJECT

public:
    // Runs on the worker's thread, looking at `stop` often; the function it
    // returns runs on this object's thread once it is done.
    using Work = std::function<std::function<void()>(const std::atomic_bool &stop)>;

    explicit SearchWorker(QObject *parent = nullptr);
    ~SearchWorker() override;

    // False while a piece of work runs: then nothing else is started.
    bool start(Work work);
    // Asks the work that runs to end soon.
    void stop();
    bool isBusy() const { return m_busy; }

private:
    QThread m_thread;
    QObject *m_inThread = nullptr;
    std::atomic_bool m_stop = false;
    bool m_busy = false;
};
