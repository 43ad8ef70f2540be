/*
 * Checks the code page 932 converter in both directions, against fixed tables and against itself.
 * Decoding is tried on whole byte strings, which either convert or report the offset of the first
 * bad character, and on pieces, where a character cut at the end is left for the next piece.
 * Encoding picks one byte sequence where several decode to the same character and writes a numeric
 * reference where there is none. Two tests cross-check: one encodes back what the decodable
 * sequences gave, the other converts a long mixed text whole and piece by piece.
 */
#include "files/cp932.h"

#include <QMap>
#include <QTest>

#include <vector>

namespace
{

// Takes ints because a braced 0x93 would not narrow to char where char is signed. A zero byte is
// kept, where a QByteArray made from a plain literal would end at it.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// One byte below 0x100, else two with the lead byte first: 0x8140 becomes 81 40. The sequence must
// not exceed 0xFFFF, as higher bits are lost.
QByteArray sequenceBytes(unsigned sequence)
{
    return sequence < 0x100 ? bytesOf({int(sequence)})
                            : bytesOf({int(sequence >> 8), int(sequence & 0xFF)});
}

QString unit(char16_t code)
{
    return QString(QChar(code));
}

// Every sequence the code page decodes, by the character it decodes to, in
// ascending order of sequence.
QMap<char16_t, QList<unsigned>> sequencesByCharacter()
{
    QMap<char16_t, QList<unsigned>> table;
    for (unsigned sequence = 0; sequence < 0x10000; ++sequence) {
        // Bytes 01 to 80 are characters by themselves, so these values could only be read as two
        // characters.
        if (sequence >= 0x100 && sequence < 0x8100)
            continue;
        const cp932::Decoded decoded = cp932::decode(sequenceBytes(sequence));
        // Two single bytes get past the skip above as well: A1A1 is two half-width katakana, and
        // the size test drops it. Since the loop runs upwards, each list comes out ascending,
        // which the round-trip test relies on.
        if (decoded.ok() && decoded.text.size() == 1)
            table[decoded.text.at(0).unicode()].append(sequence);
    }
    return table;
}

} // namespace

class TestCp932 : public QObject
{
    Q_OBJECT

private slots:
    void decodesMicrosoftTable_data();
    void decodesMicrosoftTable();
    void reportsOffsetOfBadBytes_data();
    void reportsOffsetOfBadBytes();
    void leavesACutCharacterToTheNextPiece_data();
    void leavesACutCharacterToTheNextPiece();
    void roundTripsEveryDecodableSequence();
    void choosesWindowsSequenceForDuplicates_data();
    void choosesWindowsSequenceForDuplicates();
    void writesReferencesForCharactersWithNoForm_data();
    void writesReferencesForCharactersWithNoForm();
    void convertsLongMixedText();
};

