/*
 * Checks the path from the table dialog's two typed fields to the inserted HTML: readNumber()
 * turns text into a number, roundHalfEven() makes it whole, readTableOrder() applies the limits
 * and updates the form's fields, and tableText() builds the lines. The steps are tested one by one
 * from data rows, without an application object. The order inside readTableOrder() matters,
 * because what it has already written to the fields stays there when a later check fails.
 */
#include "dialogs/numberreading.h"
#include "dialogs/tableorder.h"
#include "dialogs/tabletext.h"
#include "platform/form1fields.h"

#include <QTest>
#include <cmath>

// The table dialog's window-free steps: reading a number, checking the two
// fields in order, and the table text.
class TstTableText : public QObject
{
    Q_OBJECT

private slots:
    void readsNumbers_data();
    void readsNumbers();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void ordersTable_data();
    void ordersTable();
    void emptyFieldWritesNothing();
    void buildsTableText_data();
    void buildsTableText();
    void largestTableHasItsLength();
};

void TstTableText::readsNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");

    QTest::newRow("digits") << "30" << true << 30.0;
    QTest::newRow("fraction") << "29.5" << true << 29.5;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("minus") << "-0.4" << true << -0.4;
    QTest::newRow("blanks around") << "  12  " << true << 12.0;
    QTest::newRow("leading zeros") << "0030" << true << 30.0;
    // Full-width digits, signs and points count like their ASCII forms and may be mixed with them;
    // the ideographic space is trimmed like a blank.
    QTest::newRow("full-width digits") << u"３０"_qs << true << 30.0;
    QTest::newRow("full-width sign, point, ideographic space")
        << u"\u3000－２．５\u3000"_qs << true << -2.5;
    QTest::newRow("mixed widths") << u"1５.0"_qs << true << 15.0;
    // 400 nines exceed the range of a double. The text still counts as a number, with the value
    // infinity, and refusing it is left to the range checks of the caller. At the other end, a
    // value too small for a double becomes 0.
    QTest::newRow("huge") << QString(400, u'9') << true << qInf();
    QTest::newRow("huge negative") << "-" + QString(400, u'9') << true << -qInf();
    QTest::newRow("tiny") << "0." + QString(400, u'0') + "1" << true << 0.0;

    // From here on the text is refused and the last column is only a filler. What passes is an
    // optional sign directly before digits, then optionally a point with digits on both sides;
    // exponents, grouping and other notations do not.
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks only") << "   " << false << 0.0;
    QTest::newRow("ideographic blank only") << u"\u3000"_qs << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("digits then letter") << "3a" << false << 0.0;
    QTest::newRow("exponent") << "1e2" << false << 0.0;
    QTest::newRow("hexadecimal") << "0x1F" << false << 0.0;
    QTest::newRow("VB hexadecimal") << "&H1F" << false << 0.0;
    QTest::newRow("grouping") << "1,000" << false << 0.0;
    QTest::newRow("comma decimal") << "2,5" << false << 0.0;
    QTest::newRow("trailing sign") << "5-" << false << 0.0;
    QTest::newRow("two signs") << "--5" << false << 0.0;
    QTest::newRow("blank after sign") << "- 5" << false << 0.0;
    QTest::newRow("blank inside") << "1 2" << false << 0.0;
    QTest::newRow("point without fraction") << "5." << false << 0.0;
    QTest::newRow("point without digits before") << ".5" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    // Only blanks and ideographic spaces are trimmed, so a tab makes the text invalid.
    QTest::newRow("tab") << "\t5" << false << 0.0;
    QTest::newRow("infinity word") << "inf" << false << 0.0;
    QTest::newRow("parentheses") << "(5)" << false << 0.0;
    QTest::newRow("currency") << u"¥5"_qs << false << 0.0;
    // A digit in the Unicode sense, but only ASCII and full-width digits are accepted.
    QTest::newRow("Arabic-Indic digit") << u"\u0663"_qs << false << 0.0;
}

void TstTableText::readsNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);

    const std::optional<double> number = readNumber(text);
    QCOMPARE(number.has_value(), isNumber);
    // An empty optional has no value to read, so the value is compared only when a number is
    // expected.
    if (isNumber)
        QCOMPARE(*number, value);
}

