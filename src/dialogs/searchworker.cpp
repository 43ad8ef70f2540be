/*
 * Carries one job at a time to a long-lived thread and its result back, both as queued calls;
 * m_busy holds off a second job, and m_stop is the flag both threads share.
 */
#include "dialogs/searchworker.h"

SearchWorker::SearchWorker(QObject *parent) : QObject(parent), m_inThread(new QObject)
{
    m_thread.setObjectName(QStringLiteral("search"));
    // The search keeps no deep stack of its own: PCRE2's is on the heap.
    m_thread.setStackSize(1024 * 1024);
    m_inThread->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_inThread, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
}

SearchWorker::~SearchWorker()
{
    // wait() returns only when the running work does, so that is asked to end first.
    m_stop = true;
    m_thread.quit();
    m_thread.wait();
}

bool SearchWorker::start(Work work)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_stop = false;
    QMetaObject::invokeMethod(
        m_inThread,
        [this, work = std::move(work)] {
            std::function<void()> done = work(m_stop);
            QMetaObject::invokeMethod(
                this,
                [this, done = std::move(done)] {
                    // Cleared before done() runs, so that done() may itself start the next work.
                    m_busy = false;
                    done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void SearchWorker::stop()
{
    m_stop = true;
}
