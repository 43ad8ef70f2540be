/*
 * Runs edits, selections and undo on a TextDocument and compares its text and line numbers with a
 * model that is simple enough to be right at sight. The model is a flat string edited the same
 * way, with its line starts counted again from nothing for each comparison. Most tests are tables
 * of small cases around CR LF pairs, which count as two positions but one break; a seeded random
 * run and trees with leaves of a few units look for the cases the tables miss. Undo is tested both
 * for the text it gives back and for where one step ends and the next begins.
 */
#include "text/textdocument.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

// The document against plain std::u16string text, whose lines are found
// afresh from the units every time.
namespace
{

// There is always a first line at 0, so an empty text has one line, and a break at the very end
// opens an empty last line. A CR followed by LF is passed over and its LF starts the line:
// "a\r\n\rb" gives 0, 3 and 4.
std::vector<qsizetype> modelLineStarts(const std::u16string &text)
{
    std::vector<qsizetype> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crLf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (text[i] == u'\n' || (text[i] == u'\r' && !crLf))
            starts.push_back(qsizetype(i + 1));
    }
    return starts;
}

std::u16string model(const QString &text)
{
    // The length is passed along because a NUL is an ordinary unit here; without it the copy would
    // stop at the first one.
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          std::size_t(text.size()));
}

std::vector<qsizetype> documentLineStarts(const TextDocument &document)
{
    std::vector<qsizetype> starts;
    for (qsizetype line = 0; line < document.lineCount(); ++line)
        starts.push_back(document.lineStart(line));
    return starts;
}

// Joined into one string so that a failed QCOMPARE prints both lists whole. The "starts" column of
// linesEndAtEachKindOfBreak is written in the same form.
QString describe(const std::vector<qsizetype> &starts)
{
    QStringList parts;
    for (qsizetype s : starts)
        parts << QString::number(s);
    return parts.join(u',');
}

// Every line start, and the line of every position, as the text gives them.
void compareLines(const TextDocument &document, const std::u16string &text)
{
    const std::vector<qsizetype> starts = modelLineStarts(text);
    QCOMPARE(describe(documentLineStarts(document)), describe(starts));
    std::size_t line = 0;
    for (qsizetype position = 0; position <= qsizetype(text.size()); ++position) {
        while (line + 1 < starts.size() && starts[line + 1] <= position)
            ++line;
        QCOMPARE(document.lineOf(position), qsizetype(line));
    }
}

// One user action of a script: "t" types its text a unit at a time, "s" sets
// the selected text, "e" is Enter with "<br>" before the break, "b" is Enter
// alone, "c" puts the caret at its number, "u" undoes, "r" redoes.
void play(TextDocument &document, const QString &script)
{
    // The first character of each part is read unchecked, so a script must not be empty or have
    // two bars in a row. A letter that is not listed does nothing, without a message.
    for (const QString &action : script.split(u'|')) {
        const QChar kind = action.at(0);
        const QString argument = action.mid(1);
        if (kind == u't') {
            for (QChar c : argument)
                document.replaceSelection(QString(c), TextDocument::EditKind::Typing);
        } else if (kind == u's') {
            document.setSelText(argument);
        } else if (kind == u'e' || kind == u'b') {
            // The <br> and the break are two edits; the bracket around them makes a single undo
            // take back both. The script "tab|e" therefore undoes from "ab<br>\r\n" straight to
            // "ab".
            document.beginAction();
            if (kind == u'e')
                document.setSelText(QStringLiteral("<br>"));
            document.replaceSelection(QStringLiteral("\r\n"), TextDocument::EditKind::Typing);
            document.endAction();
        } else if (kind == u'c') {
            document.setSelStart(argument.toInt());
        } else if (kind == u'u') {
            document.undo();
        } else if (kind == u'r') {
            document.redo();
        }
    }
}

} // namespace

