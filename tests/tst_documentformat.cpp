/*
 * Checks how file bytes become text and text becomes file bytes, and how the encoding is chosen
 * between code page 932, UTF-8 and UTF-16. Tables of rows feed bytes to documentformat::read and
 * compare the text, the encoding and, on failure, the place of the bad bytes; other rows run
 * documentformat::write, or a read followed by a write in the encoding just found. The result of a
 * whole read also serves as the standard for a PieceReader given the same bytes in pieces. The
 * tests share no state, so they can run in any order or alone.
 */
#include "files/documentformat.h"

#include <QTest>

using fileencoding::Encoding;

// QTest keeps table cells by meta type, so Encoding has to be known to QMetaType before it can be
// a column.
Q_DECLARE_METATYPE(Encoding)

namespace fileencoding
{

// QCOMPARE finds this by argument-dependent lookup, so it has to stay in the namespace of
// Encoding; elsewhere a failure would not print the name. QTest frees the result with delete[],
// which is why each branch returns a qstrdup copy and not a literal.
char *toString(Encoding encoding)
{
    // There is no default branch, so a compiler can warn when an enumerator is added but not named
    // here.
    switch (encoding) {
    case Encoding::Cp932:
        return qstrdup("Cp932");
    case Encoding::Utf8:
        return qstrdup("Utf8");
    case Encoding::Utf8WithMark:
        return qstrdup("Utf8WithMark");
    case Encoding::Utf16LittleEndian:
        return qstrdup("Utf16LittleEndian");
    case Encoding::Utf16BigEndian:
        return qstrdup("Utf16BigEndian");
    }
    return qstrdup("?");
}

} // namespace fileencoding

