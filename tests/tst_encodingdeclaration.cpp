/*
 * Checks encodingdeclaration::declare, which takes an HTML page and a target encoding and answers
 * with an outcome and one edit. The data rows give whole pages before and after, and the test
 * applies the edit itself, so a failure shows as a wrong page rather than a wrong offset. Rows
 * whose page stays as it was go through the same replacement, so their edit has to be one that
 * changes nothing.
 */
#include "files/encodingdeclaration.h"

#include <QTest>

using encodingdeclaration::Outcome;
using fileencoding::Encoding;

// The test's table holds its cells by metatype, so both types are declared at global scope before
// addColumn and QFETCH name them.
Q_DECLARE_METATYPE(Encoding)
Q_DECLARE_METATYPE(Outcome)

class TestEncodingDeclaration : public QObject
{
    Q_OBJECT

private slots:
    void declaresTheEncoding_data();
    void declaresTheEncoding();
};

void TestEncodingDeclaration::declaresTheEncoding_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("declared"); // the page after the edit

    QTest::newRow("charset, to UTF-8")
        << u"<html><head><meta charset=\"Shift_JIS\"><title>日本</title>"_qs << Encoding::Utf8
        << Outcome::Changed << u"<html><head><meta charset=\"UTF-8\"><title>日本</title>"_qs;
    QTest::newRow("unquoted, upper-case tag, to Shift_JIS")
        << u"<HEAD><META CHARSET=utf-8 /></HEAD>"_qs << Encoding::Cp932 << Outcome::Changed
        << u"<HEAD><META CHARSET=Shift_JIS /></HEAD>"_qs;
    QTest::newRow("Content-Type pragma: only the label changes")
        << u"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"_qs
        << Encoding::Cp932 << Outcome::Changed
        << u"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"_qs;
    // A single position and length span all three labels, from x-sjis to the last sjis, so the
    // edit's text has to carry the markup between them unchanged.
    QTest::newRow("both kinds, content before charset: one edit over both")
        << u"<head><meta content='text/html;charset=x-sjis' http-equiv=content-type charset=sjis>"
           u"<title>t</title><meta charset=\"sjis\">"_qs
        << Encoding::Utf16BigEndian << Outcome::Changed
        << u"<head><meta content='text/html;charset=UTF-16' http-equiv=content-type "
           u"charset=UTF-16><title>t</title><meta charset=\"UTF-16\">"_qs;
    // The label is compared by the encoding it names, not by its spelling: utf8 is not rewritten
    // as UTF-8.
    QTest::newRow("another name of the same encoding is left")
        << u"<head><meta charset=\"utf8\">"_qs << Encoding::Utf8WithMark << Outcome::Agrees
        << u"<head><meta charset=\"utf8\">"_qs;
    // The tag goes right behind the head tag's ">" and before its line break, so the page gains no
    // line.
    QTest::newRow("none, to UTF-8: at the start of the head, on its line")
        << u"<html>\r\n<head lang=\"ja\">\r\n<title></title>\r\n</head>"_qs << Encoding::Utf8
        << Outcome::Inserted
        << u"<html>\r\n<head lang=\"ja\"><meta charset=\"UTF-8\">\r\n<title></title>\r\n</head>"_qs;
    QTest::newRow("none, to Shift_JIS")
        << u"<head></head>"_qs << Encoding::Cp932 << Outcome::Inserted
        << u"<head><meta charset=\"Shift_JIS\"></head>"_qs;
    // With a mark or in UTF-16 a missing declaration is not added, though a wrong one already
    // there is still changed, as in the UTF-16 row above.
    QTest::newRow("none, to UTF-8 with its mark") << u"<head></head>"_qs << Encoding::Utf8WithMark
                                                  << Outcome::NotNeeded << u"<head></head>"_qs;
    QTest::newRow("none, to UTF-16") << u"<head></head>"_qs << Encoding::Utf16LittleEndian
                                     << Outcome::NotNeeded << u"<head></head>"_qs;
    QTest::newRow("no head") << u"<p>本文</p>"_qs << Encoding::Utf8 << Outcome::NoHead
                             << u"<p>本文</p>"_qs;
    QTest::newRow("in a comment, a script or the title: no declaration")
        << u"<head><!-- <meta charset=\"sjis\"> --><script>s='<meta charset=sjis>'</script>"
           u"<title><meta charset=sjis></title></head>"_qs
        << Encoding::Utf8 << Outcome::Inserted
        << u"<head><meta charset=\"UTF-8\"><!-- <meta charset=\"sjis\"> --><script>s='<meta "
           u"charset=sjis>'</script><title><meta charset=sjis></title></head>"_qs;
    // A charset inside content counts only beside http-equiv, so both sjis labels here are passed
    // over and a new tag is inserted.
    QTest::newRow("content without the pragma, or in the body: no declaration")
        << u"<head><meta name=x content=\"charset=sjis\"></head><body><meta charset=sjis>"_qs
        << Encoding::Utf8 << Outcome::Inserted
        << u"<head><meta charset=\"UTF-8\"><meta name=x content=\"charset=sjis\"></head>"
           u"<body><meta charset=sjis>"_qs;
    QTest::newRow("a tag cut off by the end of the text")
        << u"<head><meta charset=\"sjis\""_qs << Encoding::Utf8 << Outcome::Inserted
        << u"<head><meta charset=\"UTF-8\"><meta charset=\"sjis\""_qs;
}

void TestEncodingDeclaration::declaresTheEncoding()
{
    QFETCH(QString, page);
    QFETCH(Encoding, encoding);
    QFETCH(Outcome, outcome);
    QFETCH(QString, declared);

    const encodingdeclaration::Edit edit = encodingdeclaration::declare(page, encoding);

    QCOMPARE(edit.outcome, outcome);
    QString edited = page;
    // With `removed` at 0 this is a plain insertion: position 6 in "<head></head>" puts the new
    // tag between the two.
    edited.replace(edit.position, edit.removed, edit.text);
    QCOMPARE(edited, declared);
}

QTEST_APPLESS_MAIN(TestEncodingDeclaration)
#include "tst_encodingdeclaration.moc"
