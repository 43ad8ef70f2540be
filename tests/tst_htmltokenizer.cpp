// The HTML tokenizer against html5lib's tokenizer tests, the colouring's
// kinds where simple colouring goes wrong, and scans resumed at line starts
// or stopped at a look-ahead against one whole scan.
#include "html/htmltokenizer.h"
#include "html/htmltokens.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace html;

namespace
{
// The macro has to be a string literal set by the build, since QStringLiteral takes nothing else.
const QString dataFolder = QStringLiteral(HTML5LIB_TOKENIZER_DIR);

// html5lib's "doubleEscaped": \uHHHH stands for that unit, lone surrogates too.
QString unescaped(const QString &text)
{
    static const QRegularExpression escape(QStringLiteral(R"(\\u([0-9A-Fa-f]{4}))"));
    QString result;
    qsizetype last = 0;
    // Copies the plain text between matches and puts one UTF-16 unit in place of each escape.
    // Units are appended one by one without pairing, so two escaped surrogate halves join into one
    // character and a half on its own survives.
    for (const QRegularExpressionMatch &m : escape.globalMatch(text)) {
        result += QStringView(text).mid(last, m.capturedStart() - last);
        result += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    // The tail after the last escape; with no escape at all, last is still 0 and this copies the
    // whole text.
    result += QStringView(text).mid(last);
    return result;
}

// Applies unescaped to every string at any depth by calling itself on array items and object
// values. Object keys are converted too, because attribute names are keys in the expected tokens.
// Numbers, booleans and null come back as they are.
QJsonValue unescapedValue(const QJsonValue &value)
{
    if (value.isString())
        return unescaped(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(unescapedValue(item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(unescaped(it.key()), unescapedValue(it.value()));
        return object;
    }
    return value;
}

// Keeps a missing doctype part apart from an empty one: a public identifier written as "" gives an
// empty string, one not written gives null.
QJsonValue nullable(bool has, const QString &text)
{
    return has ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

// The tokens in html5lib's form, neighbouring characters as one.
QJsonArray asJson(const std::vector<Token> &tokens)
{
    QJsonArray result;
    for (const Token &token : tokens) {
        switch (token.type) {
        case Token::Type::Doctype:
            // The last element is html5lib's correctness flag, the opposite of forceQuirks.
            result.append(QJsonArray{"DOCTYPE", nullable(token.hasName, token.name),
                                     nullable(token.hasPublicId, token.publicId),
                                     nullable(token.hasSystemId, token.systemId),
                                     !token.forceQuirks});
            break;
        case Token::Type::StartTag: {
            // A QJsonObject compares by key, so the order of attributes does not count. Inserting
            // a name twice keeps the later value.
            QJsonObject attributes;
            for (const Attribute &attribute : token.attributes)
                attributes.insert(attribute.name, attribute.value);
            QJsonArray tag{"StartTag", token.name, attributes};
            // The fourth element exists only for a self-closing tag; html5lib leaves it out
            // otherwise, and an added false would make the arrays differ.
            if (token.selfClosing)
                tag.append(true);
            result.append(tag);
            break;
        }
        case Token::Type::EndTag:
            result.append(QJsonArray{"EndTag", token.name});
            break;
        case Token::Type::Comment:
            result.append(QJsonArray{"Comment", token.data});
            break;
        case Token::Type::Character:
            result.append(QJsonArray{"Character", token.data});
            break;
        }
    }
    return result;
}

// Joins neighbouring character tokens of the expected output: ["Character","a"] followed by
// ["Character","b"] becomes ["Character","ab"]. Other tokens are copied and end the run, so text
// on both sides of a tag stays apart.
QJsonArray mergedCharacters(const QJsonArray &tokens)
{
    QJsonArray result;
    for (const QJsonValue &token : tokens) {
        const QJsonArray array = token.toArray();
        if (array.at(0) == QJsonValue("Character") && !result.isEmpty() &&
            result.last().toArray().at(0) == QJsonValue("Character")) {
            const QString merged =
                result.last().toArray().at(1).toString() + array.at(1).toString();
            // toArray() gives a copy, so the joined token has to be written back over the last
            // one.
            result.replace(result.size() - 1, QJsonArray{"Character", merged});
        } else {
            result.append(array);
        }
    }
    return result;
}

// Maps the suite's state names to Start values. An unknown name ends the whole run, so a state
// added to the suite can't be passed over unnoticed.
Start startNamed(const QString &name)
{
    static const QHash<QString, Start> starts{
        {QStringLiteral("Data state"), Start::Data},
        {QStringLiteral("RCDATA state"), Start::Rcdata},
        {QStringLiteral("RAWTEXT state"), Start::Rawtext},
        {QStringLiteral("Script data state"), Start::ScriptData},
        {QStringLiteral("PLAINTEXT state"), Start::Plaintext},
        {QStringLiteral("CDATA section state"), Start::CdataSection},
    };
    if (!starts.contains(name))
        qFatal("no such initial state: %s", qPrintable(name));
    return starts.value(name);
}

struct SuiteTest {
    QString input;
    QJsonArray output;
    QStringList initialStates;
    QString lastStartTag;
    QString description;
};

// The suite's files but xmlViolation.test, whose outputs are not what a
// browser sees but a DOM coerced into an XML infoset.
QStringList suiteFiles()
{
    QStringList files = QDir(dataFolder).entryList({QStringLiteral("*.test")}, QDir::Files);
    files.removeAll(QStringLiteral("xmlViolation.test"));
    return files;
}

// Reads one suite file into SuiteTest records. A file that can't be opened, isn't valid JSON or
// yields no tests ends the run through qFatal, as a missing row would otherwise look like a pass.
std::vector<SuiteTest> suiteTests(const QString &file)
{
    QFile in(dataFolder + u'/' + file);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(in.fileName()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("%s: %s", qPrintable(file), qPrintable(error.errorString()));
    std::vector<SuiteTest> tests;
    for (const QJsonValue &value : document.object().value(QStringLiteral("tests")).toArray()) {
        const QJsonObject object = value.toObject();
        const bool doubleEscaped = object.value(QStringLiteral("doubleEscaped")).toBool();
        SuiteTest test;
        test.description = object.value(QStringLiteral("description")).toString();
        test.input = object.value(QStringLiteral("input")).toString();
        test.output = object.value(QStringLiteral("output")).toArray();
        // Input and output must be unescaped together, or an escaped input would be compared with
        // a literal backslash sequence.
        if (doubleEscaped) {
            test.input = unescaped(test.input);
            test.output = unescapedValue(test.output).toArray();
        }
        test.lastStartTag = object.value(QStringLiteral("lastStartTag")).toString();
        for (const QJsonValue &state : object.value(QStringLiteral("initialStates")).toArray())
            test.initialStates += state.toString();
        // A test that names no state starts in the data state. This also guarantees at least one
        // state, and so at least one row, for each test.
        if (test.initialStates.isEmpty())
            test.initialStates += QStringLiteral("Data state");
        tests.push_back(test);
    }
    if (tests.empty())
        qFatal("%s holds no tests", qPrintable(file));
    return tests;
}

// The same letters open the pieces in kinds_data, so a change here has to be made there too. The
// switch has no default, which lets a compiler warn when a Kind is added without a letter.
char letterOf(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return 't';
    case Kind::Tag:
        return 'g';
    case Kind::AttributeName:
        return 'n';
    case Kind::AttributeValue:
        return 'v';
    case Kind::Comment:
        return 'c';
    case Kind::Doctype:
        return 'd';
    case Kind::CharacterReference:
        return 'r';
    case Kind::RawText:
        return 'w';
    }
    return '?';
}

// One letter per unit of [0, size), '.' where no span lies; '!' where two do.
QByteArray kindsOf(const std::vector<Span> &spans, qsizetype size)
{
    QByteArray kinds(size, '.');
    for (const Span &span : spans) {
        for (qsizetype i = span.start; i < span.start + span.length; ++i) {
            if (i < 0 || i >= size)
                return QByteArray("span outside the text");
            // The first span writes its letter and any later one turns it into '!'. With size 5, a
            // tag span over 0-2 and a text span over 2-3 give "gg!t.".
            kinds[i] = kinds[i] == '.' ? letterOf(span.kind) : '!';
        }
    }
    return kinds;
}

// A scan for the state alone stops where the one for the kinds did, in its state.
bool statesOnlyAgree(State state, QStringView text, qsizetype from, qsizetype to, bool endOfInput,
                     Scanned withKinds)
{
    // A null span pointer asks for the state alone. The arguments must be those of the scan that
    // gave withKinds, or the comparison means nothing.
    const Scanned alone = scan(state, text, from, to, endOfInput, nullptr);
    return alone.state == withKinds.state && alone.end == withKinds.end;
}

// Gives the reference result that the line-wise and piecemeal scans are held against. A failure
// comes back as a message in place of the kind letters, so the caller's comparison fails. With
// endOfInput true nothing may be left waiting, so the scan has to reach the end of the text.
QByteArray wholeScan(const QString &text)
{
    std::vector<Span> spans;
    const Scanned scanned = scan(startState(), text, 0, text.size(), true, &spans);
    if (!statesOnlyAgree(startState(), text, 0, text.size(), true, scanned))
        return QByteArray("the state alone differs");
    if (scanned.end != text.size())
        return QByteArray("stopped at ") + QByteArray::number(scanned.end);
    return kindsOf(spans, text.size());
}

// Line by line, each line's text with its break alone, from the state kept
// at its start.
QByteArray scanByLines(const QString &text)
{
    std::vector<Span> all;
    State state = startState();
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        // Takes the break into the line: two units for CR LF, one for a lone CR or LF. For
        // "a\r\nb\rc" the lines are units 0-2, 3-4 and 5. Text that ends without a break adds
        // nothing.
        if (end < text.size())
            end += text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
        const QStringView line = QStringView(text).mid(start, end - start);
        std::vector<Span> spans;
        // The scanner sees this line and nothing before it, so whatever an open tag, comment or
        // script needs must be held in state. Only the line that reaches the end of the text is
        // scanned as the end of input.
        const Scanned scanned = scan(state, line, 0, line.size(), end == text.size(), &spans);
        if (!statesOnlyAgree(state, line, 0, line.size(), end == text.size(), scanned))
            return QByteArray("line at ") + QByteArray::number(start) + ": the state alone differs";
        // Each line has to be consumed whole, break included, since the next one starts from the
        // new state and never sees leftover units.
        if (scanned.end != line.size())
            return QByteArray("line at ") + QByteArray::number(start) + " stopped early";
        for (Span span : spans) {
            // Spans count from the start of the line and are moved to offsets in the whole text
            // before they are put together.
            span.start += start;
            all.push_back(span);
        }
        state = scanned.state;
        start = end;
    }
    return kindsOf(all, text.size());
}

// The text as it arrives one unit at a time: each scan goes as far as it can
// and the next begins where it stopped.
QByteArray scanAsItArrives(const QString &text)
{
    std::vector<Span> spans;
    State state = startState();
    qsizetype at = 0;
    // The view grows by one unit per round while at stays behind as long as a look-ahead is open.
    // For "a&amp;" the first round takes "a"; the following ones stay at 1 until the reference can
    // be decided.
    for (qsizetype arrived = 1; arrived <= text.size(); ++arrived) {
        const bool last = arrived == text.size();
        const Scanned scanned =
            scan(state, QStringView(text).left(arrived), at, arrived, last, &spans);
        if (!statesOnlyAgree(state, QStringView(text).left(arrived), at, arrived, last, scanned))
            return QByteArray("the state alone differs at ") + QByteArray::number(arrived);
        // A scan may stay where it is but not go back or pass what has arrived, and the last round
        // must take everything.
        if (scanned.end < at || scanned.end > arrived || (last && scanned.end != arrived))
            return QByteArray("stopped at ") + QByteArray::number(scanned.end) + " of " +
                   QByteArray::number(arrived);
        state = scanned.state;
        at = scanned.end;
    }
    return kindsOf(spans, text.size());
}

// Documents with a line break inside every construct that may hold one.
const char *const documents[] = {
    "<!DOCTYPE html\r\nPUBLIC\n\"-//W3C//DTD HTML 4.01//EN\"\r\"http://www.w3.org/TR/html4/"
    "strict.dtd\">\n<html lang=ja\n>\r\n<head><title>a &amp;\r\n</p> b</title>\n",
    "<p\nclass=\"x\r\ny\" id='\n' data-a = \nb\n>text &copy\n&#x3042\n<!-- a\r\n-- b -\n->\n<!--\n"
    "--!>\n<?xml\n?>\n</ \nx>",
    "<script>\nvar a = '</p>';\n<!--\nif (a < b) {}\n<script>\n</script>\n-->\n</script>\n"
    "<style>\np > a { }\n</style\n>\n<textarea>\n<b>&lt;\n</textarea>\n",
    "<svg>\n<![CDATA[\n<a>]]\n]]>\n<title>x</title><style><b></style>\n</svg>\n<![CDATA[x]]>\n"
    "<math><mi/><![CDATA[\n]\n]]></math><xmp>\n<a>\n</xmp>\n",
    "<plaintext>\n</plaintext>\n<a>\n",
    "<a href=\"x?a=1&amp;b=2&copy=3\"\r\ntitle='&notin;&notit\r\n'>\r\n\r\n<br/>\r",
};
} // namespace

// Two entry points are tested. html5lib and treeSwitching compare the tokens from tokenize as
// JSON; the other tests compare the spans, states and stopping points of scan, with kindsOf
// turning spans into one letter per unit.
class TestHtmlTokenizer : public QObject
{
    Q_OBJECT

private slots:
    void html5lib_data();
    void html5lib();
    void kinds_data();
    void kinds();
    void resumedScansMatchOneScan_data();
    void resumedScansMatchOneScan();
    void treeSwitching_data();
    void treeSwitching();
    void stopsWhereALookAheadBegins_data();
    void stopsWhereALookAheadBegins();
};

void TestHtmlTokenizer::html5lib_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Start>("initialState");
    QTest::addColumn<QString>("lastStartTag");
    QTest::addColumn<QJsonArray>("expected");
    for (const QString &file : suiteFiles()) {
        // Numbers the tests from 1 within a file. It counts tests, not rows, so a test run in two
        // states shows the same number twice with different state names.
        int index = 0;
        for (const SuiteTest &test : suiteTests(file)) {
            ++index;
            for (const QString &state : test.initialStates) {
                QTest::addRow("%s #%d %s: %s", qPrintable(file), index, qPrintable(state),
                              qPrintable(test.description.left(60)))
                    << test.input << startNamed(state) << test.lastStartTag << test.output;
            }
        }
    }
}

// The tokens of each test, in each state it starts in; parse errors are
// not compared.
void TestHtmlTokenizer::html5lib()
{
    QFETCH(QString, input);
    QFETCH(Start, initialState);
    QFETCH(QString, lastStartTag);
    QFETCH(QJsonArray, expected);
    // asJson joins nothing, so tokenize itself must return a run of characters as one token; only
    // the expected side is merged.
    const QJsonArray actual = asJson(tokenize(initialState, lastStartTag, input));
    const QJsonArray wanted = mergedCharacters(expected);
    QVERIFY2(
        actual == wanted,
        qPrintable(
            QStringLiteral("\n   got %1\nwanted %2")
                .arg(QString::fromUtf8(QJsonDocument(actual).toJson(QJsonDocument::Compact)),
                     QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact)))));
}

