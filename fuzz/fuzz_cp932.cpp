// The code page 932 codec on any bytes and any UTF-16.
#include "files/cp932.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <algorithm>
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

void checkEncoding(const QString &text)
{
    const cp932::Encoded encoded = cp932::encode(text);
    const cp932::Decoded decoded = cp932::decode(encoded.bytes);
    FUZZ_REQUIRE(decoded.ok());
    qsizetype references = 0;
    FUZZ_REQUIRE(decoded.text == writtenForm(text, references));
    FUZZ_REQUIRE(encoded.unencodable == references);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDecoding(bytes);
    checkDecodingInto(bytes);
    checkSplitDecoding(bytes);
    checkEncoding(utf16FromBytes(data, size));
    return 0;
}
