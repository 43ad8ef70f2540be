/*
 * Checks the tokeniser states that background work derives for lines deep inside a text against
 * those of one plain scan from its first line. The long sample texts hold a middle run that starts
 * in some other state than the start state, so work begun there cannot simply assume it. One test
 * drives StateDerivation on its own; the others change a document and let its layout derive. Those
 * that compare states call settleAll first, because what the layout keeps is only compared once
 * the outstanding work has been taken in.
 */
#include "colouredlayout.h"
#include "editor/statederivation.h"
#include "editor/textviewlayout.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <vector>

namespace
{
// The state at every line's start, each line scanned in turn from the first.
std::vector<html::State> scannedFromTheStart(const QString &text)
{
    const TextTree tree(text);
    std::vector<html::State> states{html::startState()};
    html::State state = html::startState();
    // The state after the last line starts no further line, so the loop stops one short and the
    // result has exactly one entry per line. The text "a\nb" gives two: the start state, and the
    // state after "a\n".
    for (qsizetype line = 0; line + 1 < tree.lineCount(); ++line) {
        const qsizetype end = tree.lineStart(line + 1);
        state = html::scan(state, text, tree.lineStart(line), end, false, nullptr).state;
        states.push_back(state);
    }
    return states;
}

QString repeated(const QString &line, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// Text before and after a long run of lines whose states are no data state.
QString across(const QString &opening, const QString &inside, const QString &closing)
{
    const QString plain = QStringLiteral("<p class=\"a\">b &amp; c</p>\n");
    return repeated(plain, 9000) + opening + repeated(inside, 9000) + closing +
           repeated(plain, 9000);
}

void documents()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a comment") << across(QStringLiteral("<!-- x\n"), QStringLiteral("<p>y</p>\n"),
                                         QStringLiteral("-->\n"));
    QTest::newRow("a script") << across(QStringLiteral("<script>\n"),
                                        QStringLiteral("if (a < b) { c('<p>'); }\n"),
                                        QStringLiteral("</script>\n"));
    // The second <script> after <!-- makes the first </script> of the closing end only the inner
    // level; --> then leaves the escape and the last </script> ends the element. The inside lines
    // hold a lone -> that must not be taken for the end of the escape.
    QTest::newRow("a script's escapes")
        << across(QStringLiteral("<script><!--<script>\n"), QStringLiteral("a </p> -> b\n"),
                  QStringLiteral("</script>--></script>\n"));
    QTest::newRow("an attribute's quote left open")
        << across(QStringLiteral("<a title=\"x\n"), QStringLiteral("<b>y</b> &amp;\n"),
                  QStringLiteral("\">z</a>\n"));
    QTest::newRow("a textarea") << across(QStringLiteral("<textarea>\n"),
                                          QStringLiteral("<p>y</p>\n"),
                                          QStringLiteral("</textarea>\n"));
    QTest::newRow("CR LF line ends")
        << across(QStringLiteral("<!--\r\n"), QStringLiteral("a\r\n"), QStringLiteral("-->\r\n"));
}

// Every state kept is the one a scan from the start finds; returns how
// many lines have one.
qsizetype compareKept(const TokenStates &states, const QString &text)
{
    const std::vector<html::State> expected = scannedFromTheStart(text);
    qsizetype kept = 0;
    bool same = true;
    states.forEachKept([&](qsizetype line, html::State state) {
        if (same && state != expected[std::size_t(line)]) {
            same = false;
            qWarning("line %lld kept 0x%llx, not 0x%llx", qlonglong(line), qulonglong(state.bits),
                     qulonglong(expected[std::size_t(line)].bits));
        }
        ++kept;
    });
    // Only the first wrong state is logged, but one is enough for -1, which tells a wrong state
    // apart from too few kept ones when a caller prints the result.
    return same ? kept : -1;
}
} // namespace

class TestStateDerivation : public QObject
{
    Q_OBJECT

private slots:
    void chunksMatchAScanFromTheStart_data();
    void chunksMatchAScanFromTheStart();
    void openingDerivesEveryCheckpoint_data();
    void openingDerivesEveryCheckpoint();
    void editsWhileDerivingLeaveRightStates_data();
    void editsWhileDerivingLeaveRightStates();
    void destroyedWhileDeriving();
};

void TestStateDerivation::chunksMatchAScanFromTheStart_data()
{
    documents();
}