void TestHtmlTokenizer::kinds_data()
{
    // Pieces split by "|", each a kind's letter and its text: t text, g tag,
    // n attribute name, v attribute value, c comment, d doctype, r character
    // reference, w raw text.
    QTest::addColumn<QString>("pieces");
    // Inside a script only an end tag with exactly that name ends the raw text, so a p end tag and
    // a longer name that begins with "script" stay raw.
    QTest::newRow("an end tag in a script is raw text")
        << "g<script>|wif (a</p>b) x = '</scriptx>';|g</script>|tz";
    QTest::newRow("script end tag with spaces and attributes")
        << "g<SCRIPT |ntype|g=|v\"x\"|g>|w1|g</Script |nfoo|g>";
    // After the comment opener, a nested script start tag makes the next script end tag part of
    // the text; the one after the comment's close is the real end.
    QTest::newRow("a script's escaped text hides its end tag in a nested script")
        << "g<script>|w<!--<script>a</script>b-->|g</script>";
    // Without a nested start tag the escaped text does not protect the end tag, and the closing
    // dashes fall outside as plain text.
    QTest::newRow("an escaped script ends at its end tag") << "g<script>|w<!-- a |g</script>|t-->";
    QTest::newRow("--!> ends a comment") << "c<!-- a --!>|tb";
    QTest::newRow("-- > does not end a comment") << "c<!-- -- > still -->|tb";
    QTest::newRow("<!--> is a whole comment") << "c<!-->|tb";
    QTest::newRow("<!---> is a whole comment") << "c<!--->|tb";
    QTest::newRow("<!--<!--> ends at the nested start") << "c<!--<!-->|tb";
    QTest::newRow("attribute values with their quotes")
        << "g<a |nhref|g=|v\"x y\"|g |nb|g=|v'a\"b'|g |nc|g=|vplain|g>";
    // Without its semicolon, &copy followed by = stays part of the value, so a query string is not
    // coloured as a reference; &notin; with its semicolon is one.
    QTest::newRow("character references in an attribute")
        << "g<a |nt|g=|v\"a|r&amp;|vb|r&#x3042;|v&copy=1 |r&notin;|vx\"|g>";
    // In text the longest known name wins: &notit; gives the reference &not and the text "it;". An
    // unknown name, or a number sign without digits, is text.
    QTest::newRow("an old name without a semicolon in text")
        << "r&copy|t2021 |r&amp|tx |r&notin;|t |r&not|tit; &zz; &#; &#x;";
    // The digits of &#65 end at the "a", which is not decimal. Zero and values past the last code
    // point still have the kind of a reference.
    QTest::newRow("numeric references") << "r&#65|ta|r&#x1F600;|r&#0;|r&#x110000;";
    QTest::newRow("a lone < and </> are not tags") << "ta < b |g</>|tc <|g<b>";
    QTest::newRow("bogus comments") << "c<?xml version?>|tx|c</ x>|c<!x>";
    QTest::newRow("doctype") << "d<!doctype html public \"-//x\" 'y'>|g<html>";
    QTest::newRow("title is RCDATA with references")
        << "g<title>|ta <b> |r&lt;|t </titles>|g</title>";
    QTest::newRow("style is raw text") << "g<style>|wa > b { content: \"</p>\" }|g</style>";
    QTest::newRow("self-closing script still opens it") << "g<script/>|w<b>|g</script>|g<b>";
    // Outside svg or math the section is a comment that ends at the first closing angle bracket,
    // so a second "]]>" after it is text.
    QTest::newRow("CDATA outside svg is a bogus comment") << "c<![CDATA[a<b]]>|t]]>";
    // The section's opener and closer have the tag kind and its content is text. Of the four
    // square brackets in a row only the last two belong to the closer.
    QTest::newRow("CDATA inside svg") << "g<svg>|g<![CDATA[|ta<b>]]|g]]>|g</svg>";
    QTest::newRow("style inside svg is not raw") << "g<svg>|g<style>|g<b>|g</style>|g</svg>";
    QTest::newRow("plaintext never ends") << "g<plaintext>|w</plaintext><b>";
    QTest::newRow("an unclosed tag at the end") << "tx|g<a |nb";
    // Places boundaries around multiples of eight: the first tag opens at offset 7 and the first
    // reference at offset 15, each the last unit of a group of eight.
    QTest::newRow("ends of runs on and next to each eighth unit")
        << "t1234567|g<b>|t12345|r&lt;|t123456789abcdef|g<i |nt|g=|v\"12345678\"|g>"
           "|t日本語の表ｶﾀｶﾅ&|g<a>";
}