void TstTableText::roundsHalfToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");

    // A half goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("29.5") << 29.5 << 30.0;
    QTest::newRow("30.4") << 30.4 << 30.0;
    QTest::newRow("2.51") << 2.51 << 3.0;
    // Rounding may yield minus zero here, which compares equal to 0.0.
    QTest::newRow("-0.4") << -0.4 << 0.0;
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    // At the 16-bit limits the rule decides the range: 32767.5 goes up to 32768 and falls outside,
    // while -32768.5 goes to the even -32768 and stays inside.
    QTest::newRow("32767.5") << 32767.5 << 32768.0;
    QTest::newRow("-32768.5") << -32768.5 << -32768.0;
}

void TstTableText::roundsHalfToEven()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(roundHalfEven(value), rounded);
}

void TstTableText::ordersTable_data()
{
    QTest::addColumn<QString>("rowsText");
    QTest::addColumn<QString>("columnsText");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    // Columns are handled before rows. A column number that fits 16 bits after rounding is stored
    // even if the order is then refused, so "31" by "1" leaves 1 and "-1" columns leave -1. One
    // that does not fit, or is no number, leaves 99.
    QTest::addColumn<int>("retsu"); // RETSU afterwards; it starts at 99

    // Plain ints, because QFETCH requires the very type that addColumn() declared.
    const int insert = TableOrder::Insert;
    const int invalid = TableOrder::InvalidNumber;

    QTest::newRow("2 x 3") << "2"
                           << "3" << insert << 2 << 3 << 3;
    QTest::newRow("0 rows") << "0"
                            << "5" << insert << 0 << 5 << 5;
    QTest::newRow("3 rows, 0 columns") << "3"
                                       << "0" << insert << 3 << 0 << 0;
    QTest::newRow("30 rows") << "30"
                             << "1" << insert << 30 << 1 << 1;
    QTest::newRow("29.5 rows give 30") << "29.5"
                                       << "1" << insert << 30 << 1 << 1;
    QTest::newRow("2.5 rows give 2") << "2.5"
                                     << "1" << insert << 2 << 1 << 1;
    QTest::newRow("0.5 rows give none") << "0.5"
                                        << "1" << insert << 0 << 1 << 1;
    // Columns are rounded before they are checked, so -0.4 becomes 0 and is accepted.
    QTest::newRow("columns -0.4 are 0") << "1"
                                        << "-0.4" << insert << 1 << 0 << 0;
    QTest::newRow("columns -0.5 are 0") << "1"
                                        << "-0.5" << insert << 1 << 0 << 0;
    QTest::newRow("columns 2.5 are 2") << "1"
                                       << "2.5" << insert << 1 << 2 << 2;
    QTest::newRow("32767 columns") << "1"
                                   << "32767" << insert << 1 << 32767 << 32767;
    QTest::newRow("32767.4 columns") << "1"
                                     << "32767.4" << insert << 1 << 32767 << 32767;
    QTest::newRow("full-width") << u"２"_qs << u"３"_qs << insert << 2 << 3 << 3;

    QTest::newRow("31 rows") << "31"
                             << "1" << invalid << 0 << 0 << 1;
    // Rows are checked against 0 to 30 before rounding: 30.4 is refused although it would round to
    // 30, and -0.1 although it would round to 0.
    QTest::newRow("30.4 rows") << "30.4"
                               << "1" << invalid << 0 << 0 << 1;
    QTest::newRow("-0.1 rows") << "-0.1"
                               << "1" << invalid << 0 << 0 << 1;
    QTest::newRow("rows of letters") << "abc"
                                     << "1" << invalid << 0 << 0 << 1;
    QTest::newRow("rows of blanks") << "   "
                                    << "1" << invalid << 0 << 0 << 1;
    QTest::newRow("huge rows") << QString(400, u'9') << "1" << invalid << 0 << 0 << 1;
    QTest::newRow("columns -1") << "1"
                                << "-1" << invalid << 0 << 0 << -1;
    QTest::newRow("columns -32768") << "1"
                                    << "-32768" << invalid << 0 << 0 << -32768;
    QTest::newRow("columns 32768") << "1"
                                   << "32768" << invalid << 0 << 0 << 99;
    QTest::newRow("columns 32767.5") << "1"
                                     << "32767.5" << invalid << 0 << 0 << 99;
    QTest::newRow("columns -32769") << "1"
                                    << "-32769" << invalid << 0 << 0 << 99;
    QTest::newRow("columns of letters") << "1"
                                        << "abc" << invalid << 0 << 0 << 99;
    QTest::newRow("columns of blanks") << "1"
                                       << " " << invalid << 0 << 0 << 99;
    QTest::newRow("bad columns before bad rows") << "x"
                                                 << "y" << invalid << 0 << 0 << 99;
}