class TestTextDocument : public QObject
{
    Q_OBJECT

private slots:
    void everyUnitIsKeptAsItself_data();
    void everyUnitIsKeptAsItself();
    void linesEndAtEachKindOfBreak_data();
    void linesEndAtEachKindOfBreak();
    void editsKeepTheLinesOfTheNewText_data();
    void editsKeepTheLinesOfTheNewText();
    void positionsCountCrLfAsTwo_data();
    void positionsCountCrLfAsTwo();
    void setSelTextReplacesTheSelection();
    void setTextPutsCaretAtStartAndForgetsUndo();
    void undoStepsFollowUserActions_data();
    void undoStepsFollowUserActions();
    void undoRestoresTheSelection();
    void anEditAfterUndoDropsTheRedo();
    void namedStepIsDoneUntilUndoneOrDropped_data();
    void namedStepIsDoneUntilUndoneOrDropped();
    void replaceKeepingSelectionIsOneStep();
    void randomEditsMatchAStringModel_data();
    void randomEditsMatchAStringModel();
    void unitsAtLeafSeamsKeepTheirLines_data();
    void unitsAtLeafSeamsKeepTheirLines();
    void farApartEditsKeepTheTreeShallow();
    void changesNameTheLinesTheyTouch();
};

void TestTextDocument::everyUnitIsKeptAsItself_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("crlf lines") << QStringLiteral("a\r\nb\r\n\r\nc\r\n");
    QTest::newRow("lone lf and lone cr") << QStringLiteral("A\nB\rC\n\r");
    QTest::newRow("separators") << QString::fromUtf16(u"a\u2028b\u2029c");
    QTest::newRow("frame marks") << QString::fromUtf16(u"\uFDD0x\uFDD1");
    // The length is given because fromUtf16 otherwise stops at the first NUL, which would cut this
    // text to one unit.
    QTest::newRow("nbsp, nul and controls")
        << QString::fromUtf16(u"\u00a0\u0000\u0001\u001a\u007f", 5);
    QTest::newRow("lone surrogates") << QString::fromUtf16(u"\xd800x\xdc00", 3);
    QTest::newRow("kanji and emoji") << QStringLiteral("漢字ｶﾀｶﾅ😀");
}

void TestTextDocument::everyUnitIsKeptAsItself()
{
    QFETCH(QString, text);
    TextDocument document;
    document.setText(text);
    QCOMPARE(document.text(), text);
    QCOMPARE(document.textLength(), text.size());
    // Built up by edits, the same text comes out the same.
    TextDocument typed;
    // One unit per edit means that a CR arrives before its LF and a high surrogate before its low
    // one. The document has to hold the half-finished pair, counting the CR as a break of its own,
    // and then join the two when the second unit comes.
    for (QChar c : text)
        typed.replaceSelection(QString(c), TextDocument::EditKind::Typing);
    QCOMPARE(typed.text(), text);
    compareLines(typed, model(text));
}

void TestTextDocument::linesEndAtEachKindOfBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << "0" << QStringList{""};
    QTest::newRow("crlf") << QStringLiteral("ab\r\ncd") << "0,4" << QStringList{"ab", "cd"};
    QTest::newRow("lone cr") << QStringLiteral("ab\rcd") << "0,3" << QStringList{"ab", "cd"};
    QTest::newRow("lone lf") << QStringLiteral("ab\ncd") << "0,3" << QStringList{"ab", "cd"};
    QTest::newRow("break at the end") << QStringLiteral("ab\r\n") << "0,4" << QStringList{"ab", ""};
    QTest::newRow("lf cr is two breaks")
        << QStringLiteral("\n\r") << "0,1,2" << QStringList{"", "", ""};
    QTest::newRow("cr cr lf") << QStringLiteral("\r\r\nx") << "0,1,3" << QStringList{"", "", "x"};
    QTest::newRow("separator is no break") << QString::fromUtf16(u"a\u2028b\u2029c") << "0"
                                           << QStringList{QString::fromUtf16(u"a\u2028b\u2029c")};
}

void TestTextDocument::linesEndAtEachKindOfBreak()
{
    QFETCH(QString, text);
    QFETCH(QString, starts);
    QFETCH(QStringList, lines);
    TextDocument document;
    document.setText(text);
    QCOMPARE(describe(documentLineStarts(document)), starts);
    QStringList read;
    for (qsizetype line = 0; line < document.lineCount(); ++line)
        read << document.lineText(line);
    QCOMPARE(read, lines);
    compareLines(document, model(text));
}

