/*
 * Checks how far word moves and double clicks go in long runs of text. Each row loads a
 * TextDocument, asks textnavigation for a boundary or a word, and compares the positions in UTF-16
 * units.
 */
#include "text/textnavigation.h"

#include <QTest>

class TestTextNavigation : public QObject
{
    Q_OBJECT

private slots:
    void longRunsEndAtTheReach_data();
    void longRunsEndAtTheReach();
};

// A word move or a double click looks 1024 units to either side of where it
// starts; in a longer run it stops there, on a whole character.
void TestTextNavigation::longRunsEndAtTheReach_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("action");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    // The text has 5002 units: the letters, a space at 5000 and b at 5001.
    const QString letters = QString(5000, u'a') + QStringLiteral(" b");
    QTest::newRow("letters forward")
        << letters << qsizetype(0) << "next" << qsizetype(1024) << qsizetype(1024);
    QTest::newRow("letters backward")
        << letters << qsizetype(5000) << "previous" << qsizetype(3976) << qsizetype(3976);
    // The run ends within reach, so the move passes the space and stops at b.
    QTest::newRow("letters near the end forward")
        << letters << qsizetype(4500) << "next" << qsizetype(5001) << qsizetype(5001);
    QTest::newRow("double click") << letters << qsizetype(2500) << "double" << qsizetype(1476)
                                  << qsizetype(3524);
    // The reach ends inside a surrogate pair, or between a kana and its mark.
    QTest::newRow("surrogate pair") << QStringLiteral("😀").repeated(1000) << qsizetype(0) << "next"
                                    << qsizetype(1024) << qsizetype(1024);
    // The full stop shifts the pairs to odd positions, so 1024 falls inside one; the stop moves on
    // to 1025.
    QTest::newRow("surrogate pair cut")
        << QStringLiteral("。") + QStringLiteral("😀").repeated(1000) << qsizetype(0) << "next"
        << qsizetype(1025) << qsizetype(1025);
    // 2001 less 1024 is 977, inside the pair at 976, so the stop moves back.
    QTest::newRow("surrogate pair cut backward")
        << QStringLiteral("😀").repeated(1000) + QStringLiteral("。") << qsizetype(2001)
        << "previous" << qsizetype(976) << qsizetype(976);
    // 1024 lies between か and its mark, so the mark is taken too.
    QTest::newRow("sound mark cut")
        << QStringLiteral("き") + QString::fromUtf16(u"か\u3099").repeated(1000) << qsizetype(0)
        << "next" << qsizetype(1025) << qsizetype(1025);
}

void TestTextNavigation::longRunsEndAtTheReach()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(QString, action);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    TextDocument document;
    document.setText(text);
    std::pair<qsizetype, qsizetype> found;
    if (action == "double") {
        found = textnavigation::wordAt(document, position);
    } else {
        // A move gives one position, stored twice to fit the columns a double click needs.
        const qsizetype stop = textnavigation::wordBoundary(document, position, action == "next");
        found = {stop, stop};
    }
    QCOMPARE(found.first, from);
    QCOMPARE(found.second, to);
}

QTEST_APPLESS_MAIN(TestTextNavigation)
#include "tst_textnavigation.moc"
