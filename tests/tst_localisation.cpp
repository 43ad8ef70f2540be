/*
 * Checks that formatLongTime leaves the time zone out of a locale's long time, and that
 * prepareApplication sets the Japanese texts for Qt's own buttons and the program's font.
 */
#include "app/startup.h"
#include "platform/clock.h"

#include <QApplication>
#include <QTest>

class TestLocalisation : public QObject
{
    Q_OBJECT

private slots:
    void longTimeHasNoZoneAndNoDate_data();
    void longTimeHasNoZoneAndNoDate();
    void qtsOwnTextsAreJapanese();
};

void TestLocalisation::longTimeHasNoZoneAndNoDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ja_JP") << "ja_JP" << QStringLiteral("9時05分07秒");
    QTest::newRow("en_US") << "en_US" << QStringLiteral("9:05:07 AM");
    QTest::newRow("de_DE") << "de_DE" << QStringLiteral("09:05:07");
    QTest::newRow("C") << "C" << QStringLiteral("09:05:07");
}

void TestLocalisation::longTimeHasNoZoneAndNoDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    const QLocale l(locale);
    // Without a zone field in the locale's format, the comparison below would pass with nothing
    // dropped.
    QVERIFY2(l.timeFormat(QLocale::LongFormat).contains(u't'), "the zone field is there to drop");
    // One-digit parts show the padding: the hour stays 9 in en_US and becomes 09 in de_DE.
    QCOMPARE(formatLongTime(QTime(9, 5, 7), l), expected);
}

void TestLocalisation::qtsOwnTextsAreJapanese()
{
    prepareApplication(*qApp);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    QCOMPARE(QApplication::font().families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
}

QTEST_MAIN(TestLocalisation)
#include "tst_localisation.moc"
