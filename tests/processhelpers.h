#pragma once

#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

// Another process of the test's, ended or looked at as the system sees it.

inline bool processExists(qint64 id)
{
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid_t(id), 0) == 0;
#endif
}

// Ended at once, as a crash or the task manager would end it.
inline void killHard(qint64 id)
{
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(id));
    QVERIFY(process);
    TerminateProcess(process, 9);
    CloseHandle(process);
#else
    QCOMPARE(::kill(pid_t(id), SIGKILL), 0);
#endif
}
