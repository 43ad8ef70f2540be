/*
 * Runs PageCheck against the real check program and compares what its signals bring with what the
 * text itself says. The usual path is checked(), which connects a Run, starts the check and spins
 * the event loop until the finished signal or a time limit; tests that stop, restart or break a
 * check take the same steps by hand so that they can act in between. Two tests need no process:
 * one feeds CheckInput in pieces of different lengths, the other parses record lines directly.
 * Signals have to be connected before start, and a test must look at the outcome, since waiting
 * can also end without one.
 */
#include "check/checkrecords.h"
#include "check/checktext.h"
#include "check/pagecheck.h"
#include "processhelpers.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The check as the program runs it: quillnest-check in its own process on the
// text, its reports mapped back to the text, and the ways it can fail.
namespace
{
// The outcome starts as Failed and ended as false, so a check that never reports its end cannot
// pass for one that did its work.
struct Run {
    std::vector<CheckMessage> messages;
    PageCheck::Outcome outcome = PageCheck::Outcome::Failed;
    bool ended = false;
};

// Waits for the end, at most a minute.
void waitFor(const Run &run)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60'000);
    // processEvents sleeps until something happens. The guard's timeout is itself an event, so it
    // wakes the loop, which then finds the timer inactive. Nothing is returned about which of the
    // two ended the wait; the caller reads that from run.
    while (!run.ended && guard.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void collect(PageCheck &check, Run &run)
{
    // Reports come in batches, which are appended in the order they arrive. The lambda holds run
    // by reference, so run must stay in place while the check goes on.
    QObject::connect(&check, &PageCheck::messagesArrived, &check,
                     [&run](const std::vector<CheckMessage> &messages) {
                         run.messages.insert(run.messages.end(), messages.begin(), messages.end());
                     });
    QObject::connect(&check, &PageCheck::finished, &check, [&run](PageCheck::Outcome outcome) {
        run.outcome = outcome;
        run.ended = true;
    });
}

Run checked(const QString &text)
{
    PageCheck check(QStringLiteral(QUILLNEST_CHECK));
    Run run;
    collect(check, run);
    check.start(TextTree(text));
    waitFor(run);
    return run;
}

// A page that takes tidy a few seconds: many short paragraphs.
QString largePage()
{
    // The text passes 36,000,000 units by less than one paragraph, so the reserved room is enough
    // and the string is not copied again as it grows. The tests rely on its length to act while
    // the process still reads.
    QString text = QStringLiteral("<!DOCTYPE html>\r\n<title>t</title>\r\n");
    const QString paragraph = QStringLiteral("<p>段落の文 <b>bold</b> and more words</p>\r\n");
    text.reserve(40'000'000);
    while (text.size() < 36'000'000)
        text += paragraph;
    return text;
}

} // namespace

class TestPageCheck : public QObject
{
    Q_OBJECT

private slots:
    void reportsPointAtTheTextTheyName_data();
    void reportsPointAtTheTextTheyName();
    void inputHasOneLfForEveryLineBreak_data();
    void inputHasOneLfForEveryLineBreak();
    void commonReportsAreInJapanese_data();
    void commonReportsAreInJapanese();
    void recordsKeepTheirEscapedFields();
    void stoppedCheckEndsItsProcess();
    void checkingAgainLeavesTheFormerCheck();
    void failuresEndTheCheckAndSaySo_data();
    void failuresEndTheCheckAndSaySo();
};

// Each text holds unknown elements <x0>, <x1>, ..., which tidy reports at
// their "<": every such report must land there, and the text's column there
// must be tidy's.
void TestPageCheck::reportsPointAtTheTextTheyName_data()
{
    QTest::addColumn<QString>("text");
    const QChar nul(0), high(0xD800), low(0xDC00);
    QTest::newRow("CR LF") << QStringLiteral("<p>a<x0>\r\nb<x1>\r\n\r\n<x2>\r\n");
    QTest::newRow("lone CR") << QStringLiteral("a\r<x0>\rbc<x1>\r\r<x2>");
    QTest::newRow("lone LF") << QStringLiteral("a\n<x0>\nbc<x1>\n\n<x2>");
    QTest::newRow("mixed breaks") << QStringLiteral("\r\n<x0>\rb<x1>\nc<x2>\r\n\n\r<x3>");
    // Tab stops are eight columns apart: seven letters and a tab lead to column 9, eight letters
    // and a tab to column 17.
    QTest::newRow("tabs") << QStringLiteral("\t<x0>\n\t\t<x1>\nab\t<x2>\nabcdefg\t<x3>\n"
                                            "abcdefgh\t<x4>\n<p title=\"a\tb\"><x5>\n\t \t<x6>");
    QTest::newRow("tab after wide characters") << QStringLiteral("日本\t<x0>\n😀\t<x1>\n"
                                                                 "\t日\t<x2>");
    // A pair is two units of the QString but one character, so the first <x0> here has position 2.
    QTest::newRow("surrogate pairs") << QStringLiteral("😀<x0>😀😀<x1>\n𠮷野家<x2>\r\n😀\t😀<x3>");
    QTest::newRow("Japanese") << QStringLiteral("<p>日本語の段落<x0>です。ｶﾀｶﾅ<x1></p>\r\n"
                                                "全角　空白<x2>");
    QTest::newRow("noncharacters") << QStringLiteral("\uFFFF<x0>\uFFFE\uFDD0<x1>");
    // The literal is cut after \x1b because the letter a that follows would be read as another hex
    // digit. The next row cuts before b for the same reason.
    QTest::newRow("ESC after a tag") << QStringLiteral("<x0>\x1b<x1><p>\x1b\x1b<x2><p>\x1b"
                                                       "a<x3>");
    QTest::newRow("control characters") << QStringLiteral("a\x01\x02"
                                                          "b<x0>\x0b\x0c<x1>\x1b<x2>\x7f<x3>a") +
                                               nul + QStringLiteral("b<x4>\x01\t<x5>");
    QTest::newRow("byte-order marks") << QStringLiteral("\uFEFF<x0>\n\uFEFF<x1>a\uFEFF<x2>");
    // The halves stand apart on the first line. On the second the first high half is alone and the
    // other one forms a pair with the low half.
    QTest::newRow("lone surrogates") << QStringLiteral("a") + high + QStringLiteral("<x0>") + low +
                                            QStringLiteral("b<x1>\n") + high + high + low +
                                            QStringLiteral("<x2>");
    // The marks stand at 5000, 11004 and 17008, with letters, tabs and pairs before them on the
    // same line.
    QTest::newRow("long line") << QString(5000, u'a') + QStringLiteral("<x0>") +
                                      QStringLiteral("\tb").repeated(3000) +
                                      QStringLiteral("<x1>") + QStringLiteral("😀").repeated(3000) +
                                      QStringLiteral("<x2>\r\n<x3>");
}

void TestPageCheck::reportsPointAtTheTextTheyName()
{
    QFETCH(QString, text);
    const Run run = checked(text);
    QCOMPARE(run.outcome, PageCheck::Outcome::Checked);
    // The expected line and column are worked out anew from the text, not from anything the check
    // returned.
    const TextTree tree(text);
    const TidyColumns columns(tree);
    const qsizetype markers = text.count(QStringLiteral("<x"));
    qsizetype seen = 0;
    // From the last back, so that the long line's marks are looked up too.
    for (auto it = run.messages.rbegin(); it != run.messages.rend(); ++it) {
        const CheckMessage &message = *it;
        // The pages also draw other reports, such as one for a missing doctype, which say nothing
        // about the marks.
        if (message.key != "UNKNOWN_ELEMENT")
            continue;
        ++seen;
        QCOMPARE(message.level, CheckMessage::Level::Error);
        QCOMPARE(message.arguments.size(), 1);
        // A mark's name occurs once in its text, so the first match is the place the report means.
        const qsizetype expected = text.indexOf(message.arguments[0]);
        QVERIFY(expected >= 0);
        QCOMPARE(message.position, expected);
        // The tree counts lines from 0, the reports count them from 1.
        QCOMPARE(tree.lineOf(expected) + 1, qsizetype(message.line));
        QCOMPARE(columns.column(expected), message.column);
    }
    // Without this count a check that reported nothing would pass, as the loop would have compared
    // nothing.
    QCOMPARE(seen, markers);
}

void TestPageCheck::inputHasOneLfForEveryLineBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Together these halves make U+1F600, which is F0 9F 98 80 in UTF-8. A half on its own is
    // expected as EF BF BD, the replacement character U+FFFD.
    const QChar high(0xD83D), low(0xDE00);
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << QByteArray("a\nb\n");
    QTest::newRow("lone CR") << QStringLiteral("a\rb\r") << QByteArray("a\nb\n");
    // This is a CR, a CR LF and an LF: three breaks from four units.
    QTest::newRow("CR, CR LF, LF") << QStringLiteral("\r\r\n\n") << QByteArray("\n\n\n");
    QTest::newRow("two and three bytes")
        << QStringLiteral("é日") << QByteArray("\xC3\xA9\xE6\x97\xA5");
    QTest::newRow("surrogate pair") << QStringLiteral("a😀") << QByteArray("a\xF0\x9F\x98\x80");
    // Whether the high half is alone is known only once the text ends, so the last piece must
    // still give its bytes.
    QTest::newRow("lone high at the end")
        << QStringLiteral("a") + high << QByteArray("a\xEF\xBF\xBD");
    QTest::newRow("lone low") << QString(low) + QStringLiteral("b")
                              << QByteArray("\xEF\xBF\xBD"
                                            "b");
    // The first half must be given up when another high half follows, while the second is kept for
    // its low half.
    QTest::newRow("high, then a pair")
        << QString(high) + high + low << QByteArray("\xEF\xBF\xBD\xF0\x9F\x98\x80");
    QTest::newRow("CR before a pair")
        << QStringLiteral("\r😀\r") << QByteArray("\n\xF0\x9F\x98\x80\n");
}

