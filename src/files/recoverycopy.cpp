/*
 * Keeps unsaved text on disk by passing jobs from the UI thread to one writer thread. Changes
 * start m_wait, whose timeout takes a snapshot and submits it; runWriter() takes jobs off
 * m_pending, runs them without the lock and posts the result back to jobDone(). Failures start
 * m_retry, which puts failed discards back in the queue and takes a fresh snapshot if the copy is
 * behind. m_mutex guards the queues, m_discardsWaiting, m_busy and m_stopping, while m_onDisk is
 * used on the writer thread alone. Until start() is called, no job is submitted.
 */
#include "files/recoverycopy.h"

#include "files/documentio.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <new>

int recoveryCopyWait(qint64 lastWriteMilliseconds)
{
    // After a write of 400 ms the wait is 1600 ms; after one of 100 ms the product is 400, so the
    // minimum of 1000 applies. The cap below keeps the result within the int a timer takes.
    const qint64 wait = std::max<qint64>(RecoveryCopy::shortestWaitMilliseconds,
                                         RecoveryCopy::waitPerWrite * lastWriteMilliseconds);
    return int(std::min<qint64>(wait, std::numeric_limits<int>::max()));
}

int recoveryRetryWait(int failures)
{
    int wait = RecoveryCopy::firstRetryMilliseconds;
    // Gives 1000, 2000, 4000 and so on; the seventh failure reaches 64000, which is cut to 60000.
    // Stopping at the limit also keeps a long run of failures from overflowing the int.
    for (int i = 1; i < failures && wait < RecoveryCopy::longestRetryMilliseconds; ++i)
        wait *= 2;
    return std::min(wait, RecoveryCopy::longestRetryMilliseconds);
}

QString recoveryFailureNotice(FileFailure failure, const QString &reason, const QString &folder)
{
    QString why = reason;
    switch (failure) {
    case FileFailure::DiskFull:
        why = QStringLiteral("ディスクに空きがありません。");
        break;
    case FileFailure::NoPermission:
        why = QStringLiteral("フォルダーに書き込む権限がありません。");
        break;
    case FileFailure::FolderMissing:
        why = QStringLiteral("フォルダーがなく、作ることもできません。");
        break;
    case FileFailure::None:
    case FileFailure::NoMemory:
    case FileFailure::Other:
        break;
    }
    // Both values go into one arg() call, so a "%2" inside the reason is not taken for a
    // placeholder.
    return QStringLiteral("保存していない文書を、異常終了に備えてコピーしておくことができません。"
                          "このまま異常終了すると、保存していない変更は失われます。\n"
                          "理由: %1\n場所: %2\n"
                          "書き込めるようになれば、コピーは自動的に再開します。")
        .arg(why, QDir::toNativeSeparators(folder));
}

RecoveryCopy::RecoveryCopy(const RecoveryStore &store, Snapshot snapshot, QObject *parent)
    : QObject(parent), m_store(store), m_snapshot(std::move(snapshot))
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &RecoveryCopy::writeSnapshot);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RecoveryCopy::retry);
    // Started last, because the thread uses the other members at once.
    m_writer = std::thread([this] { runWriter(); });
}

RecoveryCopy::~RecoveryCopy()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so the writer cannot miss it between testing its condition and going
        // to sleep. The writer leaves only when m_pending is empty, so join() waits for queued
        // jobs.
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
    // While the copy cannot be written, the next try takes the change.
    if (!m_started || m_wait.isActive() || (m_copyBehind && m_retry.isActive()))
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
        // Submitted before the members change: the job needs the baseline, path and encoding that
        // belonged to the replaced text.
        submit({replaced, m_baseline, m_documentPath, m_encoding, true});
    }
    m_baseline = text;
    setDocument(path, encoding);
}