namespace
{

// Bytes written as hex pairs, blanks between them for reading.
QByteArray hex(const char *pairs)
{
    // fromHex skips characters that are not hex digits, so "0d 0a" gives the two bytes 0D 0A.
    return QByteArray::fromHex(pairs);
}

// Holds the outcome of a piecewise read together with the bad bytes the reader itself kept. A
// whole read can cut those out of the file by offset and length, but a reader of pieces has to
// hand them over.
struct InPieces {
    documentformat::Opened read;
    QByteArray badSequence;
};

// The bytes given to a reader with a piece ending at each of `ends`.
InPieces readInPieces(const QByteArray &bytes, const QList<qsizetype> &ends)
{
    // The ends must rise and stay within the bytes, since sliced() requires a valid range. Equal
    // or outermost ends are allowed and give empty pieces.
    documentformat::PieceReader reader;
    qsizetype from = 0;
    for (const qsizetype end : ends) {
        reader.add(QByteArrayView(bytes).sliced(from, end - from), false);
        from = end;
    }
    // The rest goes in with true, which marks the last piece. It is sent even when empty, as when
    // the last end equals the size, because the reader must still learn that nothing follows a
    // pending CR or lead byte.
    reader.add(QByteArrayView(bytes).sliced(from), true);
    InPieces result{reader.finish(), {}};
    // toByteArray makes a copy, so the result does not depend on the reader, which is destroyed on
    // return.
    result.badSequence = reader.badSequence().toByteArray();
    return result;
}

// A mismatch names the cuts, so that a failure shows where it split.
void compareToWhole(const InPieces &pieces, const documentformat::Opened &whole,
                    const QList<qsizetype> &ends)
{
    // With no cuts the first number is -1. For equal pieces the first cut is also the piece size:
    // 11 bytes in pieces of 4 give "cut at 4, 2 cuts".
    const QByteArray where = "cut at " + QByteArray::number(ends.value(0, -1)) + ", " +
                             QByteArray::number(ends.size()) + " cuts";
    // QVERIFY2 returns from this helper only. The test is then marked as failed, but the calling
    // loop goes on with its next statement.
    QVERIFY2(pieces.read.text == whole.text, where.constData());
    QVERIFY2(pieces.read.encoding == whole.encoding, where.constData());
    QVERIFY2(pieces.read.bad.offset == whole.bad.offset, where.constData());
    QVERIFY2(pieces.read.bad.length == whole.bad.length, where.constData());
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row, so the two names must change
// together. The one test without a table runs once.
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
    void readsAlikeWhereverPiecesEnd_data();
    void readsAlikeWhereverPiecesEnd();

    void roundTripsInTheFilesEncoding_data();
    void roundTripsInTheFilesEncoding();
    void readsDeclarations_data();
    void readsDeclarations();
    void refusesBytesValidInNeither_data();
    void refusesBytesValidInNeither();
    void writesEachEncoding_data();
    void writesEachEncoding();
};

// The expected text has CR LF before each line and none after the last. So "A\r\nB" and
// "A\r\nB\r\n" give the same text, and whether the file ended with a terminator is not kept.
void TestDocumentFormat::readsLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("CR LF lines") << QByteArray("A\r\nB\r\n") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("no final terminator") << QByteArray("A\r\nB") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("lone CR ends a line") << QByteArray("A\rB") << QStringLiteral("\r\nA\r\nB");
    QTest::newRow("lone CR at the end") << QByteArray("A\r") << QStringLiteral("\r\nA");
    // LF ends a line only as the second half of CR LF. Alone it stays in the text, at the end of
    // the file too.
    QTest::newRow("lone LF is a character") << QByteArray("A\nB") << QStringLiteral("\r\nA\nB");
    QTest::newRow("LF at the end is a character") << QByteArray("A\n") << QStringLiteral("\r\nA\n");
    QTest::newRow("LF alone") << QByteArray("\n") << QStringLiteral("\r\n\n");
    // No bytes means no line, hence no CR LF at all. This differs from the next row, where one
    // terminator makes one empty line and the text is a single CR LF.
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("one empty line") << QByteArray("\r\n") << QStringLiteral("\r\n");
    QTest::newRow("one empty line by CR") << QByteArray("\r") << QStringLiteral("\r\n");
    QTest::newRow("two empty lines") << QByteArray("\r\n\r\n") << QStringLiteral("\r\n\r\n");
    // The first CR ends "A", then CR LF together end an empty line, leaving three lines: "A", an
    // empty one and "B". Pairing the two CRs, or counting CR LF twice, would change that number.
    QTest::newRow("CR then CR LF") << QByteArray("A\r\r\nB") << QStringLiteral("\r\nA\r\n\r\nB");
    QTest::newRow("CR CR") << QByteArray("\r\r") << QStringLiteral("\r\n\r\n");
    // The first CR ends "A" and the second ends an empty line, which still gets its leading CR LF.
    QTest::newRow("lone CRs, the last at the end")
        << QByteArray("A\r\r") << QStringLiteral("\r\nA\r\n");
    QTest::newRow("CR LF lines, lone CR at the end")
        << QByteArray("A\r\nB\r") << QStringLiteral("\r\nA\r\nB");
    // LF before CR is no pair: the LF belongs to the first line and the CR ends it.
    QTest::newRow("LF CR") << QByteArray("A\n\rB") << QStringLiteral("\r\nA\n\r\nB");
    // 日 is 93 FA and 本 is 96 7B in code page 932. The trail byte 7B is also ASCII "{", so it must
    // be consumed with its lead byte.
    QTest::newRow("kanji lines") << QByteArray("\x93\xfa\x96\x7b\r\n<b>,\r\n")
                                 << QStringLiteral("\r\n日本\r\n<b>,");
}

void TestDocumentFormat::readsLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const documentformat::Opened read = documentformat::read(bytes);
    QVERIFY(read.ok());
    QCOMPARE(read.text, text);
}

// write puts out the text as it stands and adds one CR LF at the end, whether or not the text is
// empty. Line ends inside the text are left alone.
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
    // A character with no form in code page 932 becomes a decimal reference: U+00E9 is 233 and
    // U+1F600 is 128512. The emoji takes two UTF-16 units but counts once, so the total is 2, not
    // 3.
    QTest::newRow("no form") << QStringLiteral("é😀") << QByteArray("&#233;&#128512;\r\n")
                             << qsizetype(2);
}

void TestDocumentFormat::writesTextThenCrLf()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, references);

    // Without an encoding argument the output is code page 932, as the kanji row shows.
    const documentformat::Written written = documentformat::write(text);
    QCOMPARE(written.bytes.toHex(' '), bytes.toHex(' '));
    QCOMPARE(written.unencodable, references);
}

