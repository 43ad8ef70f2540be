#include "files/documentformat.h"

#include <QTest>

class TestDocumentFormat : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void writesTextThenCrLf_data();
    void writesTextThenCrLf();
    void openThenSaveAddsLeadingEmptyLine_data();
    void openThenSaveAddsLeadingEmptyLine();
    void reportsBadBytesAtTheirFileOffset();
};

void TestDocumentFormat::readsLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("CR LF lines") << QByteArray("A\r\nB\r\n") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("no final terminator") << QByteArray("A\r\nB") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("lone CR ends a line") << QByteArray("A\rB") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("lone CR at the end") << QByteArray("A\r") << QStringLiteral("\r\nA");
    QTest::newRow("lone LF is a character") << QByteArray("A\nB") << QStringLiteral("\r\nA\nB");
    QTest::newRow("LF at the end is a character") << QByteArray("A\n") << QStringLiteral("\r\nA\n");
    QTest::newRow("LF alone") << QByteArray("\n") << QStringLiteral("\r\n\n");
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringLiteral("\r\n");
    QTest::newRow("one empty line by CR") << QByteArray("\r") << QStringLiteral("\r\n");
    QTest::newRow("two empty lines") << QByteArray("\r\n\r\n") << QStringLiteral("\r\n\r\n");
    QTest::newRow("CR then CR LF") << QByteArray("A\r\r\nB") << QStringLiteral("\r\nA\r\n\r\nB");
    QTest::newRow("CR CR") << QByteArray("\r\r") << QStringLiteral("\r\n\r\n");
    QTest::newRow("lone CRs, the last at the end")
        << QByteArray("A\r\r") << QStringLiteral("\r\nA\r\n");
    QTest::newRow("CR LF lines, lone CR at the end")
        << QByteArray("A\r\nB\r") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("LF CR") << QByteArray("A\n\rB") << QStringLiteral("\r\nA\n\r\nB");
    QTest::newRow("kanji lines") << QByteArray("\x93\xfa\x96\x7b\r\n<b>,\r\n")
                                 << QStringLiteral("\r\n日本\r\n<b>,");
}

void TestDocumentFormat::readsLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const cp932::Decoded read = documentformat::read(bytes);
    QVERIFY(read.ok());
    QCOMPARE(read.text, text);
}

void TestDocumentFormat::writesTextThenCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("references");

    QTest::newRow("x") << QStringLiteral("x") << QByteArray("x\r\n") << qsizetype(0);
    QTest::newRow("empty") << QString() << QByteArray("\r\n") << qsizetype(0);
    QTest::newRow("lines kept") << QStringLiteral("\r\nA\r\nB") << QByteArray("\r\nA\r\nB\r\n")
                                << qsizetype(0);
    QTest::newRow("lone LF kept") << QStringLiteral("a\nb") << QByteArray("a\nb\r\n")
                                  << qsizetype(0);
    QTest::newRow("kanji") << QStringLiteral("日本") << QByteArray("\x93\xfa\x96\x7b\r\n")
                           << qsizetype(0);
    QTest::newRow("no form") << QStringLiteral("é😀") << QByteArray("&#233;&#128512;\r\n")
                             << qsizetype(2);
}

void TestDocumentFormat::writesTextThenCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, references);

    const cp932::Encoded written = documentformat::write(text);
    QCOMPARE(written.bytes.toHex(' '), bytes.toHex(' '));
    QCOMPARE(written.unencodable, references);
}

void TestDocumentFormat::openThenSaveAddsLeadingEmptyLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("with final CR LF") << QByteArray("A\r\nB\r\n") << QByteArray("\r\nA\r\nB\r\n");
    QTest::newRow("without final CR LF") << QByteArray("A\r\nB") << QByteArray("\r\nA\r\nB\r\n");
    QTest::newRow("lone CR becomes CR LF") << QByteArray("A\rB") << QByteArray("\r\nA\r\nB\r\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray("\r\n");
}

void TestDocumentFormat::openThenSaveAddsLeadingEmptyLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);

    QCOMPARE(documentformat::write(documentformat::read(file).text).bytes, saved);
}

// Lone CRs grow the text; the offset still counts the file's bytes.
void TestDocumentFormat::reportsBadBytesAtTheirFileOffset()
{
    const cp932::Decoded read = documentformat::read(QByteArray("a\rb\rc\r\x81"));
    QVERIFY(!read.ok());
    QCOMPARE(read.errorOffset, qsizetype(6));
}

QTEST_APPLESS_MAIN(TestDocumentFormat)
#include "tst_documentformat.moc"
