// The document's line handling: the read form and the written form of a
// file, the editor's document, and the line break conversions between the
// document and the clipboard.
#include "files/cp932.h"
#include "files/documentformat.h"
#include "fuzzcheck.h"
#include "platform/linebreaks.h"
#include "text/textdocument.h"

#include <QByteArray>
#include <QStringList>

namespace
{

using documentformat::Encoding;

constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';
constexpr char16_t paragraphSeparator = 0x2029;

bool crLfAt(const QString &text, qsizetype i)
{
    return text[i] == cr && i + 1 < text.size() && text[i + 1] == lf;
}

// A file's characters as a line-by-line reader takes them: CR LF or a lone CR
// ends a line, the end of the file ends the last line unless a terminator
// just did.
QString readLineByLine(const QString &content)
{
    QStringList lines;
    QString line;
    bool lineOpen = false;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] == cr) {
            lines.append(line);
            line.clear();
            lineOpen = false;
            if (crLfAt(content, i))
                ++i;
        } else {
            line.append(content[i]);
            lineOpen = true;
        }
    }
    if (lineOpen)
        lines.append(line);
    QString text;
    for (const QString &each : lines)
        text += QStringLiteral("\r\n") + each;
    return text;
}

// Text with each line break of the given kinds made CR LF; CR LF counts as one.
QString withCrLf(const QString &text, bool lineFeeds, bool paragraphSeparators)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (crLfAt(text, i)) {
            out += u"\r\n";
            ++i;
        } else if (c == cr || (lineFeeds && c == lf) ||
                   (paragraphSeparators && c == paragraphSeparator)) {
            out += u"\r\n";
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString selected(TextDocument &editor, qsizetype from, qsizetype to)
{
    editor.setSelection(from, to);
    return editor.selText();
}

// The text put into the editor's document and read back. A short and a long
// selection make the whole.
QString throughEditor(const QString &document)
{
    static TextDocument editor;
    editor.setText(document);
    const QString whole = editor.text();
    const qsizetype end = editor.length();
    const qsizetype split = editor.snapped(end / 8);
    FUZZ_REQUIRE(selected(editor, 0, split) + selected(editor, split, end) == whole);
    return whole;
}

void checkFileBytes(QByteArrayView bytes)
{
    const cp932::Decoded decoded = cp932::decode(bytes);
    const documentformat::Opened read = documentformat::readAs(bytes, Encoding::Cp932);
    FUZZ_REQUIRE(read.bad.offset == decoded.errorOffset);
    if (!read.ok())
        return;
    FUZZ_REQUIRE(read.text == readLineByLine(decoded.text));

    // Opened and saved again, a file comes back with one more empty line at its top.
    const documentformat::Written saved = documentformat::write(read.text);
    FUZZ_REQUIRE(saved.unencodable == 0);
    const documentformat::Opened reopened = documentformat::readAs(saved.bytes, Encoding::Cp932);
    FUZZ_REQUIRE(reopened.ok());
    FUZZ_REQUIRE(reopened.text == QStringLiteral("\r\n") + read.text);

    // The editor shows and gives back exactly what was read.
    FUZZ_REQUIRE(throughEditor(read.text) == read.text);
}

void checkText(const QString &text)
{
    const cp932::Encoded encoded = cp932::encode(text);
    const documentformat::Written written = documentformat::write(text);
    FUZZ_REQUIRE(written.bytes == encoded.bytes + "\r\n");
    FUZZ_REQUIRE(written.unencodable == encoded.unencodable);

    // Read back, the text gains its leading CR LF and a lone CR becomes a line end.
    const QString characters = cp932::decode(encoded.bytes).text;
    const documentformat::Opened reread = documentformat::readAs(written.bytes, Encoding::Cp932);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(reread.text == QStringLiteral("\r\n") + withCrLf(characters, false, false));

    // Every character comes back as itself: lone CRs and LFs, U+2028,
    // U+2029, U+FDD0 and U+FDD1 included.
    FUZZ_REQUIRE(throughEditor(text) == text);

    const QString pasted = linebreaks::toCrLf(text);
    FUZZ_REQUIRE(pasted == withCrLf(text, true, true));
    FUZZ_REQUIRE(linebreaks::toCrLf(pasted) == pasted);
    const QString copied = linebreaks::toLineFeeds(pasted);
    FUZZ_REQUIRE(!copied.contains(QChar(cr)));
    FUZZ_REQUIRE(linebreaks::toCrLf(copied) == pasted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkFileBytes(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkText(utf16FromBytes(data, size));
    return 0;
}