void TestTextDocument::editsKeepTheLinesOfTheNewText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    // The number of lines stays at two, but the second start moves from 2 to 3. Counting the
    // breaks in the inserted text alone would give a third line, so the units on both sides of an
    // edit matter too.
    QTest::newRow("lf after a lone cr joins it") << QStringLiteral("a\rb") << 2 << 0 << "\n";
    QTest::newRow("cr before a lone lf joins it") << QStringLiteral("a\nb") << 1 << 0 << "\r";
    QTest::newRow("text inside crlf splits it") << QStringLiteral("a\r\nb") << 2 << 0 << "x";
    QTest::newRow("lf of crlf removed") << QStringLiteral("a\r\nb") << 2 << 1 << "";
    QTest::newRow("cr of crlf removed") << QStringLiteral("a\r\nb") << 1 << 1 << "";
    QTest::newRow("unit between cr and lf removed") << QStringLiteral("a\rx\nb") << 2 << 1 << "";
    // The seven units end between the last CR and its LF. The LF that stays behind is a break by
    // itself, and "a\nd" still has two lines.
    QTest::newRow("lines removed") << QStringLiteral("a\r\nb\r\nc\r\nd") << 1 << 7 << "";
    // Both ends of the inserted text join with what is around it: its first LF with the CR left
    // before it, its last CR with the LF left after it. The result is five lines: a, 1, 2, 3 and
    // c.
    QTest::newRow("lines replaced by lines")
        << QStringLiteral("a\r\nb\r\nc") << 2 << 3 << "\n1\r2\r\n3\r";
    QTest::newRow("cr at the end") << QStringLiteral("ab") << 2 << 0 << "\r";
    QTest::newRow("at the start") << QStringLiteral("\nab") << 0 << 0 << "\r\n\r";
    QTest::newRow("everything") << QStringLiteral("a\r\nb") << 0 << 4 << "";
}

void TestTextDocument::editsKeepTheLinesOfTheNewText()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    TextDocument document;
    document.setText(text);
    document.replace(position, removed, inserted, TextDocument::EditKind::Action);
    std::u16string expected = model(text);
    expected.replace(std::size_t(position), std::size_t(removed), model(inserted));
    QCOMPARE(model(document.text()), expected);
    compareLines(document, expected);
    // A single undo must bring back the line starts as well as the text, also where the edit had
    // joined or split a CR LF.
    document.undo();
    QCOMPARE(document.text(), text);
    compareLines(document, model(text));
}

void TestTextDocument::positionsCountCrLfAsTwo_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<QString>("selected");
    QTest::newRow("first line") << 0 << 2 << 0 << QStringLiteral("ab");
    QTest::newRow("across a break") << 1 << 4 << 1 << QStringLiteral("b\r\nc");
    QTest::newRow("second line") << 4 << 3 << 4 << QStringLiteral("cde");
    QTest::newRow("after lone lf") << 11 << 1 << 11 << QStringLiteral("g");
    QTest::newRow("whole text") << 0 << 12 << 0 << QStringLiteral("ab\r\ncde\r\nf\ng");
    QTest::newRow("length past the end") << 9 << 100 << 9 << QStringLiteral("f\ng");
    // The start moves from 3 back to 2, and the length is counted from there, so two units end at
    // 4 and select just the break. Counted from 3 they would have taken in the "c" as well.
    QTest::newRow("start inside crlf stays at the line's end")
        << 3 << 2 << 2 << QStringLiteral("\r\n");
    // The end falls at 8, between CR and LF, and moves back to 7, so the selection is one unit
    // shorter than was asked for.
    QTest::newRow("end inside crlf stays at the line's end")
        << 0 << 8 << 0 << QStringLiteral("ab\r\ncde");
    QTest::newRow("start past the end") << 50 << 1 << 12 << QString();
}

void TestTextDocument::positionsCountCrLfAsTwo()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, selStart);
    QFETCH(QString, selected);
    TextDocument document;
    document.setText(QStringLiteral("ab\r\ncde\r\nf\ng"));
    document.setSelStart(start);
    QCOMPARE(document.selStart(), selStart);
    // Setting the start drops any selection, so the length has to be set after it, as is done
    // here.
    QCOMPARE(document.selLength(), 0);
    document.setSelLength(length);
    QCOMPARE(document.selStart(), selStart);
    QCOMPARE(document.selText(), selected);
    QCOMPARE(document.selLength(), selected.size());
}