// read puts CR LF before each line and write adds one after the last, so a non-empty file gains an
// empty first line. The gain repeats: opening "\r\nA\r\nB\r\n" again gives three lines, and saving
// that puts a second empty line in front.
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
    // The 81 is the seventh byte, offset 6, a lead byte with nothing after it. The text for the
    // six bytes before it would be "\r\na\r\nb\r\nc", nine units, so an offset taken from the text
    // would be wrong.
    const documentformat::Opened read = documentformat::read(QByteArray("a\rb\rc\r\x81"));
    QVERIFY(!read.ok());
    QCOMPARE(read.bad.offset, qsizetype(6));
}

void TestDocumentFormat::readsAlikeWhereverPiecesEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("badSequence");

    const QByteArray ascii(1500, 'a'); // past the window a declaration is looked for in
    // 93 cannot start a UTF-8 sequence, which leaves code page 932. The final B1 is a complete
    // single-byte character and must not be held back as a lead byte.
    QTest::newRow("kanji lines, cut after lead bytes")
        << hex("93 fa 96 7b 0d 0a 82 a0 0d 0a b1") << QStringLiteral("\r\n日本\r\nあ\r\nｱ")
        << Encoding::Cp932 << QByteArray();
    // Plain ASCII is valid in both encodings and proves nothing, so the result is code page 932.
    QTest::newRow("CR LF across a cut is one line end")
        << QByteArray("A\r\nB\r\n\r\nC") << QStringLiteral("\r\nA\r\nB\r\n\r\nC") << Encoding::Cp932
        << QByteArray();
    QTest::newRow("lone CRs and LFs")
        << QByteArray("A\rB\r\r\nC\n\rD\r\r") << QStringLiteral("\r\nA\r\nB\r\n\r\nC\n\r\nD\r\n")
        << Encoding::Cp932 << QByteArray();
    QTest::newRow("UTF-8 with its mark, sequences across cuts")
        << hex("ef bb bf e3 81 8b f0 9f 98 80 0d 0a c3 a9 0a") << QStringLiteral("\r\nか😀\r\né\n")
        << Encoding::Utf8WithMark << QByteArray();
    // The first 1500 bytes fit both encodings, so the choice must stay open until E6 at offset
    // 1500, long after the first pieces were taken in.
    QTest::newRow("UTF-8 found late")
        << ascii + "\xe6\x97\xa5\r\n\xf0\x9f\x98\x80"
        << QStringLiteral("\r\n") + QString::fromLatin1(ascii) + QStringLiteral("日\r\n😀")
        << Encoding::Utf8 << QByteArray();
    QTest::newRow("code page 932 found late")
        << ascii + "\r\x93\xfa"
        << QStringLiteral("\r\n") + QString::fromLatin1(ascii) + QStringLiteral("\r\n日")
        << Encoding::Cp932 << QByteArray();
    // The first six bytes read as 日本 in UTF-8, but 81 cannot start a character there. All of them
    // then have to be read again as code page 932: E6 97, A5, E6 9C, AC, 81 40.
    QTest::newRow("UTF-8 at first, then code page 932")
        << hex("e6 97 a5 e6 9c ac 81 40") << QStringLiteral("\r\n譌･譛ｬ\u3000") << Encoding::Cp932
        << QByteArray();
    QTest::newRow("declared UTF-8, really code page 932")
        << QByteArray("<meta charset=utf-8>\x93\xfa\x96\x7b")
        << QStringLiteral("\r\n<meta charset=utf-8>日本") << Encoding::Cp932 << QByteArray();
    // C3 A9 is valid both ways, as "é" or as two half-width kana, so here the declaration decides.
    QTest::newRow("declared Shift_JIS, also UTF-8")
        << QByteArray("<meta charset=shift_jis>\xc3\xa9")
        << QStringLiteral("\r\n<meta charset=shift_jis>ﾃｩ") << Encoding::Cp932 << QByteArray();
    // In code page 932, C3, A9 and C3 are single characters, but 81 needs a trail byte and 20 is
    // none. The declared encoding fails and UTF-8 is taken, since a declaration does not override
    // the bytes.
    QTest::newRow("declared Shift_JIS, really UTF-8")
        << QByteArray("<meta charset=shift_jis>\xc3\xa9\xc3\x81 ")
        << QStringLiteral("\r\n<meta charset=shift_jis>éÁ ") << Encoding::Utf8 << QByteArray();
    // Both encodings break at offset 8. Code page 932 pairs E3 81 and 8B 41, then rejects 81 20.
    // With no declaration its failure is the one reported, hence two bad bytes and not the single
    // 81.
    QTest::newRow("valid in neither") << QByteArray("ab\r\n\xe3\x81\x8b\x41\x81\x20") << QString()
                                      << Encoding::Cp932 << hex("81 20");
    // Code page 932 fails at offset 1, but UTF-8 reads on until FF at offset 4. Only then is the
    // file refused, and the report goes back to 81 20, which may lie in an earlier piece, so the
    // reader has to have kept those bytes.
    QTest::newRow("UTF-8, then neither; code page 932 failed first")
        << QByteArray("\xc3\x81 x\xff") << QString() << Encoding::Cp932 << hex("81 20");
    QTest::newRow("lead byte at the end")
        << QByteArray("ab\x93") << QString() << Encoding::Cp932 << hex("93");
    // The declaration makes UTF-8 the encoding reported, and there 81 alone is the bad sequence.
    QTest::newRow("declared UTF-8, valid in neither")
        << QByteArray("<meta charset=utf-8>\xe3\x81\x8b\x41\x81\x20") << QString() << Encoding::Utf8
        << hex("81");
    // An odd cut splits a two-byte unit, and a cut at 1 splits the mark itself.
    QTest::newRow("UTF-16 with its mark")
        << hex("ff fe 41 00 0d 00 0a 00 42 30") << QStringLiteral("\r\nA\r\nあ")
        << Encoding::Utf16LittleEndian << QByteArray();
}

