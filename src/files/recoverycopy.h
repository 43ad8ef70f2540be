#pragma once

#include "files/recoverystore.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// How long the copy waits after the first change it does not hold: a second,
// or four times as long as the last write took, so that writing takes at most
// a quarter of the time. Later changes do not restart the wait, so the copy is
// never more than the wait and one write behind the typing: within two seconds
// while a write takes up to 0.4 s, five writes past that.
int recoveryCopyWait(qint64 lastWriteMilliseconds);

// After the `failures`-th write in a row that failed (1 for the first), how
// long until the next try: a second, doubling up to a minute.
int recoveryRetryWait(int failures);

// What the user is told, once, when the copy cannot be kept: that unsaved
// text is not being kept, why, and where it would be.
QString recoveryFailureNotice(FileFailure failure, const QString &reason, const QString &folder);

// Keeps a recovery copy of the editor's text while it differs from what was
// last opened, saved or started, recoveryCopyWait() after a change. The UI
// thread only takes a version of the text, which costs nothing; writing it
// runs on a thread of its own, one write at a time, the newest version first;
// a replaced text bound for the discarded copies is never dropped. A write
// that fails is tried again at a growing interval, without waiting for a key.
class RecoveryCopy : public QObject
{
    Q_OBJECT

public:
    // The text as it is now, taken on the UI thread and read on the writer's.
    using Snapshot = std::function<TextTree()>;

    static constexpr int shortestWaitMilliseconds = 1000;
    static constexpr int waitPerWrite = 4;
    static constexpr int firstRetryMilliseconds = 1000;
    static constexpr int longestRetryMilliseconds = 60000;

    RecoveryCopy(const RecoveryStore &store, Snapshot snapshot, QObject *parent = nullptr);
    // Finishes what was asked of the writer first.
    ~RecoveryCopy() override;

    const RecoveryStore &store() const { return m_store; }

    // Nothing is written or removed before this, so that a copy left by the
    // last run stays until the user has answered for it.
    void start(const TextTree &baseline);

    void textChanged();
    // The text is again the same as `text`, which is on disk at `path` in
    // `encoding` or was started afresh (empty path): the copy goes.
    void settle(const TextTree &text, const QString &path, fileencoding::Encoding encoding);
    // As settle(), where `text` took the place of `replaced`, work not on
    // disk: its copy goes to the store's discarded copies, never away.
    void settleReplacing(const TextTree &replaced, const TextTree &text, const QString &path,
                         fileencoding::Encoding encoding);
    // The user let the text go: the copy goes, and changes after this are
    // kept again.
    void forget();
    void setDocument(const QString &path, fileencoding::Encoding encoding);

    // Writes the copy now and returns once it is on disk.
    void writeNow();
    // Returns once the writer has done all it was asked, but for the
    // replaced texts that could not be written and wait for another try.
    void waitForWriter();

signals:
    // Unsaved text is not being kept: sent once, until a copy is kept again.
    void keepingFailed(FileFailure failure, const QString &reason);

private:
    struct Job {
        std::optional<TextTree> text; // none: remove the copy
        TextTree baseline;
        QString documentPath;
        fileencoding::Encoding encoding;
        bool discard = false; // the copy written goes to the discarded copies
        bool retried = false; // a discard tried before, once the copy went
    };

    void writeSnapshot();
    void submit(Job job);
    void runWriter();
    RecoveryStore::Written runJob(const Job &job);
    // On the UI thread, after each job.
    void jobDone(bool discard, FileFailure failure, const QString &reason);
    void retry();

    RecoveryStore m_store;
    Snapshot m_snapshot;
    TextTree m_baseline;
    QString m_documentPath;
    fileencoding::Encoding m_encoding = fileencoding::Encoding::Cp932;
    bool m_started = false;
    QTimer m_wait;
    // Set by the writer, read by the UI thread.
    std::atomic<qint64> m_lastWriteMilliseconds{0};
    // After a failure: the next try, and what failed.
    QTimer m_retry;
    int m_failuresInARow = 0;
    bool m_copyBehind = false;
    bool m_told = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Discards in the order asked, then at most one newest state.
    std::deque<Job> m_pending;
    // Discards that failed, waiting for the next try, and how many of them
    // are held or being tried again.
    std::deque<Job> m_heldDiscards;
    int m_discardsWaiting = 0;
    // The writer's alone: what the session's copy on disk holds, if known.
    std::optional<Job> m_onDisk;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_writer;
};
