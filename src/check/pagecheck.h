#pragma once

#include "check/checkrecords.h"
#include "check/checktext.h"

#include <QObject>
#include <QProcess>
#include <memory>
#include <vector>

class QTimer;

// One check of a version of the text at a time, by quillnest-check in a
// process of its own: whatever tidy does with the page, a crash, a hang or a
// runaway allocation, ends that process and not the editor. The text goes to
// it a piece at a time as its input drains, and its reports come back as they
// are made, so that nothing here holds the event loop.
class PageCheck : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Checked, Stopped, Failed, OutOfMemory, TimedOut, NotStarted };
    Q_ENUM(Outcome)

    explicit PageCheck(QString program = installedProgram(), QObject *parent = nullptr);
    ~PageCheck() override;

    // quillnest-check beside the program, or where the package puts it.
    static QString installedProgram();
    // What a text of `units` units may take: far more than tidy needs for
    // any page, far less than the machine has.
    static qint64 defaultMemoryLimit(qsizetype units);
    static int defaultTimeLimit(qsizetype units); // milliseconds

    // 0: the default for the text's length.
    void setMemoryLimit(qint64 bytes) { m_memoryLimit = bytes; }
    void setTimeLimit(int milliseconds) { m_timeLimit = milliseconds; }

    // Starts checking `text`, stopping a check that still runs.
    void start(const TextTree &text);
    // Ends the process; finished(Stopped) follows.
    void stop();
    bool isRunning() const { return m_process != nullptr; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString program() const { return m_program; }

signals:
    // Tidy has read the text up to `unitsRead` of its `units`.
    void progressed(qsizetype unitsRead, qsizetype units);
    // Reports in the order tidy made them, each with its position in the
    // text that start() was given.
    void messagesArrived(const std::vector<CheckMessage> &messages);
    void finished(PageCheck::Outcome outcome);

private:
    void feed();
    void readOutput();
    void processEnded(int exitCode, QProcess::ExitStatus status);
    void end(Outcome outcome);

    QString m_program;
    qint64 m_memoryLimit = 0;
    int m_timeLimit = 0;
    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    std::unique_ptr<CheckInput> m_input;
    std::unique_ptr<TidyColumns> m_columns;
    QByteArray m_pending; // output short of a whole line
    bool m_done = false;
    bool m_outOfMemory = false;
    bool m_stopping = false;
    bool m_timedOut = false;
};