// A piece may end anywhere, inside a character or between CR and LF: the
// text, the encoding and the bad bytes are those of the file read whole.
void TestDocumentFormat::readsAlikeWhereverPiecesEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, badSequence);

    // The whole read is checked against the row first, so that the loops below compare with a
    // result already known to be right.
    const documentformat::Opened whole = documentformat::read(bytes);
    QCOMPARE(whole.text, text);
    QCOMPARE(whole.encoding, encoding);
    QCOMPARE(whole.ok(), badSequence.isEmpty());
    // Both limits are included: cut 0 makes the first piece empty and cut size() makes the last
    // one empty.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const InPieces pieces = readInPieces(bytes, {cut});
        compareToWhole(pieces, whole, {cut});
        QCOMPARE(pieces.badSequence, badSequence);
    }
    // Equal pieces put many cuts into one read; size 1 parts every pair of neighbouring bytes. The
    // inner loop stops short of the end because readInPieces adds the rest itself: 11 bytes at
    // size 4 give ends 4 and 8 and a last piece of 3. At the full size there are no ends and the
    // reader gets one piece.
    for (qsizetype size = 1; size <= bytes.size(); ++size) {
        QList<qsizetype> ends;
        for (qsizetype end = size; end < bytes.size(); end += size)
            ends.append(end);
        const InPieces pieces = readInPieces(bytes, ends);
        compareToWhole(pieces, whole, ends);
        QCOMPARE(pieces.badSequence, badSequence);
    }
}

