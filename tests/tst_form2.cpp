/*
 * Drives the settings dialog through DialogHost and checks what it shows, what it writes to
 * m_fields and when it is hidden or unloaded. Each test, and each data row, starts from start-up
 * settings and a new host. A test prepares m_fields, then hands its actions to whileShown, which
 * queues them and opens the dialog, so they run inside the modal loop and have to end it by hiding
 * or closing the dialog. Afterwards the test reads m_fields and asks the host whether the dialog
 * is still loaded.
 */
#include "dialogs/dialoghost.h"
#include "dialogs/form2.h"
#include "fakes.h"
#include "editor/editorbox.h"
#include "platform/form1fields.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

// The settings dialog is modal: each test acts on it from inside its event
// loop and the opening returns when the dialog is hidden or unloaded.
class TstForm2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadStepMatchesSettings_data();
    void loadStepMatchesSettings();
    void okWritesSettingsAndHides_data();
    void okWritesSettingsAndHides();
    void cancelOnlyHides();
    void reopeningAfterHideSkipsLoadStep();
    void titleBarCloseUnloads();
    void framesAreIndependent();
    void closeAllUnloadsTheHiddenDialog();
    void dialogKeys();
    void tabEntersEachGroupOnItsSelectedOption_data();
    void tabEntersEachGroupOnItsSelectedOption();
    void arrowsMoveWithinTheGroupAndTheTabStopFollows();
    void isModalAndBlocksOtherWindows();
    void windowLooksAsDesigned();

private:
    // Opens the dialog and runs `during` on it while it is shown. Returns
    // false when the dialog was not shown, or was still shown afterwards
    // (it is then hidden so that the test can go on).
    bool whileShown(const std::function<void(Form2 *)> &during);
    // These helpers dereference the host's current dialog, so they need one to be loaded, whether
    // shown or hidden. A name that matches no child gives a null pointer.
    QRadioButton *option(const char *name) const;
    QPushButton *button(const char *name) const;
    QString checkedOptions() const;

    // The host works on this very object: tests change it after init and read the results from it.
    // m_host is declared last so that it is destroyed before the objects it was given.
    Form1Fields m_fields;
    EditorBox m_editor;
    ScriptedMessageBoxes m_messages;
    FakeClipboard m_clipboard;
    std::unique_ptr<DialogHost> m_host;
};

void TstForm2::init()
{
    // Assigning keeps the object in place and brings back the start-up values, ENTOP 0 and OP
    // True, which several tests take for granted.
    m_fields = Form1Fields();
    m_host = std::make_unique<DialogHost>(m_fields, m_editor, m_messages, m_clipboard);
}

