#include "files/documentskeleton.h"
#include "files/recoverycopy.h"
#include "files/recoverystore.h"
#include "form1fixture.h"
#include "editor/editorbox.h"
#include "platform/sessionend.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{
// A desktop session's end as the session manager offers it.
class SessionEndStandIn : public SessionEnd
{
public:
    explicit SessionEndStandIn(bool interaction) : m_interaction(interaction) {}
    bool allowsInteraction() override { return m_interaction; }
    void cancel() override { ++cancels; }
    void release() override { ++releases; }

    int cancels = 0;
    int releases = 0;

private:
    bool m_interaction;
};

// closingQuestions() compares the whole text, so this must match the program's wording to the
// letter; any difference would count as no question asked.
const QString closingQuestion = QStringLiteral("編集中のファイルを保存しますか？");

int closingQuestions(const ScriptedMessageBoxes &boxes)
{
    return int(std::count_if(boxes.shown.begin(), boxes.shown.end(),
                             [](const auto &shown) { return shown.text == closingQuestion; }));
}

void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}
} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void answerDuringLogOutClosesWithoutAskingAgain();
    void cancelledLogOutAsksAgainAtNextClose_data();
    void cancelledLogOutAsksAgainAtNextClose();
    void cancelAtLogOutCancelsTheSessionEnd();
    void sessionEndWithoutQuestionsWritesTheCopy();
};

void TestSessionEnd::answerDuringLogOutClosesWithoutAskingAgain()
{
    Form1Fixture fixture;
    fixture.messageBoxes.answers = {msgbox::No};
    SessionEndStandIn end(true);

    fixture.window->sessionEnds(end);
    QVERIFY(fixture.window->close());

    QCOMPARE(closingQuestions(fixture.messageBoxes), 1);
    QCOMPARE(end.cancels, 0);
    QCOMPARE(end.releases, 1);
}

// The log-out was answered "いいえ", then cancelled elsewhere; the user goes
// on, and the next close must ask again instead of dropping the text.
void TestSessionEnd::cancelledLogOutAsksAgainAtNextClose_data()
{
    QTest::addColumn<QString>("goesOn");
    QTest::newRow("types again") << "types";
    QTest::newRow("comes back to the window") << "activates";
}

void TestSessionEnd::cancelledLogOutAsksAgainAtNextClose()
{
    QFETCH(QString, goesOn);
    Form1Fixture fixture;
    Form1 &window = *fixture.window;
    showActive(window);
    // No answers the log-out and Cancel the later close. If the first No still counted, close()
    // would succeed and the text would be dropped.
    fixture.messageBoxes.answers = {msgbox::No, msgbox::Cancel};
    SessionEndStandIn end(true);
    window.sessionEnds(end);

    if (goesOn == "types") {
        QTest::keyClicks(window.Text1(), QStringLiteral("abc"));
    } else {
        // The window is active already, so another one must take the activation first; only then
        // does showActive() activate it anew.
        QWidget other;
        showActive(other);
        showActive(window);
    }
    QVERIFY(!window.close());

    QCOMPARE(closingQuestions(fixture.messageBoxes), 2);
    QVERIFY(window.isVisible());
}

void TestSessionEnd::cancelAtLogOutCancelsTheSessionEnd()
{
    Form1Fixture fixture;
    // A Cancel is not kept as an answer: the first one stops the log-out, and close() then asks
    // again, giving two questions but a single cancel of the session.
    fixture.messageBoxes.answers = {msgbox::Cancel, msgbox::Cancel};
    SessionEndStandIn end(true);

    fixture.window->sessionEnds(end);
    QVERIFY(!fixture.window->close());

    QCOMPARE(end.cancels, 1);
    QCOMPARE(closingQuestions(fixture.messageBoxes), 2);
}

void TestSessionEnd::sessionEndWithoutQuestionsWritesTheCopy()
{
    // Declared before the window, so the folder is removed only after the window has been
    // destroyed.
    QTemporaryDir state;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    Form1 window({boxes, dialogs, clipboard, clock, state.path()});
    window.offerRecovery();
    window.Text1()->setSelText(QStringLiteral("unsaved"));
    SessionEndStandIn end(false);

    window.sessionEnds(end);

    // Written before the call returns, not two seconds later.
    const RecoveryStore::Reading reading = RecoveryStore(state.path()).read();
    QCOMPARE(reading.found, RecoveryStore::Found::Copy);
    // The text goes in at the start of the new document, hence ahead of the skeleton.
    QCOMPARE(reading.copy.text, QStringLiteral("unsaved") + DocumentSkeleton);
    QCOMPARE(end.cancels, 0);
    // The session's close that follows asks nothing and keeps the copy.
    QVERIFY(window.close());
    QVERIFY(boxes.shown.isEmpty());
    // The copy is read again only once the writer is done, so that a late write or removal cannot
    // slip past the check.
    window.recoveryCopy()->waitForWriter();
    QCOMPARE(RecoveryStore(state.path()).read().found, RecoveryStore::Found::Copy);
}

QTEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