void TestStateDerivation::chunksMatchAScanFromTheStart()
{
    QFETCH(QString, text);
    const std::vector<html::State> expected = scannedFromTheStart(text);
    // Lines 100 apart, a chunk or three of gaps each: many chunks start
    // inside the run, in a state other than the data state.
    std::vector<qsizetype> lines;
    for (qsizetype line = 0; line < qsizetype(expected.size()); line += 100)
        lines.push_back(line);
    for (const qsizetype chunkLines : {1, 3}) {
        StateDerivation derivation(TextTree(text), lines, html::startState(), 4, chunkLines);
        // The states are read only once finished() is true; until then the work may still be going
        // on.
        while (!derivation.finished())
            QThread::msleep(1);
        qsizetype guessedWrong = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const html::State right = expected[std::size_t(lines[i])];
            QCOMPARE(derivation.states()[i].bits, right.bits);
            // Counts the chunks whose first line does not begin in the start state. Of the 271
            // lines taken, those at index 91 to 180 lie in the run, so chunks of one line give 90
            // such starts and chunks of three give 30. Without the check on this count, a text
            // that never leaves the start state would pass and prove nothing.
            if (i % std::size_t(chunkLines) == 0 && right != html::startState())
                ++guessedWrong;
        }
        QVERIFY(guessedWrong > 10);
    }
}

void TestStateDerivation::openingDerivesEveryCheckpoint_data()
{
    documents();
}

void TestStateDerivation::openingDerivesEveryCheckpoint()
{
    QFETCH(QString, text);
    Coloured coloured;
    coloured.document.setText(text);
    // Work must still be outstanding here, or the states compared below would not show that
    // settling brings them in.
    QVERIFY(coloured.layout.derivingColours());
    settleAll(coloured.layout);
    QVERIFY(!coloured.layout.derivingColours());
    const qsizetype kept = compareKept(coloured.layout.tokenStates(), text);
    // A state for every block of lines.
    QVERIFY2(kept >= coloured.document.lineCount() / LineCounts::blockLength,
             qPrintable(QString::number(kept)));
}

void TestStateDerivation::editsWhileDerivingLeaveRightStates_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("linesRemoved");
    QTest::addColumn<QString>("inserted");
    // The comment runs over lines 9000 to 18000.
    QTest::newRow("a comment opened at the top") << 0 << 0 << QStringLiteral("<!--");
    QTest::newRow("the comment closed early") << 12000 << 0 << QStringLiteral("-->");
    QTest::newRow("a line break in the comment") << 15000 << 0 << QStringLiteral("\n");
    QTest::newRow("the comment's opening removed") << 8500 << 1000 << QString();
    QTest::newRow("lines over checkpoints replaced")
        << 20000 << 3000 << QStringLiteral("<a title=\"\n");
    QTest::newRow("many lines pasted")
        << 4000 << 0 << repeated(QStringLiteral("<p>\n<!-- a -->\n"), 6000);
    QTest::newRow("the whole text replaced")
        << 0 << 100000
        << across(QStringLiteral("<style>\n"), QStringLiteral("p { a: b }\n"),
                  QStringLiteral("</style>\n"));
}

void TestStateDerivation::editsWhileDerivingLeaveRightStates()
{
    QFETCH(int, line);
    QFETCH(int, linesRemoved);
    QFETCH(QString, inserted);
    Coloured coloured;
    TextDocument &document = coloured.document;
    document.setText(
        across(QStringLiteral("<!--\n"), QStringLiteral("<p>y</p>\n"), QStringLiteral("-->\n")));
    // Nothing settles before the edits: what is derived is taken after them.
    QVERIFY(coloured.layout.derivingColours());
    const qsizetype at = document.lineStart(line);
    // A count reaching past the last line, like the 100000 of the row that replaces the whole
    // text, is cut to the end of the text, as there is no line there to ask the start of.
    const qsizetype end = line + linesRemoved < document.lineCount()
                              ? document.lineStart(line + linesRemoved)
                              : document.length();
    document.replace(at, end - at, inserted, TextDocument::EditKind::Typing);
    // A second edit far after the first.
    document.replace(document.lineStart(document.lineCount() - 100), 0, QStringLiteral("<b "),
                     TextDocument::EditKind::Typing);
    // Lines shown meanwhile, as the box does.
    for (qsizetype shown = 0; shown < 40; ++shown)
        coloured.layout.colours(Segment{shown * 700, 0});
    settleAll(coloured.layout);
    const qsizetype kept = compareKept(coloured.layout.tokenStates(), document.text());
    // After edits, up to eight states fewer than one per block of lines are accepted, but those
    // that are kept must still match the edited text.
    QVERIFY2(kept >= document.lineCount() / LineCounts::blockLength - 8,
             qPrintable(QString::number(kept)));
}

void TestStateDerivation::destroyedWhileDeriving()
{
    // A view closed at once stops the threads and waits for them.
    for (int i = 0; i < 20; ++i) {
        // Declared inside the loop, so each pass destroys its layout straight after the check that
        // work is under way. The test passes by coming to its end without a crash or a hang.
        Coloured coloured;
        coloured.document.setText(repeated(QStringLiteral("<p>a</p>\n"), 200000));
        QVERIFY(coloured.layout.derivingColours());
    }
}

QTEST_MAIN(TestStateDerivation)
#include "tst_statederivation.moc"