void TestHtmlTokenizer::kinds()
{
    QFETCH(QString, pieces);
    QString text;
    QByteArray kinds;
    // Builds the text and its expected letters side by side: the piece g with three units after it
    // adds those units to the text and "ggg" to the kinds. The bar separates pieces, so it can't
    // occur in a tested text, and an empty piece has no letter to read.
    for (const QString &piece : pieces.split(u'|')) {
        text += piece.mid(1);
        kinds += QByteArray(piece.size() - 1, piece[0].toLatin1());
    }
    QCOMPARE(wholeScan(text), kinds);
}

void TestHtmlTokenizer::resumedScansMatchOneScan_data()
{
    QTest::addColumn<QStringList>("texts");
    int index = 0;
    for (const char *document : documents)
        QTest::addRow("document %d", ++index) << QStringList{QString::fromUtf8(document)};
    for (const QString &file : suiteFiles()) {
        // One row holds all inputs of a file. Each is scanned from startState() whatever initial
        // states the test names, as the scans are compared with each other and not with the
        // suite's output.
        QStringList inputs;
        for (const SuiteTest &test : suiteTests(file))
            inputs += test.input;
        QTest::newRow(qPrintable(file)) << inputs;
    }
}

// From the state kept at each line start, and from wherever a scan stopped
// short of text not there yet, the kinds are those of one whole scan.
void TestHtmlTokenizer::resumedScansMatchOneScan()
{
    QFETCH(QStringList, texts);
    for (const QString &text : texts) {
        const QByteArray whole = wholeScan(text);
        // Each unit must lie in exactly one span. Without this check, all three ways of scanning
        // could leave the same gap and still agree.
        QVERIFY2(!whole.contains('.') && !whole.contains('!'), qPrintable(text));
        QVERIFY2(scanByLines(text) == whole, qPrintable(text));
        QVERIFY2(scanAsItArrives(text) == whole, qPrintable(text));
    }
}

