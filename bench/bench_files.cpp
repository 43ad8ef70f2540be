// Code page 932 throughput against glibc iconv, UTF-8 reading and writing
// against code page 932, opening a document into the editor against a bare
// QPlainTextEdit, and what deciding the encoding adds to opening, on a
// generated 10 MB Japanese HTML.
#include "../tests/fakes.h"
#include "benchtools.h"
#include "files/cp932.h"
#include "files/documentfiles.h"
#include "files/documentformat.h"
#include "files/fileencoding.h"
#include "editor/editorbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <iconv.h>
#include <tuple>

namespace
{

constexpr qsizetype targetBytes = 10 * 1000 * 1000;

// Paragraphs of kanji and kana between ASCII tags, CR LF line ends.
QString japaneseHtml()
{
    QString characters;
    for (char16_t c = u'あ'; c <= u'ん'; ++c)
        characters += QChar(c);
    for (char16_t c = u'ア'; c <= u'ン'; ++c)
        characters += QChar(c);
    characters +=
        QStringLiteral("日本語文書作成編集保存開閉表示会社東京大阪時間年月日本当学校先生"
                       "電話番号住所氏名情報技術開発環境設定確認変更新規画面入力出力、。「」");
    const QString tags[] = {QStringLiteral("<p>"),
                            QStringLiteral("</p>\r\n"),
                            QStringLiteral("<a href=\"http://example.jp/page.html\">"),
                            QStringLiteral("</a>"),
                            QStringLiteral("<b>"),
                            QStringLiteral("</b>"),
                            QStringLiteral("<br>\r\n"),
                            QStringLiteral("<tr><td class=\"cell\">")};
    QString html =
        QStringLiteral("<html>\r\n<head>\r\n<title>文書</title>\r\n</head>\r\n<body>\r\n");
    unsigned state = 12345;
    auto next = [&state](unsigned range) {
        state = state * 1103515245 + 12345;
        return (state >> 8) % range;
    };
    while (html.size() * 3 / 2 < targetBytes) {
        html += tags[next(std::size(tags))];
        const unsigned run = 4 + next(40);
        for (unsigned i = 0; i < run; ++i)
            html += characters[next(characters.size())];
        if (next(4) == 0)
            html += QStringLiteral(" HTML 4.01 ");
    }
    html += QStringLiteral("</body></html>");
    return html;
}

// Best of several runs, the two taking turns so that a busy machine slows
// both alike.
std::pair<double, double> bestOfTurns(int runs, const std::function<void()> &ours,
                                      const std::function<void()> &reference)
{
    double bestOurs = 1e9;
    double bestReference = 1e9;
    for (int i = 0; i < runs; ++i) {
        bestOurs = std::min(bestOurs, seconds(ours));
        bestReference = std::min(bestReference, seconds(reference));
    }
    return {bestOurs, bestReference};
}

QByteArray iconvConvert(const char *to, const char *from, const QByteArray &in, qsizetype outSize)
{
    iconv_t cd = iconv_open(to, from);
    QByteArray out(outSize, Qt::Uninitialized);
    char *inPtr = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    char *outPtr = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
        std::printf("iconv %s -> %s stopped at byte %lld\n", from, to,
                    qlonglong(in.size() - inLeft));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

void printRate(const char *what, double megabytes, std::pair<double, double> times)
{
    std::printf("%-8s quillnest %5.0f MB/s   iconv %5.0f MB/s   ratio %.2f (target >= 2)\n", what,
                megabytes / times.first, megabytes / times.second, times.second / times.first);
}

// Our UTF-8 step against the code page 932 one on the same text: the rate in
// MB/s of each file's own bytes, the figure a codec is judged by, and the time
// for the whole document, which is a third longer in UTF-8.
void printUnicodeRate(const char *what, double utf8Megabytes, double cp932Megabytes,
                      std::pair<double, double> times)
{
    const double utf8Rate = utf8Megabytes / times.first;
    const double cp932Rate = cp932Megabytes / times.second;
    std::printf("%-8s UTF-8 %5.0f MB/s (%4.1f ms)   code page 932 %5.0f MB/s (%4.1f ms)   "
                "ratio %.2f (target >= 1), time ratio %.2f\n",
                what, utf8Rate, times.first * 1e3, cp932Rate, times.second * 1e3,
                utf8Rate / cp932Rate, times.second / times.first);
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    const QString html = japaneseHtml();
    const cp932::Encoded encoded = cp932::encode(html);
    const QByteArray &bytes = encoded.bytes;
    qsizetype ascii = 0;
    for (char byte : bytes)
        ascii += uchar(byte) < 0x80;
    const double megabytes = bytes.size() / 1e6;
    std::printf("document: %.1f MB of code page 932, %lld characters, %.0f%% ASCII bytes, %lld "
                "without a form\n",
                megabytes, qlonglong(html.size()), 100.0 * ascii / bytes.size(),
                qlonglong(encoded.unencodable));

    const QByteArray utf16(reinterpret_cast<const char *>(html.utf16()), html.size() * 2);
    const bool sameDecode = iconvConvert("UTF-16LE", "CP932", bytes, bytes.size() * 2) == utf16;
    const bool sameEncode = iconvConvert("CP932", "UTF-16LE", utf16, bytes.size() + 16) == bytes;
    std::printf("iconv gives the same result: decode %s, encode %s\n", sameDecode ? "yes" : "NO",
                sameEncode ? "yes" : "NO");

    // Each run writes its output to new memory, as opening a file does; in
    // some sandboxes the first touch of that memory costs as much as the
    // conversion, and both converters pay it alike.
    const int runs = 9;
    printRate("decode", megabytes,
              bestOfTurns(
                  runs, [&] { cp932::decode(bytes); },
                  [&] { iconvConvert("UTF-16LE", "CP932", bytes, bytes.size() * 2); }));
    printRate("encode", megabytes,
              bestOfTurns(
                  runs, [&] { cp932::encode(html); },
                  [&] { iconvConvert("CP932", "UTF-16LE", utf16, bytes.size() + 16); }));

    // The same document as a UTF-8 file, read and written as the program does
    // it, against the same steps in code page 932.
    using documentformat::Encoding;
    const QByteArray utf8 = html.toUtf8();
    const bool sameText = documentformat::readAs(utf8, Encoding::Utf8).text ==
                              documentformat::readAs(bytes, Encoding::Cp932).text &&
                          documentformat::write(html, Encoding::Utf8).bytes == utf8 + "\r\n";
    std::printf("UTF-8 file: %.1f MB; reads to the same text and writes the same bytes: %s\n",
                utf8.size() / 1e6, sameText ? "yes" : "NO");
    printUnicodeRate("read", utf8.size() / 1e6, megabytes,
                     bestOfTurns(
                         runs, [&] { documentformat::readAs(utf8, Encoding::Utf8); },
                         [&] { documentformat::readAs(bytes, Encoding::Cp932); }));
    printUnicodeRate("write", utf8.size() / 1e6, megabytes,
                     bestOfTurns(
                         runs, [&] { documentformat::write(html, Encoding::Utf8); },
                         [&] { documentformat::write(html, Encoding::Cp932); }));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.html"));
    const QString utf8Path = dir.filePath(QStringLiteral("bench-utf8.html"));
    // The worst case for deciding: ASCII to the last character, so the UTF-8
    // attempt runs through nearly all of it before code page 932 is taken.
    const QString lateKanjiPath = dir.filePath(QStringLiteral("bench-late-kanji.html"));
    QByteArray lateKanji(bytes.size(), 'a');
    for (qsizetype i = 80; i < lateKanji.size(); i += 82) {
        lateKanji[i] = '\r';
        lateKanji[i + 1] = '\n';
    }
    lateKanji.append("\x93\xfa");
    if (!writeAll(path, bytes) || !writeAll(utf8Path, utf8) || !writeAll(lateKanjiPath, lateKanji))
        return 1;

    EditorBox editor;
    QPlainTextEdit bare;
    for (QWidget *widget : {static_cast<QWidget *>(&editor), static_cast<QWidget *>(&bare)}) {
        widget->resize(1200, 800);
        widget->show();
    }
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    DocumentFiles files(editor, boxes, dialogs);
    const QString decoded = cp932::decode(bytes).text;

    const auto [openOurs, openBare] = bestOfTurns(
        3,
        [&] {
            editor.setText(QString());
            app.processEvents();
            dialogs.answers = {path};
            files.open();
            app.processEvents();
        },
        [&] {
            bare.clear();
            app.processEvents();
            bare.setPlainText(decoded);
            app.processEvents();
        });
    if (!boxes.shown.isEmpty() ||
        editor.document().lineCount() != bare.document()->blockCount() + 1) {
        std::printf("opening went wrong: %lld boxes, %d lines against %d\n",
                    qlonglong(boxes.shown.size()), int(editor.document().lineCount()),
                    bare.document()->blockCount());
        return 1;
    }
    std::printf("open     DocumentFiles::open %4.0f ms   bare setPlainText %4.0f ms   "
                "ratio %.2f "
                "(target <= 1.3)\n",
                openOurs * 1e3, openBare * 1e3, openOurs / openBare);

    // Opening decides and decodes UTF-8 in one pass, and a code page 932 file
    // stops that pass at its first character that is not ASCII: what deciding
    // costs is what reading takes beyond reading in the known encoding.
    for (const auto &[name, filePath, content, expected] :
         {std::tuple{"cp932", path, bytes, Encoding::Cp932},
          std::tuple{"UTF-8", utf8Path, utf8, Encoding::Utf8},
          std::tuple{"late kanji cp932", lateKanjiPath, lateKanji, Encoding::Cp932}}) {
        if (documentformat::read(content).encoding != expected)
            return 1;
        const auto [deciding, known] = bestOfTurns(
            runs, [&] { documentformat::read(content); },
            [&] { documentformat::readAs(content, expected); });
        const double open = bestOfTurns(
                                3,
                                [&] {
                                    editor.setText(QString());
                                    app.processEvents();
                                    dialogs.answers = {filePath};
                                    files.open();
                                    app.processEvents();
                                },
                                [] {})
                                .first;
        if (!boxes.shown.isEmpty())
            return 1;
        const double added = std::max(0.0, deciding - known);
        std::printf("decide   %-16s file: read %5.1f ms, in its known encoding %5.1f ms, "
                    "DocumentFiles::open %4.0f ms; deciding adds %.1f %% (target <= 5)\n",
                    name, deciding * 1e3, known * 1e3, open * 1e3, 100 * added / open);
    }
    return 0;
}
