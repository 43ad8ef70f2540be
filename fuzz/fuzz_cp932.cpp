// The code page 932 codec on any bytes and any UTF-16, and deciding which
// encoding a file is read in.
#include "files/cp932.h"
#include "files/documentformat.h"
#include "files/fileencoding.h"
#include "files/utf8.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

// Every character that some sequence of the code page decodes to, found by
// decoding all of them: the characters the encoder must write as bytes.
const std::vector<bool> &decodable()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> found(0x10000, false);
        auto mark = [&found](QByteArrayView sequence) {
            const cp932::Decoded decoded = cp932::decode(sequence);
            if (decoded.ok() && decoded.text.size() == 1)
                found[decoded.text[0].unicode()] = true;
        };
        for (int first = 0; first < 256; ++first) {
            const char one[] = {char(first)};
            mark(QByteArrayView(one, 1));
            for (int second = 0; second < 256; ++second) {
                const char two[] = {char(first), char(second)};
                mark(QByteArrayView(two, 2));
            }
        }
        return found;
    }();
    return table;
}

// What decoding the encoder's bytes must give back: the text with every
// character that has no form replaced by its decimal reference, a lone
// surrogate by that of U+FFFD.
QString writtenForm(const QString &text, qsizetype &references)
{
    QString out;
    references = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(unit, text[++i].unicode());
        else if (QChar::isSurrogate(unit))
            code = 0xFFFD;
        else if (decodable()[unit]) {
            out.append(QChar(unit));
            continue;
        }
        out.append(QStringLiteral("&#%1;").arg(quint32(code)));
        ++references;
    }
    return out;
}

void checkDecoding(QByteArrayView bytes)
{
    const cp932::Decoded decoded = cp932::decode(bytes);
    // DEL is never a trail byte: whatever comes before it decodes as it did alone.
    const cp932::Decoded followed = cp932::decode(QByteArray(bytes.data(), bytes.size()) + '\x7f');
    FUZZ_REQUIRE(followed.errorOffset == decoded.errorOffset);
    FUZZ_REQUIRE(followed.ok() ? followed.text == decoded.text + u'\x7f' : followed.text.isEmpty());
    if (!decoded.ok()) {
        const qsizetype at = decoded.errorOffset;
        FUZZ_REQUIRE(decoded.text.isEmpty());
        FUZZ_REQUIRE(at < bytes.size());
        // Everything before the offset is whole sequences; the sequence there is bad.
        FUZZ_REQUIRE(cp932::decode(bytes.first(at)).ok());
        const cp932::Decoded bad =
            cp932::decode(bytes.sliced(at, std::min<qsizetype>(2, bytes.size() - at)));
        FUZZ_REQUIRE(bad.errorOffset == 0);
        return;
    }
    FUZZ_REQUIRE(decoded.text.size() <= bytes.size());
    FUZZ_REQUIRE(decoded.text.size() * 2 >= bytes.size());

    const cp932::Encoded encoded = cp932::encode(decoded.text);
    FUZZ_REQUIRE(encoded.unencodable == 0);
    // Duplicates may come back as Windows' choice among them, never as another length.
    FUZZ_REQUIRE(encoded.bytes.size() == bytes.size());
    const cp932::Decoded again = cp932::decode(encoded.bytes);
    FUZZ_REQUIRE(again.ok());
    FUZZ_REQUIRE(again.text == decoded.text);
    FUZZ_REQUIRE(cp932::encode(again.text).bytes == encoded.bytes);
}

// Into a buffer of exactly the promised size, so that the sanitizer sees any
// write past it.
void checkDecodingInto(QByteArrayView bytes)
{
    std::vector<char16_t> buffer(std::size_t(bytes.size()));
    const cp932::DecodedInto into = cp932::decodeInto(bytes, buffer.data());
    const cp932::Decoded decoded = cp932::decode(bytes);
    FUZZ_REQUIRE(into.errorOffset == decoded.errorOffset);
    const QString before =
        into.ok() ? decoded.text : cp932::decode(bytes.first(into.errorOffset)).text;
    FUZZ_REQUIRE(QStringView(buffer.data(), into.length) == before);
}

// Text decoded in two parts that each end a sequence is the text of the whole.
void checkSplitDecoding(QByteArrayView bytes)
{
    const QByteArrayView first = bytes.first(bytes.size() / 2);
    const QByteArrayView second = bytes.sliced(bytes.size() / 2);
    const cp932::Decoded one = cp932::decode(first);
    const cp932::Decoded two = cp932::decode(second);
    if (one.ok() && two.ok())
        FUZZ_REQUIRE(cp932::decode(bytes).text == one.text + two.text);
}

// Piece sizes drawn from the bytes themselves, so that a crash replays.
std::vector<qsizetype> pieceSizes(QByteArrayView bytes)
{
    std::uint32_t state = std::uint32_t(qHash(bytes)) | 1;
    std::vector<qsizetype> sizes;
    for (qsizetype total = 0; total < bytes.size();) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly a few bytes, so that pieces end inside characters and CR LFs.
        const qsizetype size = 1 + (state % 8 == 0 ? state % 2048 : state % 5);
        sizes.push_back(size);
        total += size;
    }
    return sizes;
}