void TestHtmlTokenizer::treeSwitching_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("script") << "<script><b></script><i>"
                            << R"([["StartTag","script",{}],["Character","<b>"],)"
                               R"(["EndTag","script"],["StartTag","i",{}]])";
    // The slash does not close a textarea, so its content is still read: the reference becomes "<"
    // and the b tag stays text, together "<<b>".
    QTest::newRow("self-closing textarea")
        << "<textarea/>&lt;<b>"
        << R"([["StartTag","textarea",{},true],["Character","<<b>"]])";
    QTest::newRow("noscript as with scripting on")
        << "<noscript><b></noscript>"
        << R"([["StartTag","noscript",{}],["Character","<b>"],["EndTag","noscript"]])";
    // The section is text while math is open. After the end tag the same syntax becomes a comment,
    // whose data keeps the square brackets.
    QTest::newRow("CDATA in math")
        << "<math><![CDATA[<x>]]></math><![CDATA[y]]>"
        << R"([["StartTag","math",{}],["Character","<x>"],["EndTag","math"],)"
           R"(["Comment","[CDATA[y]]"]])";
    // The first end tag closes only the inner svg, so the section after it is still inside the
    // outer one and gives the character "a".
    QTest::newRow("nested svg") << "<svg><svg></svg><![CDATA[a]]></svg>"
                                << R"([["StartTag","svg",{}],["StartTag","svg",{}],)"
                                   R"(["EndTag","svg"],["Character","a"],["EndTag","svg"]])";
    QTest::newRow("self-closing svg opens nothing")
        << "<svg/><![CDATA[a]]>"
        << R"([["StartTag","svg",{},true],["Comment","[CDATA[a]]"]])";
    // CR LF becomes one line feed and so does a lone CR, while LF followed by CR is two breaks and
    // gives two.
    QTest::newRow("CR LF and CR") << "a\r\nb\rc\n\rd"
                                  << R"([["Character","a\nb\nc\n\nd"]])";
}