void TestCp932::decodesMicrosoftTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("NUL") << bytesOf({0x00}) << unit(0x0000);
    QTest::newRow("1A stays 1A") << bytesOf({0x1A}) << unit(0x001A);
    QTest::newRow("1C stays 1C") << bytesOf({0x1C}) << unit(0x001C);
    QTest::newRow("7F stays 7F") << bytesOf({0x7F}) << unit(0x007F);
    QTest::newRow("5C backslash") << bytesOf({0x5C}) << unit(0x005C);
    QTest::newRow("7E tilde") << bytesOf({0x7E}) << unit(0x007E);
    QTest::newRow("80") << bytesOf({0x80}) << unit(0x0080);
    QTest::newRow("A0") << bytesOf({0xA0}) << unit(0xF8F0);
    QTest::newRow("FD") << bytesOf({0xFD}) << unit(0xF8F1);
    QTest::newRow("FF") << bytesOf({0xFF}) << unit(0xF8F3);
    // The half-width katakana keep one distance: DF is 3E above A1, and U+FF9F is 3E above U+FF61.
    QTest::newRow("katakana A1") << bytesOf({0xA1}) << unit(0xFF61);
    QTest::newRow("katakana DF") << bytesOf({0xDF}) << unit(0xFF9F);
    QTest::newRow("ideographic space") << bytesOf({0x81, 0x40}) << unit(0x3000);
    QTest::newRow("fullwidth backslash") << bytesOf({0x81, 0x5F}) << unit(0xFF3C);
    QTest::newRow("hiragana") << bytesOf({0x82, 0xA0}) << QStringLiteral("あ");
    QTest::newRow("first kanji") << bytesOf({0x88, 0x9F}) << QStringLiteral("亜");
    QTest::newRow("NEC row 13 first") << bytesOf({0x87, 0x40}) << QStringLiteral("①");
    QTest::newRow("NEC row 13 last") << bytesOf({0x87, 0x9C}) << unit(0x222A);
    QTest::newRow("NEC-selected first") << bytesOf({0xED, 0x40}) << unit(0x7E8A);
    QTest::newRow("NEC-selected last") << bytesOf({0xEE, 0xFC}) << unit(0xFF02);
    QTest::newRow("IBM first") << bytesOf({0xFA, 0x40}) << unit(0x2170);
    QTest::newRow("IBM last") << bytesOf({0xFC, 0x4B}) << unit(0x9ED1);
    // Lead bytes F0 to F9 each take 188 trail bytes, 63 from 40 to 7E and 125 from 80 to FC. Ten
    // times 188 is 1880, so the last code point is E000 + 757 hex.
    QTest::newRow("user-defined first") << bytesOf({0xF0, 0x40}) << unit(0xE000);
    QTest::newRow("user-defined last") << bytesOf({0xF9, 0xFC}) << unit(0xE757);
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("mixed") << QByteArray("<p>\x93\xfa\x96\x7b\xb1</p>")
                           << QStringLiteral("<p>日本ｱ</p>");
}

void TestCp932::decodesMicrosoftTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const cp932::Decoded decoded = cp932::decode(bytes);
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.text, text);
}

// The offset counts from the start of the input to the first byte of the bad character, even when
// it is the trail byte that is out of range. In 82 A0 EB 40 the kana takes bytes 0 and 1, so the
// error is at 2.
void TestCp932::reportsOffsetOfBadBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("offset");

    QTest::newRow("lead byte at the end") << QByteArray("ab\x81") << qsizetype(2);
    QTest::newRow("trail below 40") << QByteArray("\x81\x20") << qsizetype(0);
    QTest::newRow("trail 7F") << QByteArray("\x81\x7F") << qsizetype(0);
    QTest::newRow("trail FD") << QByteArray("\x81\xFD") << qsizetype(0);
    QTest::newRow("unassigned 8540") << QByteArray("\x85\x40") << qsizetype(0);
    QTest::newRow("unassigned EB40 after a kanji")
        << QByteArray("\x82\xA0\xEB\x40") << qsizetype(2);
    QTest::newRow("past the IBM extensions") << QByteArray("\xFC\x4C") << qsizetype(0);
    QTest::newRow("after a run of ASCII") << QByteArray("<html><body>\x81") << qsizetype(12);
}

void TestCp932::reportsOffsetOfBadBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, offset);

    const cp932::Decoded decoded = cp932::decode(bytes);
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.errorOffset, offset);
    // A failed decode hands back no part of the text, so a caller cannot take the good beginning
    // for the whole.
    QVERIFY(decoded.text.isEmpty());
}

void TestCp932::leavesACutCharacterToTheNextPiece_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("last");
    QTest::addColumn<qsizetype>("taken");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("errorOffset");

    // 93 may be the first half of a pair whose rest comes in the next piece: it is not taken, and
    // with last false it is no error.
    QTest::newRow("lead byte at a piece's end")
        << QByteArray("ab\x93") << false << qsizetype(2) << QStringLiteral("ab") << qsizetype(-1);
    // The same bytes with nothing to follow: the lone lead byte is now an error at 2.
    QTest::newRow("lead byte at the file's end")
        << QByteArray("ab\x93") << true << qsizetype(2) << QStringLiteral("ab") << qsizetype(2);
    QTest::newRow("pair at the end") << QByteArray("ab\x93\xfa") << false << qsizetype(4)
                                     << QStringLiteral("ab日") << qsizetype(-1);
    QTest::newRow("half-width kana at the end")
        << QByteArray("a\xb1") << false << qsizetype(2) << QStringLiteral("aｱ") << qsizetype(-1);
    // Row 85 has no characters, but a lone lead byte is not judged until its trail byte is seen.
    QTest::newRow("lead of an unassigned row at the end")
        << QByteArray("a\x85") << false << qsizetype(1) << QStringLiteral("a") << qsizetype(-1);
    // The pair is complete, so it is an error even in a piece that is not the last. The literal is
    // split because \x20b would read as one escape.
    QTest::newRow("bad pair before the end")
        << QByteArray("a\x81\x20" "b") << false << qsizetype(1) << QStringLiteral("a") << qsizetype(1);
}