// The saved bytes differ from the file in three ways only: an empty first line, CR LF for lone
// CRs, and a CR LF at the end where there was none. The encoding and its mark stay.
void TestDocumentFormat::roundTripsInTheFilesEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("saved");

    // かな漢字😀, a lone LF, CR LF, a lone CR.
    const QByteArray utf8 = hex("3c 70 3e e3 81 8b e3 81 aa e6 bc a2 e5 ad 97 f0 9f 98 80 0a 78 0d "
                                "0a 79 0d 7a 3c 2f 70 3e 0d 0a");
    const QString text = QStringLiteral("\r\n<p>かな漢字😀\nx\r\ny\r\nz</p>");
    const QByteArray utf8Saved = hex("0d 0a 3c 70 3e e3 81 8b e3 81 aa e6 bc a2 e5 ad 97 f0 9f 98 "
                                     "80 0a 78 0d 0a 79 0d 0a 7a 3c 2f 70 3e 0d 0a");
    QTest::newRow("UTF-8") << utf8 << text << Encoding::Utf8 << utf8Saved;
    // The mark is not part of the text. write puts it back, and the added empty line comes after
    // it, since a mark is one only at the very start.
    QTest::newRow("UTF-8 with mark")
        << hex("ef bb bf") + utf8 << text << Encoding::Utf8WithMark << hex("ef bb bf") + utf8Saved;
    QTest::newRow("UTF-16 little endian")
        << hex("ff fe 42 30 0d 00 0a 00 62 00 3d d8 00 de 0a 00 0d 00 63 00")
        << QStringLiteral("\r\nあ\r\nb😀\n\r\nc") << Encoding::Utf16LittleEndian
        << hex("ff fe 0d 00 0a 00 42 30 0d 00 0a 00 62 00 3d d8 00 de 0a 00 0d 00 0a 00 63 00 0d "
               "00 "
               "0a 00");
    // The file ends in a lone LF, 00 0A. That is a character, so the save keeps it and still adds
    // 00 0D 00 0A.
    QTest::newRow("UTF-16 big endian")
        << hex("fe ff 30 42 00 0d 00 0a 00 62 d8 3d de 00 00 0a")
        << QStringLiteral("\r\nあ\r\nb😀\n") << Encoding::Utf16BigEndian
        << hex("fe ff 00 0d 00 0a 30 42 00 0d 00 0a 00 62 d8 3d de 00 00 0a 00 0d 00 0a");
    // These six bytes are also valid in code page 932, as 譌･譛ｬ. With no declaration, non-ASCII
    // bytes that are valid UTF-8 are taken as UTF-8.
    QTest::newRow("UTF-8 that is also code page 932")
        << hex("e6 97 a5 e6 9c ac") << QStringLiteral("\r\n日本") << Encoding::Utf8
        << hex("0d 0a e6 97 a5 e6 9c ac 0d 0a");
    // The text shows ﾃｩ, yet the save gives C3 A9 again, so the bytes survive even where a reader
    // might have expected "é".
    QTest::newRow("declares Shift_JIS, bytes also UTF-8")
        << QByteArray("<meta charset=\"Shift_JIS\">\xc3\xa9")
        << QStringLiteral("\r\n<meta charset=\"Shift_JIS\">ﾃｩ") << Encoding::Cp932
        << QByteArray("\r\n<meta charset=\"Shift_JIS\">\xc3\xa9\r\n");
    QTest::newRow("declares utf-8, really code page 932")
        << QByteArray("<meta charset=utf-8>\x93\xfa\x96\x7b")
        << QStringLiteral("\r\n<meta charset=utf-8>日本") << Encoding::Cp932
        << QByteArray("\r\n<meta charset=utf-8>\x93\xfa\x96\x7b\r\n");
    QTest::newRow("declares Shift_JIS, really UTF-8")
        << QByteArray("<meta charset=sjis>\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88")
        << QStringLiteral("\r\n<meta charset=sjis>テスト") << Encoding::Utf8
        << QByteArray("\r\n<meta charset=sjis>\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\r\n");
    QTest::newRow("code page 932")
        << hex("93 fa 96 7b 0d 0a b1 0d 0a") << QStringLiteral("\r\n日本\r\nｱ") << Encoding::Cp932
        << hex("0d 0a 93 fa 96 7b 0d 0a b1 0d 0a");
    QTest::newRow("ASCII") << QByteArray("<p>a\nb</p>\r\n") << QStringLiteral("\r\n<p>a\nb</p>")
                           << Encoding::Cp932 << QByteArray("\r\n<p>a\nb</p>\r\n");
    QTest::newRow("empty file") << QByteArray() << QString() << Encoding::Cp932
                                << QByteArray("\r\n");
    // The mark leaves no bytes to read, so there is no line and the text is empty, but the
    // encoding is still reported and the save starts with the mark.
    QTest::newRow("UTF-8 mark alone")
        << hex("ef bb bf") << QString() << Encoding::Utf8WithMark << hex("ef bb bf 0d 0a");
    // Only the first mark is removed; the second becomes U+FEFF in the text and is written back
    // after the new line end.
    QTest::newRow("a second mark is text")
        << hex("ef bb bf ef bb bf 78") << QStringLiteral("\r\n\uFEFFx") << Encoding::Utf8WithMark
        << hex("ef bb bf 0d 0a ef bb bf 78 0d 0a");
    QTest::newRow("UTF-16 mark then U+FEFF")
        << hex("ff fe ff fe 78 00") << QStringLiteral("\r\n\uFEFFx") << Encoding::Utf16LittleEndian
        << hex("ff fe 0d 00 0a 00 ff fe 78 00 0d 00 0a 00");
}

