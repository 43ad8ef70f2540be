// The cases the editor box shares with the Windows text box that
// tools/editref runs them on: tools/editbox-cases.tsv, one case a line.
#include "editor/editorbox.h"

#include <QFile>
#include <QTest>
#include <QVBoxLayout>

namespace
{
// EDITBOX_CASES, when set and not empty, takes the place of the path compiled in.
QString casesPath()
{
    const QString path = qEnvironmentVariable("EDITBOX_CASES");
    return path.isEmpty() ? QStringLiteral(EDITBOX_CASES_FILE) : path;
}

// Undoes the escapes that let a field hold tabs and line breaks. A backslash before any other
// character yields that character, so two give one, and a backslash at the very end stays as it
// is.
QString unescaped(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar e = text[++i];
        if (e == u'r')
            out += u'\r';
        else if (e == u'n')
            out += u'\n';
        else if (e == u't')
            out += u'\t';
        else if (e == u'u') {
            out += QChar(char16_t(text.mid(i + 1, 4).toUInt(nullptr, 16)));
            i += 4;
        } else
            out += e;
    }
    return out;
}

QString escaped(QString text)
{
    // Backslashes go first: done later, this step would double the ones the other replacements put
    // in.
    return text.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'\r', QLatin1String("\\r"))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\t', QLatin1String("\\t"));
}