void TestTextDocument::setSelTextReplacesTheSelection()
{
    TextDocument document;
    document.setText(QStringLiteral("one two three"));
    document.setSelection(7, 4); // selected backwards
    const QString inserted = QStringLiteral("<b>\r\nx\n</b>");
    document.setSelText(inserted);
    QCOMPARE(document.text(), QStringLiteral("one <b>\r\nx\n</b> three"));
    // The caret goes behind the inserted text, at 4 + 11 = 15. It is counted from the lower end of
    // the selection, 4, although the anchor was at 7.
    QCOMPARE(document.selStart(), 4 + inserted.size());
    QCOMPARE(document.selLength(), 0);
    QCOMPARE(document.lineCount(), 3);
    document.undo();
    QCOMPARE(document.text(), QStringLiteral("one two three"));
    // The text given to setText is where undo ends: replacing the selection was the only step, and
    // there is none that leads back to an empty document.
    QVERIFY(!document.canUndo());
}

void TestTextDocument::setTextPutsCaretAtStartAndForgetsUndo()
{
    TextDocument document;
    document.setText(QStringLiteral("abc"));
    document.setSelStart(3);
    document.setSelText(QStringLiteral("d"));
    // The spy is made after the first edits, so the one signal it counts comes from the second
    // setText, which moves the caret from the end to 0.
    QSignalSpy selection(&document, &TextDocument::selectionChanged);
    document.setText(QStringLiteral("x\r\ny"));
    QCOMPARE(document.selStart(), 0);
    QCOMPARE(document.selLength(), 0);
    QCOMPARE(selection.size(), 1);
    QVERIFY(!document.canUndo());
    QVERIFY(!document.canRedo());
}

void TestTextDocument::undoStepsFollowUserActions_data()
{
    QTest::addColumn<QString>("script");
    // The text after the script, then after each undo until none is left.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("typed run is one step") << "tabc" << QStringList{"abc", ""};
    QTest::newRow("enter with br is one step") << "tab|e" << QStringList{"ab<br>\r\n", "ab", ""};
    QTest::newRow("typing after enter is its own step")
        << "e|tx" << QStringList{"<br>\r\nx", "<br>\r\n", ""};
    QTest::newRow("enter alone is one step")
        << "ta|b|b" << QStringList{"a\r\n\r\n", "a\r\n", "a", ""};
    QTest::newRow("typing after a snippet is its own step")
        << "s<b></b>|tx" << QStringList{"<b></b>x", "<b></b>", ""};
    QTest::newRow("typing before a snippet is its own step")
        << "tx|s<i>" << QStringList{"x<i>", "x", ""};
    QTest::newRow("two snippets are two steps")
        << "s<p>|s<hr>" << QStringList{"<p><hr>", "<p>", ""};
    QTest::newRow("typing elsewhere is a new step") << "tab|c0|tx" << QStringList{"xab", "ab", ""};
    // After the undo the caret is behind "ab" again, just where the typed run ended, yet "c" must
    // not be added to that run. Undoing gives "ab" and not the empty text.
    QTest::newRow("typing after undo is a new step")
        << "tab|s!|u|tc" << QStringList{"abc", "ab", ""};
    QTest::newRow("redo gives the step back") << "tab|s<p>|u|r" << QStringList{"ab<p>", "ab", ""};
}

void TestTextDocument::undoStepsFollowUserActions()
{
    QFETCH(QString, script);
    QFETCH(QStringList, texts);
    TextDocument document;
    play(document, script);
    QStringList seen{document.text()};
    // Each text is noted until no step is left, so a step too many or too few changes the length
    // of the list and fails the comparison.
    while (document.canUndo()) {
        document.undo();
        seen << document.text();
    }
    QCOMPARE(seen, texts);
}

void TestTextDocument::undoRestoresTheSelection()
{
    TextDocument document;
    document.setText(QStringLiteral("one two"));
    document.setSelection(7, 4);
    document.setSelText(QStringLiteral("2"));
    document.undo();
    // Anchor and caret are compared one by one, because a selection restored the other way round
    // would select the same text and go unnoticed.
    QCOMPARE(document.anchor(), 7);
    QCOMPARE(document.caret(), 4);
    document.redo();
    QCOMPARE(document.text(), QStringLiteral("one 2"));
    QCOMPARE(document.caret(), 5);
    QVERIFY(!document.hasSelection());
}

void TestTextDocument::anEditAfterUndoDropsTheRedo()
{
    TextDocument document;
    // The text goes from "1" to "12", back to "1" and on to "13". The step that added "2" is gone
    // for good, so two undos are enough to empty the document.
    play(document, QStringLiteral("s1|s2|u|s3"));
    QCOMPARE(document.text(), QStringLiteral("13"));
    QVERIFY(!document.canRedo());
    document.undo();
    document.undo();
    QCOMPARE(document.text(), QString());
    QVERIFY(!document.canUndo());
}