void TestDocumentFormat::roundTripsInTheFilesEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, saved);

    const documentformat::Opened read = documentformat::read(file);
    QVERIFY(read.ok());
    QCOMPARE(read.text, text);
    QCOMPARE(read.encoding, encoding);
    // Writing with the encoding just read is what keeps the file's form; the default would turn a
    // UTF-8 file into code page 932.
    const documentformat::Written written = documentformat::write(read.text, read.encoding);
    QCOMPARE(written.bytes.toHex(' '), saved.toHex(' '));
    // Text decoded from an encoding can be encoded in it again, so a count above zero would mean a
    // character was lost on the way.
    QCOMPARE(written.unencodable, qsizetype(0));
}

// Each head is followed by C3 A9, which is UTF-8 "é" and code page 932 "ﾃｩ":
// code page 932 shows that the declaration was taken.
void TestDocumentFormat::readsDeclarations_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<Encoding>("encoding");

    QTest::newRow("none") << QByteArray("<html>") << Encoding::Utf8;
    QTest::newRow("charset, double quotes")
        << QByteArray("<meta charset=\"shift_jis\">") << Encoding::Cp932;
    QTest::newRow("charset, single quotes, upper case")
        << QByteArray("<META CHARSET='Windows-31J'>") << Encoding::Cp932;
    QTest::newRow("charset, no quotes, self-closing")
        << QByteArray("<meta charset=cp932 />") << Encoding::Cp932;
    QTest::newRow("blanks around the label")
        << QByteArray("<meta charset = \" MS_Kanji \">") << Encoding::Cp932;
    // In this form the label sits inside the content value, after "charset=", and counts only
    // because http-equiv names Content-Type. The attributes may come in either order.
    QTest::newRow("Content-Type")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">")
        << Encoding::Cp932;
    QTest::newRow("Content-Type, content first, no quotes")
        << QByteArray("<meta content='text/html;charset=csShiftJIS' HTTP-EQUIV=content-type>")
        << Encoding::Cp932;
    QTest::newRow("Content-Type, quoted label")
        << QByteArray("<meta http-equiv=Content-Type content='text/html; charset=\"shift-jis\"'>")
        << Encoding::Cp932;
    // Without http-equiv the label in content is ignored, and C3 A9 falls to UTF-8 as if nothing
    // were declared.
    QTest::newRow("content without http-equiv")
        << QByteArray("<meta content=\"text/html; charset=shift_jis\">") << Encoding::Utf8;
    QTest::newRow("other http-equiv")
        << QByteArray("<meta http-equiv=refresh content=\"0; charset=shift_jis\">")
        << Encoding::Utf8;
    QTest::newRow("utf-8 declared") << QByteArray("<meta charset=utf8>") << Encoding::Utf8;
    // A label for an encoding not handled here does not end the search; the next meta tag is still
    // looked at.
    QTest::newRow("other label ignored, next meta taken")
        << QByteArray("<meta charset=euc-jp><meta charset=shift_jis>") << Encoding::Cp932;
    QTest::newRow("first known label wins")
        << QByteArray("<meta charset=utf-8><meta charset=shift_jis>") << Encoding::Utf8;
    // The scan has to step over comments, and in the next row over quoted attribute values; a
    // plain search for "<meta" would take both.
    QTest::newRow("in a comment") << QByteArray("<!-- <meta charset=shift_jis> -->")
                                  << Encoding::Utf8;
    QTest::newRow("in another tag's attribute")
        << QByteArray("<a title=\"<meta charset=shift_jis>\">") << Encoding::Utf8;
    QTest::newRow("not a meta tag") << QByteArray("<metadata charset=shift_jis>") << Encoding::Utf8;
    // The tag is 24 bytes long and starts at 1010, so it would end at 1034, past the 1024 bytes
    // searched.
    QTest::newRow("after the first 1024 bytes")
        << QByteArray(1010, ' ') + "<meta charset=shift_jis>" << Encoding::Utf8;
    // The label is complete at byte 1019, inside the window, but the tag closes at byte 1031. A
    // tag cut off by the window does not count.
    QTest::newRow("tag closed after byte 1024")
        << QByteArray(996, ' ') + "<meta charset=shift_jis title=abcd>" << Encoding::Utf8;
    // 1000 + 24 is exactly 1024, so the closing bracket is the last byte inside the window.
    QTest::newRow("ending at byte 1024")
        << QByteArray(1000, ' ') + "<meta charset=shift_jis>" << Encoding::Cp932;
}