void TestCp932::leavesACutCharacterToTheNextPiece()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, last);
    QFETCH(qsizetype, taken);
    QFETCH(QString, text);
    QFETCH(qsizetype, errorOffset);

    // decodePieceInto writes into the caller's memory, and one unit for each input byte is enough:
    // a byte or a pair gives a single unit.
    std::vector<char16_t> out(std::size_t(bytes.size()));
    const cp932::DecodedInto into = cp932::decodePieceInto(bytes, out.data(), last);
    QCOMPARE(into.taken, taken);
    QCOMPARE(into.errorOffset, errorOffset);
    QCOMPARE(QStringView(out.data(), into.length), text);
}

// Each sequence comes back as itself, or, where its character has several,
// as the one Windows writes: the lowest, the NEC-selected range ED40-EEFC
// only when nothing else decodes to the character.
void TestCp932::roundTripsEveryDecodableSequence()
{
    const QMap<char16_t, QList<unsigned>> table = sequencesByCharacter();
    // Keeps the loop below from passing over an empty or nearly empty table.
    QVERIFY(table.size() > 7000);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Starts from the lowest sequence and moves to the first one outside ED40-EEFC. U+7E8A has
        // ED40 and FA5C, so FA5C is expected; a character found only inside the range keeps its
        // first.
        unsigned expected = it->first();
        for (unsigned sequence : *it) {
            if (sequence < 0xED40 || sequence > 0xEEFC) {
                expected = sequence;
                break;
            }
        }
        const cp932::Encoded encoded = cp932::encode(unit(it.key()));
        QCOMPARE(encoded.unencodable, 0);
        QCOMPARE(encoded.bytes.toHex(), sequenceBytes(expected).toHex());
    }
}

void TestCp932::choosesWindowsSequenceForDuplicates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("髙 IBM over NEC-selected") << unit(0x9AD9) << bytesOf({0xFB, 0xFC});
    QTest::newRow("纊 IBM over NEC-selected") << unit(0x7E8A) << bytesOf({0xFA, 0x5C});
    QTest::newRow("ⅰ IBM over NEC-selected") << unit(0x2170) << bytesOf({0xFA, 0x40});
    QTest::newRow("≒ JIS over NEC row 13") << unit(0x2252) << bytesOf({0x81, 0xE0});
    QTest::newRow("∵ JIS over NEC and IBM") << unit(0x2235) << bytesOf({0x81, 0xE6});
    QTest::newRow("Ⅰ NEC row 13 over IBM") << unit(0x2160) << bytesOf({0x87, 0x54});
    QTest::newRow("№ NEC row 13 over IBM") << unit(0x2116) << bytesOf({0x87, 0x82});
    QTest::newRow("￢ JIS over both") << unit(0xFFE2) << bytesOf({0x81, 0xCA});
    QTest::newRow("＂ IBM over NEC-selected") << unit(0xFF02) << bytesOf({0xFA, 0x57});
    // The fullwidth forms own the JIS sequences here; the similar U+00A2, U+301C, U+2212 and
    // U+2016 get references in the next table.
    QTest::newRow("￠ fullwidth cent") << unit(0xFFE0) << bytesOf({0x81, 0x91});
    QTest::newRow("～ fullwidth tilde") << unit(0xFF5E) << bytesOf({0x81, 0x60});
    QTest::newRow("－ fullwidth minus") << unit(0xFF0D) << bytesOf({0x81, 0x7C});
    QTest::newRow("∥ parallel") << unit(0x2225) << bytesOf({0x81, 0x61});
}

void TestCp932::choosesWindowsSequenceForDuplicates()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(cp932::encode(text).bytes.toHex(), bytes.toHex());
}