// Start tags switch the state as the tree builder would.
void TestHtmlTokenizer::treeSwitching()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The suite names the state to start in for html5lib(); here each case starts as data and the
    // tags themselves have to change the state.
    const QJsonArray tokens = asJson(tokenize(Start::Data, {}, input, TreeSwitching::On));
    QCOMPARE(QString::fromUtf8(QJsonDocument(tokens).toJson(QJsonDocument::Compact)), expected);
}

void TestHtmlTokenizer::stopsWhereALookAheadBegins_data()
{
    QTest::addColumn<QString>("text");
    // The column to is where the scan is asked to stop and end is where it does. The end lies
    // before to when a look-ahead is left open, and past it when a construct begun earlier is
    // finished.
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("end");
    QTest::newRow("a lone <") << "ab<" << 3 << 2;
    QTest::newRow("a tag's name") << "x<scri" << 6 << 1;
    QTest::newRow("a keyword") << "<p><!DOCT" << 9 << 3;
    QTest::newRow("a named reference") << "a&am" << 4 << 1;
    QTest::newRow("a numeric reference") << "<a b='&#x30" << 11 << 6;
    QTest::newRow("an end tag in a title") << "<title>a</tit" << 13 << 8;
    QTest::newRow("PUBLIC") << "<!DOCTYPE x PUB" << 15 << 12;
    QTest::newRow("a CDATA section's end") << "<svg><![CDATA[a]]" << 17 << 15;
    // The name begins before offset 2 and is read on to its end at 4, since the text there is
    // already known. The closing bracket is left for the next scan.
    QTest::newRow("a tag name past to, within the text") << "a<br>b" << 2 << 4;
    QTest::newRow("a reference past to") << "&amp;x" << 1 << 5;
    QTest::newRow("a reference at the end in a value") << "<a b=\"&" << 7 << 6;
    QTest::newRow("a reference at the end unquoted") << "<a b=c&am" << 9 << 6;
    // The semicolon settles the reference at offset 11, so nothing is open and the scan stops
    // exactly at to.
    QTest::newRow("a reference ending at to") << "<a b=\"&amp;\">" << 11 << 11;
    QTest::newRow("nothing to wait for") << "<br>a" << 5 << 5;
}