// The step named after "s1|s2", then the rest of the script.
void TestTextDocument::namedStepIsDoneUntilUndoneOrDropped_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("done");
    QTest::newRow("more steps on top") << "s3|t45" << true;
    QTest::newRow("undone") << "u" << false;
    QTest::newRow("undone and redone") << "u|r" << true;
    // The step made by s3 takes the place of the undone one, at the same depth in the history. It
    // must not be mistaken for it, so a step cannot be known by its depth alone.
    QTest::newRow("undone, then the redo dropped") << "u|s3" << false;
    QTest::newRow("typing after it, undone") << "t4|u" << true;
    QTest::newRow("the text set anew") << "set" << false;
}

void TestTextDocument::namedStepIsDoneUntilUndoneOrDropped()
{
    QFETCH(QString, then);
    QFETCH(bool, done);
    TextDocument document;
    // Zero means that there is no step, so a real step must have another number.
    QCOMPARE(document.lastStep(), quint64(0));
    play(document, QStringLiteral("s1|s2"));
    const quint64 step = document.lastStep();
    QVERIFY(step != 0);
    QVERIFY(document.isDone(step));

    // "set" is a word of this test and must be caught before play, which would read it as "s" with
    // the text "et". The text set is the same "12" as before, which shows that a step is forgotten
    // even when the text does not change.
    if (then == "set")
        document.setText(QStringLiteral("12"));
    else
        play(document, then);

    QCOMPARE(document.isDone(step), done);
    // A step can be done without being the last one. After "s3|t45" others lie on top of it; after
    // "u|r" and "t4|u" it is on top again, and lastStep has to give the same number as before.
    QCOMPARE(document.lastStep() == step, done && (then == "u|r" || then == "t4|u"));
}

void TestTextDocument::replaceKeepingSelectionIsOneStep()
{
    TextDocument document;
    document.setText(QStringLiteral("<meta charset=sjis><p>abc</p>"));
    document.setSelection(22, 25); // "abc"

    // The new name is one unit longer and lies before the selection, so the selection has to move
    // from 22 to 25 on to 23 to 26 to keep "abc".
    document.replaceKeepingSelection(14, 4, QStringLiteral("UTF-8"));

    QCOMPARE(document.text(), QStringLiteral("<meta charset=UTF-8><p>abc</p>"));
    QCOMPARE(document.selText(), QStringLiteral("abc"));
    document.undo();
    QCOMPARE(document.text(), QStringLiteral("<meta charset=sjis><p>abc</p>"));
    QCOMPARE(document.selText(), QStringLiteral("abc"));
    QVERIFY(!document.canUndo());
}

void TestTextDocument::randomEditsMatchAStringModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<qsizetype>("leafUnits");
    const qsizetype usual = TextTree::defaultLeafUnits;
    // Four of the six units are parts of breaks, so edits often join or split a CR LF.
    QTest::newRow("breaks") << 1u << QStringLiteral("\r\n\r\nab") << usual;
    QTest::newRow("mostly text") << 7u << QStringLiteral("abcdefgh\r\n") << usual;
    QTest::newRow("lone kinds") << 42u << QString::fromUtf16(u"\r\n\u2028x") << usual;
    // Leaves of a few units: nearly every edit meets a seam.
    QTest::newRow("breaks, short leaves") << 3u << QStringLiteral("\r\n\r\nab") << qsizetype(4);
    QTest::newRow("crlf only, shortest leaves") << 5u << QStringLiteral("\r\n") << qsizetype(2);
    QTest::newRow("surrogates and nul, short leaves")
        << 9u << QString::fromUtf16(u"\xd83d\xde00\r\n\0", 5) << qsizetype(3);
    QTest::newRow("mostly text, short leaves")
        << 11u << QStringLiteral("abcdefgh\r\n") << qsizetype(8);
}

