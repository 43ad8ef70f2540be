#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

// Timing and memory readings that every benchmark program prints.

inline double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

inline double milliseconds(const std::function<void()> &work)
{
    return seconds(work) * 1e3;
}

// The process's peak resident size so far.
inline double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// One figure as "key value", for a parent process to read.
inline void report(const char *key, double value)
{
    std::printf("%s %.6f\n", key, value);
}

inline double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs this program again with "--child" and `arguments`, so that each figure
// has a process, and its peak memory, of its own; reads back what it reported.
inline QMap<QString, double> runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + arguments);
    child.waitForFinished(-1);
    QMap<QString, double> figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        std::printf("%s: ended with %d\n", qPrintable(arguments.join(' ')), child.exitCode());
    return figures;
}

// `piece` again and again until the text holds at least `characters`.
inline QString repeatedUpTo(const QString &piece, qsizetype characters)
{
    QString text;
    text.reserve(characters + piece.size());
    while (text.size() < characters)
        text += piece;
    return text;
}
