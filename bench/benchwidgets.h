#pragma once

#include "benchtools.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <string>

// What the benchmarks of widgets share: keys, painting, and the processor
// time of work the event loop does in the background.

inline double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline void send(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QApplication::sendEvent(widget, &up);
}

// What the widget was asked to repaint, painted now, without the event
// loop: work the loop does in the background between keys does not count.
inline void paintWhatChanged()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Runs the event loop until it has had nothing to do for `quiet` ms or
// `longest` ms have passed; returns the processor seconds it took. The loop
// sleeps between events, so that waiting costs nothing.
inline double runUntilQuiet(qint64 quiet, qint64 longest)
{
    QTimer tick;
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    const double start = cpuSeconds();
    for (qint64 busyAt = 0; clock.elapsed() - busyAt < quiet && clock.elapsed() < longest;) {
        const double before = cpuSeconds();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (cpuSeconds() - before > 0.0005)
            busyAt = clock.elapsed();
    }
    return cpuSeconds() - start;
}

struct Figures {
    std::vector<double> each;
    void add(double value) { each.push_back(value); }
    void report(const std::string &name) const
    {
        ::report(name.c_str(), median(each));
        ::report((name + "_worst").c_str(), *std::max_element(each.begin(), each.end()));
    }
};