// Every way of cutting the text into pieces gives the same bytes: a CR LF
// or a surrogate pair across two pieces included.
void TestPageCheck::inputHasOneLfForEveryLineBreak()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Pieces of one unit cut through each CR LF and each pair; the longest piece takes the text
    // whole.
    for (qsizetype pieceUnits = 1; pieceUnits <= text.size(); ++pieceUnits) {
        CheckInput input{TextTree(text, 2)};
        QByteArray bytes;
        // The loop asks atEnd and not whether bytes came, so a piece that gives none would not end
        // it early.
        while (!input.atEnd())
            bytes += input.next(pieceUnits);
        QCOMPARE(bytes, expected);
        // The byte count must lead back to the units read. "a\r\nb\r\n" becomes 4 bytes, and
        // unitsAt(4) must give 6.
        QCOMPARE(input.unitsAt(bytes.size()), text.size());
    }
}

void TestPageCheck::commonReportsAreInJapanese_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("expected");
    // A doctype and a title come first, so that the rows using them do not also draw the reports
    // for lacking either.
    const QString top = QStringLiteral("<!DOCTYPE html>\n<title>t</title>\n");
    QTest::newRow("missing end tag before another")
        << top + QStringLiteral("<div><span>y</div>") << QByteArray("MISSING_ENDTAG_BEFORE")
        << QStringLiteral("</div> の前に </span> がありません。");
    QTest::newRow("missing end tag")
        << top + QStringLiteral("<a href=\"x\">y") << QByteArray("MISSING_ENDTAG_FOR")
        << QStringLiteral("</a> がありません。");
    QTest::newRow("misnested") << top + QStringLiteral("<p><b><i>x</b></i></p>")
                               << QByteArray("NON_MATCHING_ENDTAG")
                               << QStringLiteral(
                                      "対応しない終了タグ </b> を </b> として読みます。");
    QTest::newRow("stray end tag")
        << top + QStringLiteral("<ul><li>x</ul></li>") << QByteArray("DISCARDING_UNEXPECTED")
        << QStringLiteral("ここにあるはずのない </li> を無視します。");
    QTest::newRow("unknown element")
        << top + QStringLiteral("<blah>x</blah>") << QByteArray("UNKNOWN_ELEMENT")
        << QStringLiteral("<blah> は知られていない要素です。");
    QTest::newRow("unknown attribute")
        << top + QStringLiteral("<p foo=\"1\">x</p>") << QByteArray("PROPRIETARY_ATTRIBUTE")
        << QStringLiteral("<p> の属性 \"foo\" は標準にない属性です。");
    QTest::newRow("repeated attribute")
        << top + QStringLiteral("<p class=\"a\" class=\"b\">x</p>")
        << QByteArray("REPEATED_ATTRIBUTE")
        << QStringLiteral("<p> の属性 \"class\" が繰り返されています。値 \"a\" は使われません。");
    QTest::newRow("unescaped &")
        << top + QStringLiteral("<p>a&b</p>") << QByteArray("UNKNOWN_ENTITY")
        << QStringLiteral("& がそのまま書かれているか、\"&b\" が知られていない文字参照です。");
    QTest::newRow("entity without ;")
        << top + QStringLiteral("<p>a &amp b</p>") << QByteArray("MISSING_SEMICOLON")
        << QStringLiteral("文字参照 \"&amp\" が ';' で終わっていません。");
    QTest::newRow("missing alt") << top + QStringLiteral("<img src=\"a.png\">")
                                 << QByteArray("MISSING_ATTRIBUTE")
                                 << QStringLiteral("<img> に \"alt\" 属性がありません。");
    QTest::newRow("missing doctype")
        << QStringLiteral("<title>t</title><p>x</p>") << QByteArray("MISSING_DOCTYPE")
        << QStringLiteral("<!DOCTYPE> 宣言がありません。");
    // A text of no length must still be started, read and reported on like another page.
    QTest::newRow("empty page") << QString() << QByteArray("MISSING_TITLE_ELEMENT")
                                << QStringLiteral("'title' 要素がないので補って読みます。");
    QTest::newRow("doctype after elements")
        << top + QStringLiteral("<p>x</p><!DOCTYPE html>") << QByteArray("DISCARDING_UNEXPECTED")
        << QStringLiteral("ここにあるはずのない <!DOCTYPE> を無視します。");
    // The attribute's name contains %2. If values were filled in one after another, that part
    // could be taken for a placeholder and replaced by the attribute's value, giving "a1b".
    QTest::newRow("a value like our own placeholder")
        << top + QStringLiteral("<p a%2b=\"1\">x</p>") << QByteArray("INVALID_ATTRIBUTE")
        << QStringLiteral("<p> の属性名 \"a%2b\" (値 \"1\") は正しくありません。");
    // A key without a Japanese text must come out with the English one and not as an empty string.
    QTest::newRow("others keep tidy's English")
        << top + QStringLiteral("<a id=\"x\">a</a><a id=\"x\">b</a>")
        << QByteArray("ANCHOR_NOT_UNIQUE") << QStringLiteral("<a> anchor \"x\" already defined");
}

