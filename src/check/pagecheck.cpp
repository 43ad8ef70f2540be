/*
 * Runs one checker process at a time: start() readies the input and the process, feed() writes the
 * text as the pipe drains, readOutput() turns whole lines of output into signals, and
 * processEnded() picks the outcome. A check is running while m_process is set, and the handlers
 * return at once when it is null. stop() and the timer only set a flag and kill the process; the
 * flag later tells processEnded() why it died. A check that is not replaced by another start()
 * closes through end(), which emits finished().
 */
#include "check/pagecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace
{
// Units a piece of input, and how much may wait in the pipe's buffer.
constexpr qsizetype pieceUnits = 256 * 1024;
constexpr qint64 queuedBytes = 1024 * 1024;
constexpr int outOfMemoryStatus = 3;
} // namespace

PageCheck::PageCheck(QString program, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        m_timedOut = true;
        m_process->kill();
    });
}

PageCheck::~PageCheck()
{
    if (m_process) {
        // Disconnected first, so that the kill cannot call back into an object being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString PageCheck::installedProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    return folder + QStringLiteral("/quillnest-check.exe");
#else
    const QString packaged = folder + QStringLiteral("/../libexec/quillnest/quillnest-check");
    if (QFileInfo::exists(packaged))
        return QDir::cleanPath(packaged);
    return folder + QStringLiteral("/quillnest-check");
#endif
}

// A million units give 536,870,912 + 48,000,000 = 584,870,912 bytes.
qint64 PageCheck::defaultMemoryLimit(qsizetype units)
{
    // Tidy took 150 MB for a 10 MB page: 512 MiB and 48 bytes a unit leave
    // room for pages of far more elements a byte.
    return 512ll * 1024 * 1024 + 48ll * units;
}

int PageCheck::defaultTimeLimit(qsizetype units)
{
    // Tidy checks about 10 MB a second; a minute and 20 s a million units
    // end only a hang.
    const qint64 milliseconds = 60'000 + units / 50;
    // Capped at an hour while still 64 bits wide, so the cast to int cannot overflow. 1,000,000
    // units give 80,000 ms; the cap is reached at 177,000,000 units.
    return int(std::min<qint64>(milliseconds, 3'600'000));
}

void PageCheck::start(const TextTree &text)
{
    if (m_process) {
        // Left to end on its own, without a wait here.
        m_process->disconnect(this);
        // The old process deletes itself once it has ended. Its check emits no finished(), as its
        // connections to this object are gone.
        connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process->kill();
        m_process = nullptr;
    }
    m_input = std::make_unique<CheckInput>(text);
    m_columns = std::make_unique<TidyColumns>(text);
    m_pending.clear();
    m_done = m_outOfMemory = m_stopping = m_timedOut = false;

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::started, this, &PageCheck::feed);
    connect(m_process, &QProcess::bytesWritten, this, &PageCheck::feed);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PageCheck::readOutput);
    connect(m_process, &QProcess::finished, this, &PageCheck::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(Outcome::NotStarted);
    });
    const qint64 memory = m_memoryLimit ? m_memoryLimit : defaultMemoryLimit(text.length());
    // Runs before the process is started, so that end() can stop it should start() report a
    // failure before it returns.
    m_timer->start(m_timeLimit ? m_timeLimit : defaultTimeLimit(text.length()));
    m_process->start(m_program, {QStringLiteral("--memory-limit"), QString::number(memory)});
}

void PageCheck::stop()
{
    if (!m_process)
        return;
    m_stopping = true;
    m_process->kill();
}

void PageCheck::feed()
{
    if (!m_process || m_process->state() != QProcess::Running)
        return;
    // The limit is tested before each write, so the queue may pass it by up to one piece.
    while (m_process->bytesToWrite() < queuedBytes && !m_input->atEnd())
        m_process->write(m_input->next(pieceUnits));
    // Closing the channel tells the process that its input is complete; it must wait until the
    // last queued bytes are written.
    if (m_input->atEnd() && m_process->bytesToWrite() == 0)
        m_process->closeWriteChannel();
}

void PageCheck::readOutput()
{
    if (!m_process)
        return;
    m_pending += m_process->readAllStandardOutput();
    std::vector<CheckMessage> messages;
    qsizetype from = 0;
    for (qsizetype to; (to = m_pending.indexOf('\n', from)) >= 0; from = to + 1) {
        // The line is wrapped without a copy, so m_pending must not change until it has been
        // parsed.
        const std::optional<CheckRecord> record =
            parseCheckRecord(QByteArray::fromRawData(m_pending.constData() + from, to - from));
        if (!record)
            continue;
        switch (record->kind) {
        case CheckRecord::Kind::Progress:
            emit progressed(m_input->unitsAt(record->bytes), m_columns->text().length());
            break;
        case CheckRecord::Kind::Message:
            messages.push_back(record->message);
            messages.back().position =
                m_columns->position(record->message.line, record->message.column);
            break;
        case CheckRecord::Kind::OutOfMemory:
            m_outOfMemory = true;
            break;
        case CheckRecord::Kind::Done:
            m_done = true;
            break;
        }
    }
    // Keeps the start of an unfinished line for the next read: with "ab\ncd" pending, from is 3
    // and "cd" stays.
    m_pending.remove(0, from);
    if (!messages.empty())
        emit messagesArrived(messages);
}

void PageCheck::processEnded(int exitCode, QProcess::ExitStatus status)
{
    // Output can still be unread when the process ends, the Done record among it.
    readOutput();
    // The flags come before the exit status because a killed process looks like a crashed one. An
    // exit code of 0 counts as Checked only together with a Done record.
    if (m_stopping)
        end(Outcome::Stopped);
    else if (m_timedOut)
        end(Outcome::TimedOut);
    else if (m_outOfMemory || (status == QProcess::NormalExit && exitCode == outOfMemoryStatus))
        end(Outcome::OutOfMemory);
    else if (status == QProcess::NormalExit && exitCode == 0 && m_done)
        end(Outcome::Checked);
    else
        end(Outcome::Failed);
}

void PageCheck::end(Outcome outcome)
{
    if (!m_process)
        return;
    m_timer->stop();
    m_process->disconnect(this);
    m_process->deleteLater();
    // Cleared before finished() goes out, so that a slot may call start() again. The object itself
    // is deleted later, since end() runs inside its signals.
    m_process = nullptr;
    m_input.reset();
    emit finished(outcome);
}