// Decoding piece by piece, each piece beginning with what the last one left,
// gives the characters and the bad offset of decoding the whole.
template <typename Decode>
void checkPieceDecoding(QByteArrayView bytes, Decode decode, qsizetype wholeLength,
                        qsizetype wholeBad)
{
    std::vector<char16_t> buffer(std::size_t(bytes.size()));
    qsizetype from = 0;
    qsizetype written = 0;
    qsizetype bad = -1;
    for (qsizetype end = 0; const qsizetype size : pieceSizes(bytes)) {
        end = std::min(bytes.size(), end + size);
        const bool last = end == bytes.size();
        const auto [length, taken, errorOffset] =
            decode(bytes.sliced(from, end - from), buffer.data() + written, last);
        FUZZ_REQUIRE(errorOffset >= 0 || (last ? taken == end - from : end - from - taken <= 3));
        written += length;
        if (errorOffset >= 0) {
            bad = from + errorOffset;
            break;
        }
        from += taken;
        if (last)
            break;
    }
    FUZZ_REQUIRE(bad == wholeBad);
    FUZZ_REQUIRE(written == wholeLength);
}

void checkPieceDecoders(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::vector<char16_t> whole(std::size_t(bytes.size()));
    const cp932::DecodedInto cp932Whole = cp932::decodeInto(bytes, whole.data());
    checkPieceDecoding(
        bytes,
        [](QByteArrayView piece, char16_t *out, bool last) {
            const cp932::DecodedInto into = cp932::decodePieceInto(piece, out, last);
            return std::tuple{into.length, into.taken, into.errorOffset};
        },
        cp932Whole.length, cp932Whole.errorOffset);
    const utf8::Decoded utf8Whole = utf8::decodeInto(bytes, whole.data());
    checkPieceDecoding(
        bytes,
        [](QByteArrayView piece, char16_t *out, bool last) {
            const utf8::Decoded decoded = utf8::decodePieceInto(piece, out, last);
            return std::tuple{decoded.length, decoded.taken, decoded.scan.bad.offset};
        },
        utf8Whole.length, utf8Whole.scan.bad.offset);
}

// Opening from pieces of random sizes reads what opening the whole reads.
void checkPieceReading(QByteArrayView bytes)
{
    const documentformat::Opened whole = documentformat::read(bytes);
    documentformat::PieceReader reader;
    qsizetype from = 0;
    for (const qsizetype size : pieceSizes(bytes)) {
        const qsizetype length = std::min(size, bytes.size() - from);
        from += length;
        reader.add(bytes.sliced(from - length, length), from == bytes.size());
    }
    if (bytes.isEmpty())
        reader.add({}, true);
    const documentformat::Opened pieces = reader.finish();
    FUZZ_REQUIRE(pieces.text == whole.text && pieces.encoding == whole.encoding);
    FUZZ_REQUIRE(pieces.bad.offset == whole.bad.offset && pieces.bad.length == whole.bad.length);
    FUZZ_REQUIRE(
        reader.badSequence() ==
        (whole.ok() ? QByteArrayView() : bytes.sliced(whole.bad.offset, whole.bad.length)));
}

void checkEncoding(const QString &text)
{
    const cp932::Encoded encoded = cp932::encode(text);
    const cp932::Decoded decoded = cp932::decode(encoded.bytes);
    FUZZ_REQUIRE(decoded.ok());
    qsizetype references = 0;
    FUZZ_REQUIRE(decoded.text == writtenForm(text, references));
    FUZZ_REQUIRE(encoded.unencodable == references);
}

using fileencoding::Encoding;

// The same bytes decide the same way, a declaration is looked for in the
// first 1024 bytes only, and what opening accepts is saved in the encoding it
// was read in and reads back the same.
void checkDeciding(QByteArrayView bytes)
{
    const QByteArray copy(bytes.data(), bytes.size());
    const Encoding decided = fileencoding::decide(bytes);
    FUZZ_REQUIRE(fileencoding::decide(copy) == decided);
    const std::optional<Encoding> declared = fileencoding::declared(bytes);
    const QByteArray window = copy.first(std::min<qsizetype>(copy.size(), 1024));
    FUZZ_REQUIRE(fileencoding::declared(window) == declared);
    if (window.size() == 1024)
        FUZZ_REQUIRE(fileencoding::declared(window + "<meta charset=utf-8>") == declared);

    const documentformat::Opened read = documentformat::read(bytes);
    const documentformat::Opened again = documentformat::read(copy);
    FUZZ_REQUIRE(again.text == read.text && again.encoding == read.encoding &&
                 again.bad.offset == read.bad.offset && again.bad.length == read.bad.length);
    if (!read.ok()) {
        FUZZ_REQUIRE(read.encoding == decided);
        FUZZ_REQUIRE(read.text.isEmpty());
        const documentformat::Opened first = documentformat::readAs(bytes, decided);
        FUZZ_REQUIRE(first.bad.offset == read.bad.offset && first.bad.length == read.bad.length);
        FUZZ_REQUIRE(read.bad.offset < bytes.size() && read.bad.length > 0 &&
                     read.bad.offset + read.bad.length <= bytes.size());
        return;
    }
    // Either the decided encoding or, where it did not fit, the other of
    // UTF-8 and code page 932; code page 932 text is what it always was.
    const bool isUtf8 = decided == Encoding::Utf8 || decided == Encoding::Utf8WithMark;
    FUZZ_REQUIRE(read.encoding == decided ||
                 (decided == Encoding::Cp932 && read.encoding == Encoding::Utf8) ||
                 (isUtf8 && read.encoding == Encoding::Cp932));
    FUZZ_REQUIRE(documentformat::readAs(bytes, read.encoding).text == read.text);
    // The other encoding only where the decided one does not fit.
    if (read.encoding != decided)
        FUZZ_REQUIRE(!documentformat::readAs(bytes, decided).ok());

    const documentformat::Written written = documentformat::write(read.text, read.encoding);
    FUZZ_REQUIRE(written.unencodable == 0);
    FUZZ_REQUIRE(written.bytes.startsWith(fileencoding::markOf(read.encoding)));
    const documentformat::Opened reread = documentformat::readAs(written.bytes, read.encoding);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(reread.text == QStringLiteral("\r\n") + read.text);
}