void TstForm2::cleanup()
{
    // The host goes first, so that a dialog it releases by deferred deletion is already queued
    // when the next line flushes such deletions. Otherwise the dialog could outlive its test.
    m_host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TstForm2::whileShown(const std::function<void(Form2 *)> &during)
{
    bool shown = false;
    bool leftOpen = false;
    // Nothing processes events between here and showSettings, so this zero timer fires inside the
    // dialog's own loop. The references to the locals stay valid because showSettings returns only
    // after that loop has ended.
    QTimer::singleShot(0, this, [&] {
        Form2 *dialog = m_host->settingsDialog();
        shown = dialog && dialog->isVisible();
        if (shown)
            during(dialog);
        // The host is asked again because `during` may have unloaded the dialog. A failed QVERIFY
        // or QCOMPARE in `during` returns from the lambda alone and leaves the dialog up; hiding
        // it here lets showSettings return instead of hanging the run.
        if (Form2 *still = m_host->settingsDialog(); still && still->isVisible()) {
            leftOpen = true;
            still->hide();
        }
    });
    m_host->showSettings();
    return shown && !leftOpen;
}

QRadioButton *TstForm2::option(const char *name) const
{
    return m_host->settingsDialog()->findChild<QRadioButton *>(QString::fromLatin1(name));
}

QPushButton *TstForm2::button(const char *name) const
{
    return m_host->settingsDialog()->findChild<QPushButton *>(QString::fromLatin1(name));
}

// The checked option buttons by name, Enter frame first.
QString TstForm2::checkedOptions() const
{
    QStringList names;
    for (const char *name : {"Option2_0", "Option2_1", "Option1_0", "Option1_1"}) {
        if (option(name)->isChecked())
            names << QString::fromLatin1(name);
    }
    return names.join(u' ');
}

void TstForm2::loadStepMatchesSettings_data()
{
    QTest::addColumn<int>("entop");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("checked");

    // The Option2 pair shows ENTOP: Option2_0 for -1, Option2_1 for other values. The Option1 pair
    // shows OP: Option1_1 for True, Option1_0 for other values.
    QTest::newRow("start-up values") << 0 << int(True) << "Option2_1 Option1_1";
    QTest::newRow("both special") << -1 << int(True) << "Option2_0 Option1_1";
    QTest::newRow("both plain") << 0 << int(False) << "Option2_1 Option1_0";
    QTest::newRow("ENTOP other than -1 is off") << 1 << int(True) << "Option2_1 Option1_1";
    // True is not 1 here, so OP has to be compared with True; a test for non-zero would select
    // Option1_1.
    QTest::newRow("OP other than True is off") << -1 << 1 << "Option2_0 Option1_0";
}

void TstForm2::loadStepMatchesSettings()
{
    QFETCH(int, entop);
    QFETCH(int, op);
    QFETCH(QString, checked);
    m_fields.ENTOP = qint16(entop);
    m_fields.OP = qint16(op);

    QVERIFY(whileShown([&](Form2 *dialog) {
        QCOMPARE(checkedOptions(), checked);
        QCOMPARE(dialog->focusWidget(), button("Command1"));
        button("Command1")->click();
    }));
    // OK writes back what the options show, which normalises odd values: ENTOP 1 opens on
    // Option2_1 and comes back as 0, OP 1 opens on Option1_0 and comes back as False.
    QCOMPARE(int(m_fields.ENTOP), entop == -1 ? -1 : 0);
    QCOMPARE(int(m_fields.OP), op == True ? int(True) : int(False));
}

void TstForm2::okWritesSettingsAndHides_data()
{
    QTest::addColumn<QString>("enterOption");
    QTest::addColumn<QString>("shiftOption");
    QTest::addColumn<int>("entop");
    QTest::addColumn<int>("op");

    QTest::newRow("auto <br>, special") << "Option2_0"
                                        << "Option1_1" << -1 << int(True);
    QTest::newRow("auto <br>, plain") << "Option2_0"
                                      << "Option1_0" << -1 << int(False);
    QTest::newRow("plain, special") << "Option2_1"
                                    << "Option1_1" << 0 << int(True);
    QTest::newRow("plain, plain") << "Option2_1"
                                  << "Option1_0" << 0 << int(False);
}

void TstForm2::okWritesSettingsAndHides()
{
    QFETCH(QString, enterOption);
    QFETCH(QString, shiftOption);
    QFETCH(int, entop);
    QFETCH(int, op);

    QVERIFY(whileShown([&](Form2 *) {
        option(enterOption.toLatin1())->click();
        option(shiftOption.toLatin1())->click();
        button("Command1")->click();
    }));
    QCOMPARE(int(m_fields.ENTOP), entop);
    QCOMPARE(int(m_fields.OP), op);

    Form2 *kept = m_host->settingsDialog();
    QVERIFY(kept);
    QVERIFY(!kept->isVisible());
    QVERIFY(whileShown([&](Form2 *dialog) {
        // The same pointer proves that the hidden dialog was reused, which is why its options
        // still stand as they were clicked.
        QCOMPARE(dialog, kept);
        QCOMPARE(checkedOptions(), enterOption + u' ' + shiftOption);
        button("Command2")->click();
    }));
}

void TstForm2::cancelOnlyHides()
{
    QVERIFY(whileShown([&](Form2 *) {
        option("Option2_0")->click();
        button("Command2")->click();
    }));
    // Option2_0 was clicked, yet ENTOP is still 0: a click on an option changes no setting until
    // Command1 is pressed.
    QCOMPARE(int(m_fields.ENTOP), 0);
    QCOMPARE(int(m_fields.OP), int(True));
    QVERIFY(m_host->settingsDialog());

    // The next opening shows what the user left, and OK applies it.
    QVERIFY(whileShown([&](Form2 *) {
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_0 Option1_1"));
        button("Command1")->click();
    }));
    QCOMPARE(int(m_fields.ENTOP), -1);
}

void TstForm2::reopeningAfterHideSkipsLoadStep()
{
    QVERIFY(whileShown([&](Form2 *) { button("Command1")->click(); }));
    // The settings change while the dialog is hidden but loaded. If the load step ran again, the
    // next opening would show Option2_0 Option1_0 instead of the old choice.
    m_fields.ENTOP = -1;
    m_fields.OP = False;
    QVERIFY(whileShown([&](Form2 *) {
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_1 Option1_1"));
        button("Command2")->click();
    }));
}

void TstForm2::titleBarCloseUnloads()
{
    // Switch both settings, then close the next opening from the title bar.
    QVERIFY(whileShown([&](Form2 *) {
        option("Option2_0")->click();
        option("Option1_0")->click();
        button("Command1")->click();
    }));
    QPointer<Form2> first = m_host->settingsDialog();
    QVERIFY(whileShown([&](Form2 *dialog) {
        // These clicks select the start-up options again, but close() drops them, so the settings
        // stay at the -1 and False that the first OK wrote.
        option("Option2_1")->click();
        option("Option1_1")->click();
        dialog->close();
    }));
    QCOMPARE(m_host->settingsDialog(), nullptr);
    QCOMPARE(int(m_fields.ENTOP), -1);
    QCOMPARE(int(m_fields.OP), int(False));
    // The host has already forgotten the dialog, but its deletion may still be queued. It is
    // flushed so that the QPointer, which turns null on destruction, can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    // Created afresh: the load step shows the settings in force.
    QVERIFY(whileShown([&](Form2 *dialog) {
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_0 Option1_0"));
        QCOMPARE(dialog->focusWidget(), button("Command1"));
        dialog->close();
    }));
    QCOMPARE(int(m_fields.ENTOP), -1);
    QCOMPARE(int(m_fields.OP), int(False));
}

void TstForm2::framesAreIndependent()
{
    QVERIFY(whileShown([&](Form2 *) {
        // Exclusive radio buttons clear the others in their group. If the four options formed one
        // group, this click would clear Option2_1 and leave a single name in the list.
        option("Option1_0")->click();
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_1 Option1_0"));
        option("Option2_0")->click();
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_0 Option1_0"));
        option("Option2_0")->click(); // a selected button stays selected
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_0 Option1_0"));
        button("Command2")->click();
    }));
}

void TstForm2::closeAllUnloadsTheHiddenDialog()
{
    QVERIFY(whileShown([&](Form2 *) {
        option("Option2_0")->click();
        button("Command2")->click();
    }));
    // Cancel left the dialog loaded with Option2_0 selected. closeAll has to unload it although it
    // is hidden, and without applying that choice, so ENTOP ends at 0.
    QPointer<Form2> hidden = m_host->settingsDialog();
    m_host->closeAll();
    QCOMPARE(m_host->settingsDialog(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(hidden.isNull());
    QCOMPARE(int(m_fields.ENTOP), 0);
}

void TstForm2::dialogKeys()
{
    QVERIFY(whileShown([&](Form2 *dialog) {
        option("Option2_0")->click();
        button("Command1")->setFocus();
        // Escape rejects an ordinary QDialog; here it has to leave the dialog open, while Return
        // presses the button that has the focus.
        QTest::keyClick(button("Command1"), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QTest::keyClick(button("Command1"), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    }));
    QCOMPARE(int(m_fields.ENTOP), -1);

    QVERIFY(whileShown([&](Form2 *dialog) {
        // OK would now store 0, so the -1 checked afterwards shows that the keypad Enter pressed
        // Command2 and not Command1.
        option("Option2_1")->click();
        button("Command2")->setFocus();
        QTest::keyClick(button("Command2"), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!dialog->isVisible());
    }));
    QCOMPARE(int(m_fields.ENTOP), -1);

    // Enter on an option button neither selects it nor closes the dialog.
    QVERIFY(whileShown([&](Form2 *dialog) {
        option("Option1_0")->setFocus();
        QTest::keyClick(option("Option1_0"), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(!option("Option1_0")->isChecked());
        button("Command2")->click();
    }));
}

void TstForm2::tabEntersEachGroupOnItsSelectedOption_data()
{
    QTest::addColumn<int>("entop");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("shiftStop");
    QTest::addColumn<QString>("enterStop");

    QTest::newRow("start-up values") << 0 << int(True) << "Option1_1"
                                     << "Option2_1";
    QTest::newRow("both switched") << -1 << int(False) << "Option1_0"
                                   << "Option2_0";
}

void TstForm2::tabEntersEachGroupOnItsSelectedOption()
{
    QFETCH(int, entop);
    QFETCH(int, op);
    QFETCH(QString, shiftStop);
    QFETCH(QString, enterStop);
    m_fields.ENTOP = qint16(entop);
    m_fields.OP = qint16(op);

    QVERIFY(whileShown([&](Form2 *dialog) {
        const auto focused = [dialog] { return dialog->focusWidget()->objectName(); };
        // Command2 is the last tab stop, so the first Tab wraps round to the Option1 frame. Each
        // later key goes to the widget the previous one reached, and both walks end on Command2
        // again.
        button("Command2")->setFocus();
        const QStringList forwards{shiftStop, enterStop, QStringLiteral("Command1"),
                                   QStringLiteral("Command2")};
        for (const QString &expected : forwards) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QCOMPARE(focused(), expected);
        }
        const QStringList backwards{QStringLiteral("Command1"), enterStop, shiftStop,
                                    QStringLiteral("Command2")};
        for (const QString &expected : backwards) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused(), expected);
        }
        button("Command2")->click();
    }));
}

void TstForm2::arrowsMoveWithinTheGroupAndTheTabStopFollows()
{
    QVERIFY(whileShown([&](Form2 *dialog) {
        // Arrows move among the buttons only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        button("Command2")->setFocus();
        QTest::keyClick(button("Command2"), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget(), option("Option1_1"));
        // An arrow key moves the selection together with the focus, whereas setFocus alone selects
        // nothing.
        QTest::keyClick(option("Option1_1"), Qt::Key_Down);
        QCOMPARE(dialog->focusWidget(), option("Option1_0"));
        QCOMPARE(checkedOptions(), QStringLiteral("Option2_1 Option1_0"));

        // Tab leaves the group and comes back on the newly selected option.
        QTest::keyClick(option("Option1_0"), Qt::Key_Tab);
        QCOMPARE(dialog->focusWidget(), option("Option2_1"));
        QTest::keyClick(option("Option2_1"), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(dialog->focusWidget(), option("Option1_0"));

        // A click selects and focuses an option that Tab passes by.
        QTest::mouseClick(option("Option2_0"), Qt::LeftButton);
        QCOMPARE(dialog->focusWidget(), option("Option2_0"));
        // Coming back from Command1 shows that the frame's tab stop has moved from Option2_1,
        // where Tab landed before, to the clicked Option2_0.
        button("Command1")->setFocus();
        QTest::keyClick(button("Command1"), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(dialog->focusWidget(), option("Option2_0"));
        button("Command2")->click();
    }));
}

void TstForm2::isModalAndBlocksOtherWindows()
{
    QWidget mainWindow;
    auto *mainButton = new QPushButton(QStringLiteral("main"), &mainWindow);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    int mainClicks = 0;
    connect(mainButton, &QPushButton::clicked, this, [&] { ++mainClicks; });
    const QPoint buttonCentre = mainButton->geometry().center();

    QVERIFY(whileShown([&](Form2 *dialog) {
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        // Sent to the window handle, the click goes through Qt's check for a blocking modal
        // window. Sent straight to the button widget, it would bypass that check and prove
        // nothing.
        QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, buttonCentre);
        QCOMPARE(mainClicks, 0);
        button("Command2")->click();
    }));
    // The same click through the window system reaches the button afterwards.
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, buttonCentre);
    // This click is the control: it shows that the position really hits the button, so the earlier
    // count of 0 was due to the modal dialog.
    QCOMPARE(mainClicks, 1);
}

void TstForm2::windowLooksAsDesigned()
{
    QVERIFY(whileShown([&](Form2 *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("設定ウィンドウ"));
        QVERIFY(!dialog->windowIcon().isNull());
        const Qt::WindowFlags flags = dialog->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(dialog->size(), QSize(275, 150));
        // A default button would answer Enter pressed on another widget, such as an option, and so
        // break what dialogKeys expects.
        for (QPushButton *pushButton : dialog->findChildren<QPushButton *>())
            QVERIFY(!pushButton->autoDefault() && !pushButton->isDefault());
        QCOMPARE(button("Command2")->text(), QStringLiteral("キャンセル"));
        QCOMPARE(option("Option2_0")->text(), QStringLiteral("自動<BR>"));
        QCOMPARE(option("Option1_1")->text(), QStringLiteral("このソフト特製"));
        button("Command2")->click();
    }));
}

// QTEST_MAIN creates the application object before the test object, whose EditorBox member is a
// widget and needs it. The moc output is included because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(TstForm2)
#include "tst_form2.moc"