void TestTextDocument::randomEditsMatchAStringModel()
{
    QFETCH(quint32, seed);
    QFETCH(QString, alphabet);
    QFETCH(qsizetype, leafUnits);
    // A fixed seed gives the same edits on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    TextDocument document(leafUnits);
    std::u16string text;
    // history[n] is the text after n steps.
    std::vector<std::u16string> history{text};
    // The index in history of the text the document should hold now. Entries after it are the
    // texts that redo can still reach.
    std::size_t done = 0;
    for (int round = 0; round < 3000; ++round) {
        const int what = random.bounded(10);
        if (what == 0 && done > 0) {
            document.undo();
            text = history[--done];
        } else if (what == 1 && done + 1 < history.size()) {
            document.redo();
            text = history[++done];
        } else {
            const qsizetype position = random.bounded(qsizetype(text.size()) + 1);
            // At most six units are removed, and never more than are left after the position.
            const qsizetype removed =
                random.bounded(qMin<qsizetype>(qsizetype(text.size()) - position, 6) + 1);
            QString inserted;
            for (int n = random.bounded(8); n > 0; --n)
                inserted += alphabet.at(random.bounded(alphabet.size()));
            // An edit that neither removes nor inserts is skipped, so history gets an entry only
            // for a real change and stays in step with the undo steps.
            if (removed == 0 && inserted.isEmpty())
                continue;
            // Each edit has to be a step of its own, since one undo moves back exactly one entry
            // in history. Edits of the Typing kind may run together into one step and would break
            // that.
            document.replace(position, removed, inserted, TextDocument::EditKind::Action);
            text.replace(std::size_t(position), std::size_t(removed), model(inserted));
            // Cuts off the texts that redo could have reached, then adds the new one. With done at
            // 3 and six entries, entries 0 to 3 stay and the new text becomes entry 4, which is
            // where done now points.
            history.resize(++done);
            history.push_back(text);
        }
        QCOMPARE(model(document.text()), text);
        QVERIFY(document.version().keepsShape());
        // Comparing each line and unit of a growing text is slow, so it is done every fiftieth
        // round, and the other rounds take a few samples.
        if (round % 50 == 0) {
            compareLines(document, text);
            for (std::size_t i = 0; i < text.size(); ++i)
                QCOMPARE(document.at(qsizetype(i)).unicode(), text[i]);
        } else {
            // A few places a view would ask about, near where the last
            // lookups were.
            const std::vector<qsizetype> starts = modelLineStarts(text);
            QCOMPARE(document.lineCount(), qsizetype(starts.size()));
            for (int n = 0; n < 3; ++n) {
                const qsizetype line = random.bounded(qsizetype(starts.size()));
                QCOMPARE(document.lineStart(line), starts[std::size_t(line)]);
                QCOMPARE(document.lineOf(starts[std::size_t(line)]), line);
            }
            // Offsets with each CR LF as one character, and back.
            const qsizetype position = random.bounded(qsizetype(text.size()) + 1);
            // Counts the pairs that end at or before the position. A position between CR and LF
            // does not count its own pair.
            qsizetype pairs = 0;
            for (qsizetype i = 1; i < position; ++i)
                pairs += text[std::size_t(i - 1)] == u'\r' && text[std::size_t(i)] == u'\n';
            const bool insidePair = position > 0 && position < qsizetype(text.size()) &&
                                    text[std::size_t(position - 1)] == u'\r' &&
                                    text[std::size_t(position)] == u'\n';
            QCOMPARE(document.foldedOffset(position), position - pairs);
            // Both the middle and the end of a pair fold to the same offset, and the way back
            // gives the end. In "a\r\nb", positions 2 and 3 both fold to 2, and 2 unfolds to 3,
            // hence the one added for a position inside a pair.
            QCOMPARE(document.positionOfFolded(position - pairs), position + (insidePair ? 1 : 0));
        }
    }
    compareLines(document, text);
}

// Texts cut into leaves of four units, each edit made where a CR LF, a
// surrogate pair or a NUL meets a seam.
void TestTextDocument::unitsAtLeafSeamsKeepTheirLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::newRow("lf typed after a cr ending a leaf")
        << QStringLiteral("abc\rdefg") << 4 << 0 << "\n";
    QTest::newRow("cr typed before a lf starting a leaf")
        << QStringLiteral("abcd\nefg") << 4 << 0 << "\r";
    QTest::newRow("the leaf between a cr and a lf removed")
        << QStringLiteral("abc\rdefg\nhij") << 4 << 5 << "";
    QTest::newRow("crlf inserted over a seam") << QStringLiteral("abcdefgh") << 4 << 0 << "\r\n";
    QTest::newRow("crlf split at a seam") << QStringLiteral("abc\r\nefgh") << 4 << 0 << "x";
    // The literal is in two parts because "f" is a hexadecimal digit and would be read as part of
    // the escape before it.
    QTest::newRow("pair split at a seam") << QString::fromUtf16(u"abc\xd83d\xde00"
                                                                u"fgh")
                                          << 4 << 0 << "x";
    QTest::newRow("high surrogate alone at a seam")
        << QString::fromUtf16(u"abc\xd83dxyzw") << 4 << 1 << "";
    // The two separators are no breaks, but the CR put in their place is one, as another CR
    // follows it. The line starts become 0, 4 and 6 where there were two lines before.
    QTest::newRow("nul and separators at seams")
        << QString::fromUtf16(u"ab\0\u2028\u2029\r\n\0", 8) << 3 << 2 << "\r";
    QTest::newRow("everything removed") << QStringLiteral("abc\r\nefg\r") << 0 << 9 << "";
}