// Qt's UTF-8 decoder, a mark at the start kept as a character like ours.
QString qtFromUtf8(QByteArrayView bytes, bool *failed = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (failed)
        *failed = decoder.hasError();
    return text;
}

// The strict UTF-8 reading against Qt's decoder, which refuses the same
// overlong forms, surrogates and code points above U+10FFFF.
void checkUtf8(QByteArrayView bytes)
{
    bool qtFailed = false;
    const QString qtText = qtFromUtf8(bytes, &qtFailed);
    const utf8::Scan scan = utf8::scan(bytes);
    FUZZ_REQUIRE(scan.bad.found() == qtFailed);

    std::vector<char16_t> buffer(std::size_t(bytes.size()));
    const utf8::Decoded decoded = utf8::decodeInto(bytes, buffer.data());
    FUZZ_REQUIRE(decoded.scan.bad.offset == scan.bad.offset);
    FUZZ_REQUIRE(decoded.scan.bad.length == scan.bad.length);
    if (scan.bad.found()) {
        // Up to the bad bytes all is well; the bytes there are bad on their own.
        FUZZ_REQUIRE(!utf8::scan(bytes.first(scan.bad.offset)).bad.found());
        FUZZ_REQUIRE(scan.bad.length >= 1 && scan.bad.length <= 3);
        const utf8::Scan there = utf8::scan(bytes.sliced(scan.bad.offset, scan.bad.length));
        FUZZ_REQUIRE(there.bad.offset == 0 && there.bad.length == scan.bad.length);
        FUZZ_REQUIRE(QStringView(buffer.data(), decoded.length) ==
                     qtFromUtf8(bytes.first(scan.bad.offset)));
        return;
    }
    FUZZ_REQUIRE(scan.multiByte == decoded.scan.multiByte);
    FUZZ_REQUIRE(scan.multiByte == (qtText.size() < bytes.size()));
    FUZZ_REQUIRE(QStringView(buffer.data(), decoded.length) == qtText);
}

// Writing UTF-8 and UTF-16 against Qt, whose UTF-8 encoder writes a lone
// surrogate as U+FFFD, as the program does in both.
void checkUnicodeWriting(const QString &text)
{
    std::vector<char> buffer(std::size_t(3 * text.size() + 3));
    const utf8::Encoded encoded = utf8::encodeInto(text, buffer.data());
    // QString::toUtf8() would write "?" instead.
    QStringEncoder qtEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray qt = qtEncoder(text);
    FUZZ_REQUIRE(QByteArrayView(buffer.data(), encoded.length) == qt);
    FUZZ_REQUIRE((encoded.loneSurrogates == 0) == text.isValidUtf16());

    const QString replaced = qtFromUtf8(qt);
    for (const auto [encoding, qtEncoding] :
         {std::pair{Encoding::Utf16LittleEndian, QStringDecoder::Utf16LE},
          std::pair{Encoding::Utf16BigEndian, QStringDecoder::Utf16BE}}) {
        const documentformat::Written written = documentformat::write(text, encoding);
        FUZZ_REQUIRE(written.unencodable == encoded.loneSurrogates);
        QStringDecoder decoder(qtEncoding, QStringDecoder::Flag::Stateless |
                                               QStringDecoder::Flag::ConvertInitialBom);
        FUZZ_REQUIRE(written.bytes.startsWith(fileencoding::markOf(encoding)));
        FUZZ_REQUIRE(decoder(written.bytes.sliced(2)) == replaced + QStringLiteral("\r\n"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDecoding(bytes);
    checkDecodingInto(bytes);
    checkSplitDecoding(bytes);
    checkPieceDecoders(bytes);
    checkPieceReading(bytes);
    checkEncoding(utf16FromBytes(data, size));
    checkDeciding(bytes);
    checkUtf8(bytes);
    checkUnicodeWriting(utf16FromBytes(data, size));
    return 0;
}