void TestDocumentFormat::readsDeclarations()
{
    QFETCH(QByteArray, head);
    QFETCH(Encoding, encoding);
    const QByteArray file = head + "\xc3\xa9";

    // decide and read must agree on the same bytes; checking both shows which of them is off.
    QCOMPARE(fileencoding::decide(file), encoding);
    const documentformat::Opened read = documentformat::read(file);
    QCOMPARE(read.encoding, encoding);
    QVERIFY(read.text.endsWith(encoding == Encoding::Cp932 ? u"ﾃｩ" : u"é"));
}

void TestDocumentFormat::refusesBytesValidInNeither_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Encoding>("triedFirst");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QByteArray>("badBytes");

    // 日 in UTF-8, then あ and 85 40 in code page 932: UTF-8 breaks at the
    // fourth byte, code page 932 at the sixth.
    const QByteArray both = hex("e6 97 a5 82 a0 85 40");
    // Code page 932 takes E6 97, A5 and 82 A0, five bytes, and stops at offset 5. UTF-8 stops at
    // 3, but without a declaration the code page 932 failure is reported.
    QTest::newRow("no declaration") << both << Encoding::Cp932 << qsizetype(5) << hex("85 40");
    // The tag is 20 bytes and UTF-8 breaks 3 bytes later, hence 23. In the next row the tag is 24
    // bytes and code page 932 breaks 5 later, hence 29.
    QTest::newRow("declares utf-8")
        << "<meta charset=utf-8>" + both << Encoding::Utf8 << qsizetype(23) << hex("82");
    QTest::newRow("declares Shift_JIS")
        << "<meta charset=Shift_JIS>" + both << Encoding::Cp932 << qsizetype(29) << hex("85 40");
    // A mark settles the encoding, so code page 932 is not tried. Offsets count the mark: three
    // bytes, then "A" at 3 and the cut sequence at 4, whose two bytes are reported together.
    QTest::newRow("UTF-8 mark, cut sequence")
        << hex("ef bb bf 41 e6 97") << Encoding::Utf8WithMark << qsizetype(4) << hex("e6 97");
    QTest::newRow("UTF-8 mark, overlong")
        << hex("ef bb bf c0 af") << Encoding::Utf8WithMark << qsizetype(3) << hex("c0");
    // ED A0 80 would spell U+D800. UTF-8 allows only 80 to 9F after ED, so the sequence already
    // breaks after its first byte and the length is 1.
    QTest::newRow("UTF-8 mark, surrogate")
        << hex("ef bb bf ed a0 80") << Encoding::Utf8WithMark << qsizetype(3) << hex("ed");
    QTest::newRow("UTF-8 mark, above U+10FFFF")
        << hex("ef bb bf f4 90 80 80") << Encoding::Utf8WithMark << qsizetype(3) << hex("f4");
    QTest::newRow("UTF-16 lone high surrogate")
        << hex("ff fe 41 00 00 d8 41 00") << Encoding::Utf16LittleEndian << qsizetype(4)
        << hex("00 d8");
    QTest::newRow("UTF-16 lone low surrogate")
        << hex("fe ff 00 41 dc 00") << Encoding::Utf16BigEndian << qsizetype(4) << hex("dc 00");
    // The mark and one unit take four bytes; the fifth is half a unit and is reported by itself.
    QTest::newRow("UTF-16 odd length")
        << hex("fe ff 00 41 00") << Encoding::Utf16BigEndian << qsizetype(4) << hex("00");
}