// An xdotool key name, with its modifiers, as Qt's key and modifiers.
std::pair<Qt::Key, Qt::KeyboardModifiers> keyOf(const QString &name)
{
    static const QHash<QString, Qt::Key> keys = {
        {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Left"), Qt::Key_Left},
        {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Home"), Qt::Key_Home},
        {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("BackSpace"), Qt::Key_Backspace},
        {QStringLiteral("Delete"), Qt::Key_Delete},
        {QStringLiteral("Return"), Qt::Key_Return},
        {QStringLiteral("Prior"), Qt::Key_PageUp},
        {QStringLiteral("Next"), Qt::Key_PageDown},
    };
    Qt::KeyboardModifiers modifiers;
    const QStringList parts = name.split(u'+');
    // Every part but the last is a modifier: "ctrl+shift+Right" gives Key_Right with both
    // modifiers set.
    for (const QString &part : parts.first(parts.size() - 1)) {
        if (part == QLatin1String("ctrl"))
            modifiers |= Qt::ControlModifier;
        else if (part == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (part == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
    }
    // A name missing from the table gives Key_unknown, which run() reports as a failed action.
    return {keys.value(parts.last(), Qt::Key_unknown), modifiers};
}

// An editor box in a window of its own, driven by the action strings of one case. run() turns an
// action into key or mouse events, and state() then reads the selection from the box's document.
class Runner
{
public:
    explicit Runner(const QString &text)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new EditorBox(&window);
        layout->addWidget(view);
        // With no margins around the layout, this size is the box's own too.
        window.resize(400, 300);
        view->setText(text);
        // Shown before any action, so the layout has given the box its size when pointOf() asks
        // for a character's rectangle.
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        view->setFocus();
    }

    // "5R": in the right half of character 5; "5L": in its left half.
    QPoint pointOf(const QString &place) const
    {
        const QRect rect = view->characterRect(place.chopped(1).toLongLong());
        // A quarter in from the edge keeps clear of the middle. For a left edge of 40 and a width
        // of 8, "R" gives x = 46 and "L" gives 42.
        const qreal part = place.endsWith(u'R') ? 0.75 : 0.25;
        return QPoint(rect.left() + int(rect.width() * part), rect.center().y());
    }

    // `buttons` holds what is still down after the event, hence none for a release. sendEvent()
    // returns once the event is handled, so state() can be read straight after.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        const QPoint global = view->viewport()->mapToGlobal(at);
        QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    // As Qt delivers a double click: press, release, then a double click in
    // place of the second press.
    void doubleClick(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        // The button stays down here. run() has to release it, after a move when the gesture is a
        // drag.
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    }

    // Returns false for an unknown action or key, so that a misspelt case fails instead of passing
    // with a step left out.
    bool run(const QString &action)
    {
        const QString kind = action.section(u':', 0, 0);
        // Everything after the first colon, so typed text may hold colons and "dbldrag:2L:7R"
        // leaves "2L:7R".
        const QString argument = action.section(u':', 1);
        if (kind == QLatin1String("key")) {
            const auto [key, modifiers] = keyOf(argument);
            if (key == Qt::Key_unknown)
                return false;
            QTest::keyClick(view, key, modifiers);
        } else if (kind == QLatin1String("type")) {
            QTest::keyClicks(view, unescaped(argument));
        } else if (kind == QLatin1String("dbl")) {
            const QPoint at = pointOf(argument);
            doubleClick(at);
            mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        } else if (kind == QLatin1String("dbldrag")) {
            // Both points are worked out before the first event, so nothing the double click does
            // to the view can shift them.
            const QPoint to = pointOf(argument.section(u':', 1));
            doubleClick(pointOf(argument.section(u':', 0, 0)));
            mouse(QEvent::MouseMove, to, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        } else if (kind == QLatin1String("click")) {
            const QPoint at = pointOf(argument);
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        } else {
            return false;
        }
        return true;
    }

    // The caret alone as "3", or a selection as "anchor:caret". "3:7" and "7:3" cover the same
    // text but differ in direction, and the cases tell them apart.
    QString state() const
    {
        const qsizetype anchor = view->document().anchor();
        const qsizetype caret = view->document().caret();
        return anchor == caret ? QString::number(caret)
                               : QStringLiteral("%1:%2").arg(anchor).arg(caret);
    }

    QWidget window;
    // A child of `window`, which deletes it.
    EditorBox *view;
};
} // namespace

// Runs each line of the cases file as a data row: cases_data() parses the lines, and cases() plays
// the actions in a fresh Runner and compares the state after every step, then the final text.
class TestEditorCases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cases_data();
    void cases();

private:
    // Open only when EDITBOX_CASES_REPORT names a file; cases() checks that before writing.
    QFile m_report;
};

void TestEditorCases::initTestCase()
{
    // The comparison script collects what the box did next to what the
    // Windows box did.
    const QString report = qEnvironmentVariable("EDITBOX_CASES_REPORT");
    if (!report.isEmpty()) {
        m_report.setFileName(report);
        QVERIFY(m_report.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
}

void TestEditorCases::cases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("after");
    QFile file(casesPath());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    int count = 0;
    while (!file.atEnd()) {
        // chopped(1) takes off the line feed, so the last line of the file needs one as well.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        QVERIFY2(fields.size() >= 6, qPrintable(line));
        // "=" means the text ends as it began. It is passed on as an empty string, which cases()
        // replaces with the starting text.
        const QString after = fields[5] == QLatin1String("=") ? QString() : unescaped(fields[5]);
        // The values must follow the order of the columns added above; the first field only names
        // the row.
        QTest::newRow(qPrintable(fields[0]))
            << unescaped(fields[1]) << fields[2] << fields[3].split(u' ', Qt::SkipEmptyParts)
            << fields[4].split(u' ', Qt::SkipEmptyParts) << after;
        ++count;
    }
    // A file without cases would otherwise check nothing and go unnoticed.
    QVERIFY(count > 0);
}

void TestEditorCases::cases()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);
    QFETCH(QString, after);
    Runner runner(text);
    // First and last section: "4" passes 4 twice, a bare caret, while "2:5" passes 2 and 5.
    runner.view->document().setSelection(start.section(u':', 0, 0).toLongLong(),
                                         start.section(u':', -1).toLongLong());
    QStringList steps;
    for (const QString &action : actions) {
        QVERIFY2(runner.run(action), qPrintable(action));
        // One state per action, so a case must list as many expected states as actions.
        steps.append(runner.state());
    }
    const QString textAfter = runner.view->text();
    // Written before the comparisons, because a failing QCOMPARE leaves the function and the
    // differing cases would be absent from the report. The states and text use the notation of the
    // cases file.
    if (m_report.isOpen())
        m_report.write(QStringLiteral("%1\t%2\t%3\n")
                           .arg(QString::fromLatin1(QTest::currentDataTag()), steps.join(u' '),
                                textAfter == text ? QStringLiteral("=") : escaped(textAfter))
                           .toUtf8());
    QCOMPARE(steps, expected);
    QCOMPARE(textAfter, after.isEmpty() ? text : after);
}

QTEST_MAIN(TestEditorCases)
#include "tst_editorcases.moc"