void RecoveryCopy::forget()
{
    if (!m_started)
        return;
    // Otherwise a wait already running would write a copy again after the removal.
    m_wait.stop();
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
    // Both conditions are needed: a job being written has left the queue, and m_busy is set under
    // the same lock that removed it.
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
        Job job = std::move(m_pending.front());
        m_pending.pop_front();
        m_busy = true;
        // Released while writing, so the UI thread can go on submitting jobs during a slow write.
        lock.unlock();
        const RecoveryStore::Written written = runJob(job);
        const bool discard = job.discard;
        lock.lock();
        const bool failed = written.failure != FileFailure::None;
        if (discard && (failed || job.retried)) {
            // A replaced text is kept nowhere else: it waits for another try.
            const bool waited = job.retried;
            bool waits = false;
            if (failed) {
                job.retried = true;
                try {
                    m_heldDiscards.push_back(std::move(job));
                    waits = true;
                } catch (const std::bad_alloc &) {
                    // No room even to hold it: the undo history keeps it.
                }
            }
            // Counts discards not yet written: a first failure adds 1, a failed retry changes
            // nothing, and a retry that succeeds, or can no longer be held, subtracts 1.
            m_discardsWaiting += int(waits) - int(waited);
        }
        try {
            QMetaObject::invokeMethod(
                this,
                [this, discard, written] { jobDone(discard, written.failure, written.reason); },
                Qt::QueuedConnection);
        } catch (const std::bad_alloc &) {
            // Not told: the next change or try writes the copy again.
        }
        m_busy = false;
        m_wake.notify_all();
    }
}

namespace
{
bool holdsTheSame(const std::optional<TextTree> &a, const QString &pathA,
                  fileencoding::Encoding encodingA, const std::optional<TextTree> &b,
                  const QString &pathB, fileencoding::Encoding encodingB)
{
    return a && b && pathA == pathB && encodingA == encodingB && a->equals(*b);
}
} // namespace

RecoveryStore::Written RecoveryCopy::runJob(const Job &job)
{
    try {
        if (!job.text || job.text->equals(job.baseline)) {
            // By the time of a retry the copy on disk may be of newer text, so a retried discard
            // must not remove it.
            if (!job.retried) {
                m_store.remove();
                m_onDisk.reset();
            }
            return {};
        }
        if (job.discard) {
            const bool copyHoldsIt =
                m_onDisk && holdsTheSame(m_onDisk->text, m_onDisk->documentPath, m_onDisk->encoding,
                                         job.text, job.documentPath, job.encoding);
            // When the copy already holds this exact text, the store is asked to discard that copy
            // instead of writing the text again. An empty result counts as failure and leads to
            // the write below.
            if (copyHoldsIt && !job.retried && !m_store.discard().isEmpty()) {
                m_onDisk.reset();
                return {};
            }
            const RecoveryStore::Written written =
                m_store.writeDiscarded(*job.text, job.documentPath, job.encoding);
            // The copy on disk was of the text replaced, or of an older
            // state of it, which must not stand for it.
            if (!job.retried && (!copyHoldsIt || written.failure == FileFailure::None)) {
                m_store.remove();
                m_onDisk.reset();
            }
            return written;
        }
        QElapsedTimer writing;
        writing.start();
        const RecoveryStore::Written written =
            m_store.write(*job.text, job.documentPath, job.encoding);
        if (written.failure == FileFailure::None) {
            m_lastWriteMilliseconds = writing.elapsed();
            m_onDisk = job;
        }
        return written;
    } catch (const std::bad_alloc &) {
        // The copy on disk stays as it was; the next try may have the room.
        return {FileFailure::NoMemory, documentio::outOfMemory};
    }
}

void RecoveryCopy::jobDone(bool discard, FileFailure failure, const QString &reason)
{
    const bool failed = failure != FileFailure::None;
    // The outcome of a discard says nothing about the current text's copy.
    if (!discard)
        m_copyBehind = failed;
    if (!failed) {
        const std::lock_guard lock(m_mutex);
        // One success is not enough to end the retries while the copy or a discard is still
        // unwritten.
        if (!m_copyBehind && m_discardsWaiting == 0) {
            // Kept again: the next failure is told of anew.
            m_retry.stop();
            m_failuresInARow = 0;
            m_told = false;
        }
        return;
    }
    if (!m_retry.isActive())
        m_retry.start(recoveryRetryWait(++m_failuresInARow));
    // Memory that ran short is told of by the edit that needed it.
    if (!m_told && failure != FileFailure::NoMemory) {
        m_told = true;
        emit keepingFailed(failure, reason);
    }
}

void RecoveryCopy::retry()
{
    {
        const std::lock_guard lock(m_mutex);
        try {
            while (!m_heldDiscards.empty()) {
                // Taken from the back and put at the front, so held discards X, Y are queued as X,
                // Y ahead of newer jobs. Each is copied before it is popped, so running out of
                // memory loses none.
                m_pending.push_front(m_heldDiscards.back());
                m_heldDiscards.pop_back();
            }
        } catch (const std::bad_alloc &) {
            // What is left waits for the next try.
        }
    }
    m_wake.notify_all();
    if (m_copyBehind)
        writeSnapshot();
}