void TestPageCheck::commonReportsAreInJapanese()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, key);
    QFETCH(QString, expected);
    const Run run = checked(page);
    QCOMPARE(run.outcome, PageCheck::Outcome::Checked);
    QStringList texts;
    // A page may draw several reports, so those with the row's key are gathered and one of them
    // has to match. On a failure the gathered texts are printed.
    for (const CheckMessage &message : run.messages) {
        if (message.key == key)
            texts << checkMessageText(message);
    }
    QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'|')));
}

void TestPageCheck::recordsKeepTheirEscapedFields()
{
    // Real tabs separate the fields, while a backslash and a letter stand for a tab or break
    // inside one. So a\tb\nc\\d\r in the record must come back as one field with a tab, a line
    // feed, a single backslash and a carriage return. The bytes E5 80 A4 are 値 in UTF-8.
    const std::optional<CheckRecord> record =
        parseCheckRecord("M\terror\t3\t14\tBAD_ATTRIBUTE_VALUE\ta\\tb\\nc\\\\d\\r\t<p>\t"
                         "\xE5\x80\xA4\\t");
    QVERIFY(record);
    QCOMPARE(record->kind, CheckRecord::Kind::Message);
    const CheckMessage &message = record->message;
    QCOMPARE(message.level, CheckMessage::Level::Error);
    QCOMPARE(message.line, 3);
    QCOMPARE(message.column, 14);
    QCOMPARE(message.english, QStringLiteral("a\tb\nc\\d\r"));
    QCOMPARE(message.arguments, (QStringList{QStringLiteral("<p>"), QStringLiteral("値\t")}));
    // A text that wants more values than came falls back to tidy's.
    QCOMPARE(checkMessageText(message), message.english);

    const std::optional<CheckRecord> progress = parseCheckRecord("P\t262144");
    QVERIFY(progress);
    QCOMPARE(progress->kind, CheckRecord::Kind::Progress);
    QCOMPARE(progress->bytes, 262144);
    // These must be refused and not read in part: an empty line, a level that is not accepted, a
    // line number that is no number, a progress record without its count, a D record with a
    // further field and an unknown kind.
    for (const QByteArray &line :
         {QByteArray(""), QByteArray("M\tinfo\t1\t1\tK\tt"), QByteArray("M\terror\tx\t1\tK\tt"),
          QByteArray("P\t"), QByteArray("D\tmore"), QByteArray("garbage")})
        QVERIFY2(!parseCheckRecord(line), line.constData());
}

