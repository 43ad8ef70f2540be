/*
 * Checks filterTypedCharacter() against a table: each row gives a character code and the two
 * settings, then the code and the brFirst flag expected back. filter_data() fills the table and Qt
 * Test calls filter() once for each row. The swap of comma and full stop with the angle brackets
 * hangs on OP, and brFirst on ENTOP.
 */
#include "app/typingfilter.h"
#include "platform/form1fields.h"

#include <QTest>

class TestTypingFilter : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
};

void TestTypingFilter::filter_data()
{
    // Values in a row follow the order of these columns, and filter() fetches them by these names.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("ENTOP");
    QTest::addColumn<int>("OP");
    QTest::addColumn<int>("becomes");
    QTest::addColumn<bool>("brFirst");

    QTest::newRow("< to ,") << 60 << 0 << int(True) << 44 << false;
    QTest::newRow(", to <") << 44 << 0 << int(True) << 60 << false;
    QTest::newRow("> to .") << 62 << 0 << int(True) << 46 << false;
    QTest::newRow(". to >") << 46 << 0 << int(True) << 62 << false;
    QTest::newRow("letter unchanged") << int('a') << 0 << int(True) << int('a') << false;
    // Full-width and ideographic forms stay as they are even with OP on.
    QTest::newRow("full-width comma unchanged") << 0xFF0C << 0 << int(True) << 0xFF0C << false;
    QTest::newRow("full-width less-than unchanged") << 0xFF1C << 0 << int(True) << 0xFF1C << false;
    QTest::newRow("ideographic full stop unchanged") << 0x3002 << 0 << int(True) << 0x3002 << false;
    QTest::newRow("OP off: <") << 60 << 0 << int(False) << 60 << false;
    QTest::newRow("OP off: ,") << 44 << 0 << int(False) << 44 << false;
    QTest::newRow("OP off: >") << 62 << 0 << int(False) << 62 << false;
    QTest::newRow("OP off: .") << 46 << 0 << int(False) << 46 << false;
    // Being nonzero is not enough: OP must equal True for 44 to become 60.
    QTest::newRow("OP 1 is not True") << 44 << 0 << 1 << 44 << false;
    QTest::newRow("Enter, ENTOP -1") << 13 << -1 << int(True) << 13 << true;
    QTest::newRow("Enter, ENTOP 0") << 13 << 0 << int(True) << 13 << false;
    QTest::newRow("Enter, ENTOP 1") << 13 << 1 << int(True) << 13 << false;
    // Here too one exact value counts: -1 sets brFirst, while -2, 0 and 1 do not.
    QTest::newRow("Enter, ENTOP -2") << 13 << -2 << int(False) << 13 << false;
    QTest::newRow("line feed, ENTOP -1") << 10 << -1 << int(True) << 10 << false;
    // ENTOP at -1 does not hinder the swap, and a comma never sets brFirst.
    QTest::newRow("comma, ENTOP -1") << 44 << -1 << int(True) << 60 << false;
    QTest::newRow("Enter, both off") << 13 << 0 << int(False) << 13 << false;
}

void TestTypingFilter::filter()
{
    QFETCH(int, code);
    QFETCH(int, ENTOP);
    QFETCH(int, OP);
    QFETCH(int, becomes);
    QFETCH(bool, brFirst);
    const TypedCharacter typed = filterTypedCharacter(code, qint16(ENTOP), qint16(OP));
    QCOMPARE(typed.code, becomes);
    QCOMPARE(typed.brFirst, brFirst);
}

QTEST_APPLESS_MAIN(TestTypingFilter)
#include "tst_typingfilter.moc"