void TestCp932::writesReferencesForCharactersWithNoForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("count");

    QTest::newRow("yen sign") << unit(0x00A5) << QByteArray("&#165;") << qsizetype(1);
    QTest::newRow("e acute") << QStringLiteral("café") << QByteArray("caf&#233;") << qsizetype(1);
    // Converters that map these one way to JIS characters; Windows does not.
    QTest::newRow("cent sign") << unit(0x00A2) << QByteArray("&#162;") << qsizetype(1);
    QTest::newRow("pound sign") << unit(0x00A3) << QByteArray("&#163;") << qsizetype(1);
    QTest::newRow("not sign") << unit(0x00AC) << QByteArray("&#172;") << qsizetype(1);
    QTest::newRow("double vertical line") << unit(0x2016) << QByteArray("&#8214;") << qsizetype(1);
    QTest::newRow("minus sign") << unit(0x2212) << QByteArray("&#8722;") << qsizetype(1);
    QTest::newRow("wave dash") << unit(0x301C) << QByteArray("&#12316;") << qsizetype(1);
    QTest::newRow("line separator") << unit(0x2028) << QByteArray("&#8232;") << qsizetype(1);
    // The pair D83D DE00 is one character: 0x10000 + 0x3D * 0x400 + 0x200 gives 0x1F600, which is
    // 128512 in decimal, and it counts once.
    QTest::newRow("emoji is one reference")
        << QStringLiteral("a😀b") << QByteArray("a&#128512;b") << qsizetype(1);
    QTest::newRow("largest code point")
        << QString::fromUcs4(U"\U0010FFFF") << QByteArray("&#1114111;") << qsizetype(1);
    // A surrogate without its partner names no character, so U+FFFD, 65533, stands in for it and
    // counts as one.
    QTest::newRow("lone high surrogate")
        << unit(0xD83D) + "x" << QByteArray("&#65533;x") << qsizetype(1);
    QTest::newRow("lone low surrogate") << unit(0xDE00) << QByteArray("&#65533;") << qsizetype(1);
    QTest::newRow("high surrogate at the end")
        << "x" + unit(0xD83D) << QByteArray("x&#65533;") << qsizetype(1);
    QTest::newRow("surrogates in the wrong order")
        << unit(0xDE00) + unit(0xD83D) << QByteArray("&#65533;&#65533;") << qsizetype(2);
    // Each unit grows to six bytes here, 240 for the 40, far more than the two that a character
    // with a form needs at most.
    QTest::newRow("many in a row")
        << QString(40, QChar(0x00E9)) << QByteArray("&#233;").repeated(40) << qsizetype(40);
    QTest::newRow("between kanji")
        << QStringLiteral("日é本") << QByteArray("\x93\xfa&#233;\x96\x7b") << qsizetype(1);
}

void TestCp932::writesReferencesForCharactersWithNoForm()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, count);

    const cp932::Encoded encoded = cp932::encode(text);
    QCOMPARE(encoded.bytes, bytes);
    QCOMPARE(encoded.unencodable, count);
}

// Runs of ASCII are taken several characters at a time; whatever the
// alignment, the whole text converts as its characters do one by one.
void TestCp932::convertsLongMixedText()
{
    const QString pieces[] = {QStringLiteral("<p>"),      QStringLiteral("漢字"),
                              QStringLiteral("ｶﾅ"),       QStringLiteral("a"),
                              QStringLiteral("かな\r\n"), QStringLiteral("</td>")};
    QString text;
    QByteArray expected;
    // A fixed seed gives the same text on each run, and unsigned arithmetic may wrap. The first
    // step gives 1103527590, whose upper half is 16838, and 16838 % 6 is 2: the half-width piece.
    unsigned state = 1;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245 + 12345;
        const QString &piece = pieces[(state >> 16) % std::size(pieces)];
        text += piece;
        expected += cp932::encode(piece).bytes;
    }
    const cp932::Encoded encoded = cp932::encode(text);
    QCOMPARE(encoded.bytes, expected);
    const cp932::Decoded decoded = cp932::decode(encoded.bytes);
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.text, text);
}

QTEST_APPLESS_MAIN(TestCp932)
#include "tst_cp932.moc"