void TestTextDocument::unitsAtLeafSeamsKeepTheirLines()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    TextDocument document(4);
    document.setText(text);
    QVERIFY(document.version().keepsShape());
    compareLines(document, model(text));
    document.replace(position, removed, inserted, TextDocument::EditKind::Action);
    const QString after = QString(text).replace(position, removed, inserted);
    QCOMPARE(document.text(), after);
    QVERIFY(document.version().keepsShape());
    compareLines(document, model(after));
    // Reads the units one by one, which finds a seam where a single lookup goes to the wrong leaf
    // although the text as a whole is right.
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(document.at(i), after.at(i));
    document.undo();
    QCOMPARE(document.text(), text);
    compareLines(document, model(text));
}

void TestTextDocument::farApartEditsKeepTheTreeShallow()
{
    QString text;
    for (int line = 0; line < 200000; ++line)
        text += QStringLiteral("<td>行 %1</td>\r\n").arg(line);
    TextDocument document;
    document.setText(text);
    const qsizetype lines = document.lineCount();
    QCOMPARE(lines, 200001);
    // Far-apart edits, a key each, as typing at both ends does.
    for (int key = 0; key < 2000; ++key) {
        // Odd keys type at the start and even keys at the end, so no two edits in a row are
        // neighbours that could simply be added to the same place.
        const qsizetype at = key % 2 ? 0 : document.length();
        document.replace(at, 0, key % 3 ? QStringLiteral("a") : QStringLiteral("\r\n"),
                         TextDocument::EditKind::Typing);
    }
    QVERIFY(document.version().keepsShape());
    // The height has to stay small whatever the number of edits; a tree that grew by a level for
    // each would be far over the limit after 2000 keys.
    QVERIFY2(document.version().height() <= 25,
             qPrintable(QString::number(document.version().height())));
    // 667 breaks typed, 333 of them at the start.
    QCOMPARE(document.lineCount(), lines + 667);
    QCOMPARE(document.lineText(lines / 2 + 333), QStringLiteral("<td>行 %1</td>").arg(lines / 2));
    // Undoing all the way also takes the tree back through the far-apart edits, and the end result
    // must equal the text first set, unit for unit.
    while (document.canUndo())
        document.undo();
    QVERIFY(document.version().equals(text));
}

void TestTextDocument::changesNameTheLinesTheyTouch()
{
    TextDocument document;
    document.setText(QStringLiteral("a\r\nb\r\nc\r\nd"));
    QSignalSpy changes(&document, &TextDocument::textChanged);
    // The range removed begins at the CR after "b" and ends before the LF after "c". That LF stays
    // and ends the line of "z", which is why "d" is still a line of its own.
    document.replace(4, 4, QStringLiteral("x\ny\nz"), TextDocument::EditKind::Action);
    QCOMPARE(changes.size(), 1);
    const auto change = changes.at(0).at(0).value<TextChange>();
    QCOMPARE(change.position, 4);
    QCOMPARE(change.removed, 4);
    QCOMPARE(change.inserted, 5);
    // Lines 1 to 2 ("b", "c") became lines 1 to 3 ("bx", "y", "z").
    QCOMPARE(change.line, 1);
    // These count the lines after the first one touched, so an edit within one line would give 0
    // for both. Here the text goes from four lines to five, the difference between the two
    // numbers.
    QCOMPARE(change.linesRemoved, 1);
    QCOMPARE(change.linesInserted, 2);
    QCOMPARE(document.lineText(1), QStringLiteral("bx"));
    QCOMPARE(document.lineText(3), QStringLiteral("z"));
    QCOMPARE(document.lineText(4), QStringLiteral("d"));
}

// No window or font is needed here, so the tests run under a plain QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(TestTextDocument)
#include "tst_textdocument.moc"
