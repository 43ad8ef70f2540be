#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The locale's long time format with no time-zone field.
QString longTimeFormat(const QLocale &locale);

// `time` as the locale writes its long time: hours, minutes, seconds, no zone.
QString formatLongTime(const QTime &time, const QLocale &locale = QLocale::system());

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QTime now() const { return QTime::currentTime(); }
};