// Without the end of the input after the text, a look-ahead that reaches
// the text's end is not taken: the scan stops where it began, with the
// state there, and goes on alike once the rest is there.
void TestHtmlTokenizer::stopsWhereALookAheadBegins()
{
    QFETCH(QString, text);
    QFETCH(int, to);
    QFETCH(int, end);
    std::vector<Span> spans;
    const Scanned scanned = scan(startState(), text, 0, to, false, &spans);
    QCOMPARE(scanned.end, qsizetype(end));
    QVERIFY(statesOnlyAgree(startState(), text, 0, to, false, scanned));
    // The last span has to end where the scan stopped: units left for later must not have a kind
    // yet, or the resumed scan would cover them twice.
    const qsizetype covered = spans.empty() ? 0 : spans.back().start + spans.back().length;
    QCOMPARE(covered, qsizetype(end));

    // The added text settles whatever was left open. It goes after the old text, so scanned.end
    // and the spans already stored keep their offsets.
    const QString rest = text + QStringLiteral(" x>");
    const Scanned resumed = scan(scanned.state, rest, scanned.end, rest.size(), true, &spans);
    QCOMPARE(resumed.end, rest.size());
    // The resumed scan adds to the same spans, so a gap at the joint would show as '.' and an
    // overlap as '!'.
    QCOMPARE(kindsOf(spans, rest.size()), wholeScan(rest));
}

// Runs with a QCoreApplication and no display, as nothing here uses widgets.
QTEST_GUILESS_MAIN(TestHtmlTokenizer)
#include "tst_htmltokenizer.moc"
