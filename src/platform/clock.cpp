#include "platform/clock.h"

#include <QRegularExpression>

QString longTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drop the zone field ("t", "tt", …) with the blanks around it.
    static const QRegularExpression zone(QStringLiteral("\\s*(?<!')\\bt+\\b(?!')\\s*"));
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}

QString formatLongTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, longTimeFormat(locale));
}