void TestPageCheck::stoppedCheckEndsItsProcess()
{
    PageCheck check(QStringLiteral(QUILLNEST_CHECK));
    Run run;
    collect(check, run);
    QSignalSpy progressed(&check, &PageCheck::progressed);
    const QString page = largePage();
    check.start(TextTree(page));
    QVERIFY(check.isRunning());
    // The id is taken while the process runs, because it is needed after the check has let go of
    // it.
    const qint64 id = check.processId();
    // Waiting for progress makes sure that the process has begun to read; the bounds below show
    // that it has not finished.
    QVERIFY(progressed.wait(30'000));
    const qsizetype read = progressed.last().at(0).value<qsizetype>();
    QVERIFY(read > 0 && read < page.size());
    check.stop();
    waitFor(run);
    QVERIFY(run.ended);
    QCOMPARE(run.outcome, PageCheck::Outcome::Stopped);
    QVERIFY(!check.isRunning());
    // The process may leave the system a little after finished was emitted, so this polls.
    QTRY_VERIFY(!processExists(id));
}

void TestPageCheck::checkingAgainLeavesTheFormerCheck()
{
    PageCheck check(QStringLiteral(QUILLNEST_CHECK));
    Run run;
    collect(check, run);
    QSignalSpy progressed(&check, &PageCheck::progressed);
    QSignalSpy finished(&check, &PageCheck::finished);
    check.start(TextTree(largePage()));
    // The second start gives the check another process, so the former id has to be kept now.
    const qint64 former = check.processId();
    QVERIFY(progressed.wait(30'000));
    const QString page = QStringLiteral("<!DOCTYPE html>\n<title>t</title>\n<blah>x</blah>");
    check.start(TextTree(page));
    waitFor(run);
    QCOMPARE(run.outcome, PageCheck::Outcome::Checked);
    // The former check must end without a finished of its own; a second signal would look like the
    // new check's end.
    QCOMPARE(finished.size(), 1);
    QStringList keys;
    for (const CheckMessage &message : run.messages)
        keys << QString::fromLatin1(message.key);
    QCOMPARE(keys.count(QStringLiteral("UNKNOWN_ELEMENT")), 1);
    QTRY_VERIFY(!processExists(former));
}

void TestPageCheck::failuresEndTheCheckAndSaySo_data()
{
    // The fault is a word that the test below turns into an action or a setting; the outcome is
    // what PageCheck must report for it.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<PageCheck::Outcome>("outcome");
    QTest::newRow("killed") << QStringLiteral("kill") << PageCheck::Outcome::Failed;
    QTest::newRow("out of its memory")
        << QStringLiteral("memory") << PageCheck::Outcome::OutOfMemory;
    QTest::newRow("too slow") << QStringLiteral("time") << PageCheck::Outcome::TimedOut;
    QTest::newRow("no program") << QStringLiteral("program") << PageCheck::Outcome::NotStarted;
}

void TestPageCheck::failuresEndTheCheckAndSaySo()
{
    QFETCH(QString, fault);
    QFETCH(PageCheck::Outcome, outcome);
    // The suffix is joined to the path by the preprocessor's string rules, so QUILLNEST_CHECK has
    // to be a string literal.
    PageCheck check(fault == u"program" ? QStringLiteral(QUILLNEST_CHECK "-missing")
                                        : QStringLiteral(QUILLNEST_CHECK));
    Run run;
    collect(check, run);
    QSignalSpy progressed(&check, &PageCheck::progressed);
    // Limits are set before start. 4 * 1024 * 1024 is 4,194,304, far below the 36,000,000 units of
    // the page.
    if (fault == u"memory")
        check.setMemoryLimit(4 * 1024 * 1024);
    if (fault == u"time")
        check.setTimeLimit(200);
    check.start(TextTree(largePage()));
    if (fault == u"kill") {
        // The kill waits for progress, so that it hits a process at work and not one still being
        // started.
        QVERIFY(progressed.wait(30'000));
        killHard(check.processId());
    }
    // A check that has already ended, as may happen with a missing program, makes this return at
    // once.
    waitFor(run);
    QVERIFY(run.ended);
    QCOMPARE(run.outcome, outcome);
    QVERIFY(!check.isRunning());
}

// The signals need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestPageCheck)
#include "tst_pagecheck.moc"