void TestDocumentFormat::refusesBytesValidInNeither()
{
    QFETCH(QByteArray, file);
    QFETCH(Encoding, triedFirst);
    QFETCH(qsizetype, offset);
    QFETCH(QByteArray, badBytes);

    const documentformat::Opened read = documentformat::read(file);
    QVERIFY(!read.ok());
    // A refused file gives no text, not even the part before the bad bytes.
    QVERIFY(read.text.isEmpty());
    QCOMPARE(read.encoding, triedFirst);
    QCOMPARE(read.bad.offset, offset);
    // The bytes are cut from the file at the reported place, so this checks the length as well as
    // the offset.
    QCOMPARE(file.mid(read.bad.offset, read.bad.length).toHex(' '), badBytes.toHex(' '));
}

void TestDocumentFormat::writesEachEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("unencodable");

    const QString noCp932Form = QStringLiteral("é😀");
    QTest::newRow("UTF-8 writes no references")
        << noCp932Form << Encoding::Utf8 << hex("c3 a9 f0 9f 98 80 0d 0a") << qsizetype(0);
    QTest::newRow("UTF-16 writes no references")
        << noCp932Form << Encoding::Utf16LittleEndian << hex("ff fe e9 00 3d d8 00 de 0d 00 0a 00")
        << qsizetype(0);
    // Two surrogates without partners. Each is written as U+FFFD, EF BF BD in UTF-8, and counted
    // as unencodable.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    QTest::newRow("UTF-8 lone surrogates")
        << lone << Encoding::Utf8 << hex("61 ef bf bd 62 ef bf bd 0d 0a") << qsizetype(2);
    QTest::newRow("UTF-8 with mark, lone surrogate at the end")
        << QStringLiteral("a") + QChar(0xD83D) << Encoding::Utf8WithMark
        << hex("ef bb bf 61 ef bf bd 0d 0a") << qsizetype(1);
    QTest::newRow("UTF-16 little endian lone surrogates")
        << lone << Encoding::Utf16LittleEndian << hex("ff fe 61 00 fd ff 62 00 fd ff 0d 00 0a 00")
        << qsizetype(2);
    // Low before high is no pair, so both units are replaced. In the tripled text below, though,
    // D83D at the end of one copy meets DE00 at the start of the next, which makes two real pairs
    // and leaves two lone units.
    QTest::newRow("UTF-16 big endian, swapped pair")
        << QString(QChar(0xDE00)) + QChar(0xD83D) << Encoding::Utf16BigEndian
        << hex("fe ff ff fd ff fd 00 0d 00 0a") << qsizetype(2);
    QTest::newRow("code page 932 unchanged")
        << noCp932Form << Encoding::Cp932 << QByteArray("&#233;&#128512;\r\n") << qsizetype(2);
    QTest::newRow("empty UTF-16") << QString() << Encoding::Utf16BigEndian
                                  << hex("fe ff 00 0d 00 0a") << qsizetype(0);
}

void TestDocumentFormat::writesEachEncoding()
{
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, unencodable);

    const documentformat::Written written = documentformat::write(text, encoding);
    QCOMPARE(written.bytes.toHex(' '), bytes.toHex(' '));
    QCOMPARE(written.unencodable, unencodable);
    // From a version in leaves so short that seams cut every pair: the same.
    for (qsizetype leafUnits = 2; leafUnits <= 5; ++leafUnits) {
        // Three copies of "é😀" are nine units with pairs at 1, 4 and 7, so a seam after 2, 5 or 8
        // units parts a surrogate pair. The writer has to join the halves across leaves, or it
        // would replace both and raise the count.
        const documentformat::Written leaves =
            documentformat::write(TextTree(text + text + text, leafUnits), encoding);
        const documentformat::Written whole = documentformat::write(text + text + text, encoding);
        QCOMPARE(leaves.bytes.toHex(' '), whole.bytes.toHex(' '));
        QCOMPARE(leaves.unencodable, whole.unencodable);
    }
}

// Starts the tests without an application object, as none of them needs an event loop. The moc
// output is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_APPLESS_MAIN(TestDocumentFormat)
#include "tst_documentformat.moc"