void TstTableText::ordersTable()
{
    QFETCH(QString, rowsText);
    QFETCH(QString, columnsText);
    QFETCH(int, outcome);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, retsu);

    Form1Fields fields;
    // No data row yields 99 as a column count, so finding it afterwards proves that RETSU was not
    // written.
    fields.RETSU = 99;
    const TableOrder order = readTableOrder(rowsText, columnsText, fields);
    QCOMPARE(int(order.outcome), outcome);
    // For a refused order the expected rows and columns are fillers and are not compared.
    if (outcome == TableOrder::Insert) {
        QCOMPARE(order.rows, rows);
        QCOMPARE(order.columns, columns);
    }
    // The rows text is stored as typed, "29.5" and not 30, even when the order is refused for its
    // columns.
    QCOMPARE(fields.GYOU, rowsText);
    QCOMPARE(int(fields.RETSU), retsu);
}

void TstTableText::emptyFieldWritesNothing()
{
    // Emptiness is tested before anything is read or stored, so "abc" with an empty column field
    // counts as empty and not as an invalid number. A field of blanks is not empty; blanks as rows
    // with valid columns are an invalid number.
    const QStringList cases[] = {{"", ""}, {"", "3"}, {"2", ""}, {"", "  "}, {"abc", ""}};
    for (const QStringList &fieldTexts : cases) {
        Form1Fields fields;
        fields.GYOU = "7";
        fields.RETSU = 8;
        const TableOrder order = readTableOrder(fieldTexts[0], fieldTexts[1], fields);
        QCOMPARE(int(order.outcome), int(TableOrder::EmptyField));
        QCOMPARE(fields.GYOU, QString("7"));
        QCOMPARE(int(fields.RETSU), 8);
    }
}

// The table as the line-by-line insertion makes it, one line at a time.
static QString tableByLines(int rows, int columns)
{
    QStringList lines{"<table border>"};
    for (int r = 0; r < rows; ++r) {
        lines << "<tr>";
        for (int c = 0; c < columns; ++c)
            lines << "\t<td></td>";
        lines << "</tr>";
    }
    lines << "</table>";
    QString text;
    for (const QString &line : lines)
        text += line + "\r\n";
    return text;
}

void TstTableText::buildsTableText_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("length");

    // The frame takes 26 characters (16 + 10), each row 13 (6 + 7) and each cell 12, line ends
    // included. 2 x 3 gives 26 + 2 * (13 + 36) = 124.
    QTest::newRow("2 x 3") << 2 << 3 << 124;
    QTest::newRow("0 x 5") << 0 << 5 << 26;
    QTest::newRow("3 x 0") << 3 << 0 << 65;
    QTest::newRow("1 x 1") << 1 << 1 << 51;
    QTest::newRow("30 x 40") << 30 << 40 << 26 + 30 * (13 + 12 * 40);
}

void TstTableText::buildsTableText()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, length);

    const QString text = tableText(rows, columns);
    QCOMPARE(text.size(), length);
    // The length computed without building the text must agree with the real one.
    QCOMPARE(tableTextLength(rows, columns), length);
    QCOMPARE(text, tableByLines(rows, columns));
}

void TstTableText::largestTableHasItsLength()
{
    const QString text = tableText(30, 32767);
    // The largest order that is accepted: 26 + 30 * (13 + 12 * 32767) = 11796536 characters. Here
    // the length, the number of cells and both ends of the text are checked.
    QCOMPARE(text.size(), qsizetype(11796536));
    QCOMPARE(text.count(QStringLiteral("\t<td></td>\r\n")), qsizetype(30 * 32767));
    QVERIFY(text.startsWith(QStringLiteral("<table border>\r\n<tr>\r\n\t<td></td>\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("\t<td></td>\r\n</tr>\r\n</table>\r\n")));
}

QTEST_APPLESS_MAIN(TstTableText)
#include "tst_tabletext.moc"
