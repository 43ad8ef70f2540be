/*
 * Checks the modal clipboard viewer through DialogHost, with a fake clipboard that records its
 * text and how often it was cleared. A test fills m_clipboard, then passes its actions to
 * whileShown, which runs them inside the viewer's event loop; they have to press a button or close
 * the viewer. The effect is then read from the fake. Unlike a dialog that is merely hidden, the
 * viewer must be gone from the host after each opening.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/form3.h"
#include "fakes.h"
#include "editor/editorbox.h"
#include "platform/form1fields.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

// The clipboard viewer is modal: each test acts on it from inside its event
// loop, and the opening returns when the viewer has closed.
class TstForm3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsClipboardTextAtOpening_data();
    void showsClipboardTextAtOpening();
    void answers_data();
    void answers();
    void enterPressesFocusedButtonAndEscapeDoesNothing();
    void typedTextIsLostAndEachOpeningIsFresh();
    void isModalAndStaysInPlace();
    void closeAllClosesTheViewer();
    void windowLooksAsDesigned();

private:
    bool whileShown(const std::function<void(Form3 *)> &during);
    // Index 0 is はい, which clears the clipboard, and index 1 is いいえ, which leaves it. Like
    // textBox, this needs a viewer to be loaded.
    QPushButton *button(int index) const;
    EditorBox *textBox() const;

    Form1Fields m_fields;
    EditorBox m_editor;
    ScriptedMessageBoxes m_messages;
    FakeClipboard m_clipboard;
    std::unique_ptr<DialogHost> m_host;
};

void TstForm3::initTestCase()
{
    // Runs once, before the first viewer is built, so that text is measured in a known font. The
    // label check in windowLooksAsDesigned depends on such measurements. The second family serves
    // where the first is not installed.
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

void TstForm3::init()
{
    // A new fake holds no text and has a clear count of 0; without this, counts would add up from
    // row to row.
    m_clipboard = FakeClipboard();
    m_host = std::make_unique<DialogHost>(m_fields, m_editor, m_messages, m_clipboard);
}

bool TstForm3::whileShown(const std::function<void(Form3 *)> &during)
{
    bool shown = false;
    bool leftOpen = false;
    QTimer::singleShot(0, this, [&] {
        Form3 *viewer = m_host->clipboardViewer();
        shown = viewer && viewer->isVisible();
        if (shown)
            during(viewer);
        if (Form3 *still = m_host->clipboardViewer(); still && still->isVisible()) {
            leftOpen = true;
            still->hide();
        }
    });
    m_host->showClipboardViewer();
    // Besides having been shown and closed, the viewer must no longer be known to the host, so an
    // opening that merely hides it fails here.
    return shown && !leftOpen && !m_host->clipboardViewer();
}

QPushButton *TstForm3::button(int index) const
{
    return m_host->clipboardViewer()->findChild<QPushButton *>(
        QStringLiteral("Command1_%1").arg(index));
}

EditorBox *TstForm3::textBox() const
{
    return m_host->clipboardViewer()->findChild<EditorBox *>(QStringLiteral("Text1"));
}

void TstForm3::showsClipboardTextAtOpening_data()
{
    QTest::addColumn<bool>("holdsText");
    QTest::addColumn<QString>("clip");

    // An empty clipboard must give an empty box, so clip serves as the expected text here and is
    // never put on the clipboard.
    QTest::newRow("no text") << false << "";
    QTest::newRow("one line") << true << "<b>bold</b>";
    // Line ends count as two characters, CR and LF, so this text is 24 long and the caret is
    // expected at 24, after the last line.
    QTest::newRow("several lines") << true << "line 1\r\nline 2\r\n\r\nline 4";
}

void TstForm3::showsClipboardTextAtOpening()
{
    QFETCH(bool, holdsText);
    QFETCH(QString, clip);
    if (holdsText)
        m_clipboard.setText(clip);

    QVERIFY(whileShown([&](Form3 *viewer) {
        QCOMPARE(textBox()->text(), clip);
        QCOMPARE(textBox()->selStart(), clip.size());
        QCOMPARE(textBox()->selLength(), 0);
        QCOMPARE(viewer->focusWidget(), button(0));
        m_clipboard.setText(QStringLiteral("changed later")); // read once, at opening
        QCOMPARE(textBox()->text(), clip);
        button(1)->click();
    }));
}

void TstForm3::answers_data()
{
    QTest::addColumn<QString>("answer"); // "yes", "no" or "close box"
    QTest::addColumn<int>("clears");
    QTest::addColumn<QString>("clipAfter");

    QTest::newRow("はい empties the clipboard") << "yes" << 1 << "";
    QTest::newRow("いいえ leaves it") << "no" << 0 << "kept";
    QTest::newRow("close box leaves it") << "close box" << 0 << "kept";
}

void TstForm3::answers()
{
    QFETCH(QString, answer);
    QFETCH(int, clears);
    QFETCH(QString, clipAfter);
    m_clipboard.setText(QStringLiteral("kept"));

    QVERIFY(whileShown([&](Form3 *viewer) {
        if (answer == "yes")
            button(0)->click();
        else if (answer == "no")
            button(1)->click();
        else
            viewer->close();
    }));
    // The counter, the text and holdsText are checked separately, so a clear that was counted but
    // did not empty the clipboard would fail.
    QCOMPARE(m_clipboard.clears, clears);
    QCOMPARE(m_clipboard.text(), clipAfter);
    QCOMPARE(m_clipboard.holdsText, clears == 0);
}

void TstForm3::enterPressesFocusedButtonAndEscapeDoesNothing()
{
    m_clipboard.setText(QStringLiteral("kept"));
    QVERIFY(whileShown([&](Form3 *viewer) {
        QTest::keyClick(viewer->focusWidget(), Qt::Key_Escape);
        QVERIFY(viewer->isVisible());
        // The focus starts on はい, so it is moved to いいえ first: Return then clears nothing. The
        // second opening presses Return at once and the count becomes 1.
        button(1)->setFocus();
        QTest::keyClick(button(1), Qt::Key_Return);
    }));
    QCOMPARE(m_clipboard.clears, 0);

    QVERIFY(
        whileShown([&](Form3 *viewer) { QTest::keyClick(viewer->focusWidget(), Qt::Key_Return); }));
    QCOMPARE(m_clipboard.clears, 1);
}

void TstForm3::typedTextIsLostAndEachOpeningIsFresh()
{
    m_clipboard.setText(QStringLiteral("clip"));
    QPointer<Form3> first;
    QVERIFY(whileShown([&](Form3 *viewer) {
        first = viewer;
        textBox()->setFocus();
        QTest::keyClicks(textBox(), QStringLiteral(" typed"));
        QTest::keyClick(textBox(), Qt::Key_Return);
        // The caret starts after "clip", so the typing is appended, and Return adds CR LF to the
        // box instead of pressing a button.
        QCOMPARE(textBox()->text(), QStringLiteral("clip typed\r\n"));
        button(1)->click();
    }));
    // The viewer may be deleted later by a posted event, so this waits, processing events, until
    // the pointer turns null.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(m_clipboard.text(), QStringLiteral("clip"));

    QVERIFY(whileShown([&](Form3 *) {
        QCOMPARE(textBox()->text(), QStringLiteral("clip"));
        button(1)->click();
    }));
}

void TstForm3::isModalAndStaysInPlace()
{
    QVERIFY(whileShown([&](Form3 *viewer) {
        QCOMPARE(viewer->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), viewer);
        const QPoint place = viewer->geometry().topLeft();
        viewer->move(viewer->pos() + QPoint(40, 30));
        // The viewer has to return to where it was after being moved by 40 and 30. The check is
        // retried because the window may be put back only after further events.
        QTRY_COMPARE(viewer->geometry().topLeft(), place);
        button(1)->click();
    }));
}

void TstForm3::closeAllClosesTheViewer()
{
    m_clipboard.setText(QStringLiteral("kept"));
    // Called from inside the modal loop, closeAll has to end that loop as well, or
    // showClipboardViewer would not return. It counts as no answer, so the clipboard is kept.
    QVERIFY(whileShown([&](Form3 *) { m_host->closeAll(); }));
    QCOMPARE(m_clipboard.clears, 0);
    QCOMPARE(m_clipboard.text(), QStringLiteral("kept"));
}

void TstForm3::windowLooksAsDesigned()
{
    QVERIFY(whileShown([&](Form3 *viewer) {
        QCOMPARE(viewer->windowTitle(), QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞｸﾘｱ"));
        QVERIFY(!viewer->windowIcon().isNull());
        const Qt::WindowFlags flags = viewer->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(viewer->size(), QSize(288, 206));
        QCOMPARE(button(0)->text(), QStringLiteral("はい"));
        QCOMPARE(button(1)->text(), QStringLiteral("いいえ"));
        for (QPushButton *pushButton : viewer->findChildren<QPushButton *>())
            QVERIFY(!pushButton->autoDefault() && !pushButton->isDefault());

        // The question wraps and fits inside its box.
        auto *label = viewer->findChild<QLabel *>(QStringLiteral("Label1_1"));
        QVERIFY(label->wordWrap());
        // heightForWidth gives the height the wrapped text needs at the label's width; on failure
        // that number is printed.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(QString::number(label->heightForWidth(label->width()))));
        // The text is wider than the label on a single line, so the height check above really
        // tests wrapped text.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) > label->width());
        button(1)->click();
    }));
}

QTEST_MAIN(TstForm3)
#include "tst_form3.moc"
