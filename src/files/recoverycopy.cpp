/*
 * Runs the recovery copy's timing and its writer thread. A text change starts m_wait, whose
 * timeout takes a snapshot and passes it to submit() as a Job; runWriter() takes jobs off
 * m_pending and runJob() writes, removes or discards through the store. m_mutex guards m_pending,
 * m_busy and m_stopping, while the baseline, path and encoding stay with the calling thread and
 * reach the writer as copies inside the job.
 */
#include "files/recoverycopy.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <new>

int recoveryCopyWait(qint64 lastWriteMilliseconds)
{
    // A write of 100 ms gives 400 and so the shortest wait, 1000; one of 600 ms gives 2400. The
    // upper bound keeps the result within the int that QTimer takes.
    const qint64 wait = std::max<qint64>(RecoveryCopy::shortestWaitMilliseconds,
                                         RecoveryCopy::waitPerWrite * lastWriteMilliseconds);
    return int(std::min<qint64>(wait, std::numeric_limits<int>::max()));
}

RecoveryCopy::RecoveryCopy(const RecoveryStore &store, Snapshot snapshot, QObject *parent)
    : QObject(parent), m_store(store), m_snapshot(std::move(snapshot))
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &RecoveryCopy::writeSnapshot);
    // Started last, as the thread uses the other members at once.
    m_writer = std::thread([this] { runWriter(); });
}

RecoveryCopy::~RecoveryCopy()
{
    {
        const std::lock_guard lock(m_mutex);
        // Stopping drops no work: runWriter() returns only when m_pending is empty, and join()
        // waits for that before the members go.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void RecoveryCopy::start(const TextTree &baseline)
{
    m_baseline = baseline;
    m_started = true;
}

void RecoveryCopy::textChanged()
{
    if (!m_started || m_wait.isActive())
        return;
    m_wait.start(recoveryCopyWait(m_lastWriteMilliseconds));
}

void RecoveryCopy::settle(const TextTree &text, const QString &path,
                          fileencoding::Encoding encoding)
{
    m_baseline = text;
    setDocument(path, encoding);
    forget();
}

void RecoveryCopy::settleReplacing(const TextTree &replaced, const TextTree &text,
                                   const QString &path, fileencoding::Encoding encoding)
{
    if (m_started) {
        m_wait.stop();
        // Must come before the new baseline and path are set, as the replaced text belongs to the
        // old ones.
        submit({replaced, m_baseline, m_documentPath, m_encoding, true});
    }
    m_baseline = text;
    setDocument(path, encoding);
}

void RecoveryCopy::forget()
{
    if (!m_started)
        return;
    m_wait.stop();
    // Removal goes through the queue as well, so a write already running can't bring the copy back
    // afterwards.
    submit({std::nullopt, TextTree(), {}, m_encoding});
}

void RecoveryCopy::setDocument(const QString &path, fileencoding::Encoding encoding)
{
    m_documentPath = path;
    m_encoding = encoding;
}

void RecoveryCopy::writeNow()
{
    writeSnapshot();
    waitForWriter();
}

void RecoveryCopy::waitForWriter()
{
    std::unique_lock lock(m_mutex);
    // The queue alone is not enough: a job is taken off it before it runs, and m_busy covers that
    // time.
    m_wake.wait(lock, [this] { return m_pending.empty() && !m_busy; });
}

void RecoveryCopy::writeSnapshot()
{
    if (!m_started)
        return;
    m_wait.stop();
    try {
        submit({m_snapshot(), m_baseline, m_documentPath, m_encoding});
    } catch (const std::bad_alloc &) {
        // No room for a snapshot now; the next change tries again.
    }
}

void RecoveryCopy::submit(Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        // Only the latest state matters, but a replaced text is work kept
        // nowhere else: a newer job takes the place of a copy not yet begun,
        // never of a discard.
        if (!m_pending.empty() && !m_pending.back().discard)
            m_pending.back() = std::move(job);
        else
            m_pending.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void RecoveryCopy::runWriter()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
        if (m_pending.empty())
            return;
        const Job job = std::move(m_pending.front());
        m_pending.pop_front();
        m_busy = true;
        // Unlocked while the job runs, so that submit() never waits for the disk.
        lock.unlock();
        runJob(job);
        lock.lock();
        m_busy = false;
        m_wake.notify_all();
    }
}

void RecoveryCopy::runJob(const Job &job)
{
    if (!job.text) {
        m_store.remove();
        return;
    }
    // An exception leaving the thread's function would end the program.
    try {
        if (job.text->equals(job.baseline))
            m_store.remove();
        else {
            // Where the write fails, the copy discarded is the last one written.
            QElapsedTimer writing;
            writing.start();
            m_store.write(*job.text, job.documentPath, job.encoding);
            m_lastWriteMilliseconds = writing.elapsed();
            if (job.discard)
                m_store.discard();
        }
    } catch (const std::bad_alloc &) {
        // The copy on disk stays as it was; the next change tries again.
    }
}
