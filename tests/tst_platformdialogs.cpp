// The real message box and file dialog, shown modally and inspected from
// inside their event loops.
#include "app/startup.h"
#include "editor/editorbox.h"
#include "filehelpers.h"
#include "files/documentfiles.h"
#include "platform/filedialog.h"
#include "platform/filenames.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace
{
// Runs `during` on the modal dialog of type T once it is shown.
template <class T> void whenShown(const std::function<void(T *)> &during)
{
    // The zero timer fires from the first event loop that runs after this call, which is the
    // dialog's own. So a test must call whenShown() before the blocking show call. `during` is
    // copied into the lambda because whenShown() has returned by then.
    QTimer::singleShot(0, qApp, [during] {
        // The cast gives null if no modal widget is up or it is of another type. QVERIFY then
        // leaves this lambda only, so the tests set a `seen` flag in `during` and check it after
        // the show call.
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        during(dialog);
        // `during` may have closed the dialog itself by pressing a button. If it did not, or if
        // one of its checks failed and it returned early, the reject ends the modal loop and lets
        // the test go on.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Names the rows the model holds directly under `folder`. The model reads folders in the
// background and may still be empty, so callers poll this with QTRY_COMPARE.
QStringList listedFiles(QFileSystemModel *model, const QString &folder)
{
    const QModelIndex parent = model->index(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    // Sorted so that comparisons do not depend on the model's own row order.
    names.sort();
    return names;
}
} // namespace

// Each dialog test first arranges its checks with whenShown(), then makes the call that blocks
// until the dialog closes, and last looks at the answer and at `seen`.
class TestPlatformDialogs : public QObject
{
    Q_OBJECT

public:
    enum class Dialog { Open, Save, MessageBox };
    // Registers the enum with the meta-object system, so it can be a test data column and be
    // printed by name on a failure.
    Q_ENUM(Dialog)

private slots:
    void initTestCase();
    void messageBoxFitsItsTitleAndButtons_data();
    void messageBoxFitsItsTitleAndButtons();
    void changedFileBoxAnswersByItsButtons_data();
    void changedFileBoxAnswersByItsButtons();
    void openFilterLabelsShowAsGivenAndStillFilter();
#ifdef Q_OS_UNIX
    void saveDialogGivesBackAProposedNameThatIsNotUtf8();
#endif
    void aTypedKnownExtensionIsKept_data();
    void aTypedKnownExtensionIsKept();
    void typingAfterADialogLandsWhereTheFocusWas_data();
    void typingAfterADialogLandsWhereTheFocusWas();
};

// QTest runs this once before the first test, so the boxes measured and matched by caption below
// are made in the prepared application.
void TestPlatformDialogs::initTestCase()
{
    // The program's own font and Japanese button texts.
    prepareApplication(*qApp);
}

void TestPlatformDialogs::messageBoxFitsItsTitleAndButtons_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");

    QTest::newRow("empty field") << QStringLiteral("欄が空白です。") << int(msgbox::OkOnly)
                                 << QStringLiteral("エラー");
    QTest::newRow("invalid number")
        << QStringLiteral("残念ながら入力された数値は、有効ではありません。") << int(msgbox::OkOnly)
        << QStringLiteral("エラー");
    QTest::newRow("second copy") << QStringLiteral("このアプリケーションはすでに開かれています。")
                                 << int(msgbox::OkExclamation) << QStringLiteral("ロードエラー");
    QTest::newRow("closing prompt")
        << QStringLiteral("編集中のファイルを保存しますか？") << int(msgbox::YesNoCancelQuestion)
        << QStringLiteral("保存確認");
    QTest::newRow("file changed on disk")
        << QStringLiteral(
               "「/tmp/page.html」は、開くか保存した後にほかのプログラムで変更されています。")
        << int(msgbox::OverwriteSaveAsCancelWarning) << QStringLiteral("上書き保存");
    // Here the width has to come from the title, since the text and the one button need far less.
    QTest::newRow("short text, long title")
        << QStringLiteral("x") << int(msgbox::OkOnly)
        << QStringLiteral("とても長いタイトルのメッセージボックスでも題が全部見える");
    // Three characters 200 times make a title of 600, too wide for the screen. This row exercises
    // both limits on the width: at least half the screen, at most all of it.
    QTest::newRow("title longer than the screen")
        << QStringLiteral("x") << int(msgbox::OkOnly) << QStringLiteral("長い題").repeated(200);
}

void TestPlatformDialogs::messageBoxFitsItsTitleAndButtons()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, title);

    bool seen = false;
    whenShown<QMessageBox>([&](QMessageBox *box) {
        seen = true;
        QCOMPARE(box->windowTitle(), title);
        // The title bar also holds the window icon and three buttons, each
        // about as wide as the bar is high.
        QFont titleFont = box->font();
        titleFont.setBold(true);
        const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        const int screenWidth = box->screen()->availableGeometry().width();
        const int wanted = QFontMetrics(titleFont).horizontalAdvance(title) + 4 * bar;
        // A title of 300 pixels and a bar of 30 want 420. On a screen 800 wide, half of it, 400,
        // is already enough, so an endless title does not demand an endless box.
        QVERIFY2(box->width() >= qMin(wanted, screenWidth / 2),
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(wanted)));
        QVERIFY(box->width() <= screenWidth);

        // Every button and the whole text lie inside the box.
        const QList<QAbstractButton *> buttons = box->buttons();
        QStringList captions;
        for (QAbstractButton *button : buttons)
            captions << button->text();
        // Sorting goes by UTF-16 unit, so キ (U+30AD) comes before 上 (U+4E0A) and 名 (U+540D),
        // whatever order the box lists its buttons in.
        captions.sort();
        if (style == msgbox::OverwriteSaveAsCancelWarning)
            QCOMPARE(captions, (QStringList{"キャンセル", "上書き", "名前を付けて保存"}));
        else
            QCOMPARE(buttons.size(), style == msgbox::YesNoCancelQuestion ? 3 : 1);
        for (QAbstractButton *button : buttons) {
            // A button's own position is relative to its parent widget, which need not be the box,
            // so its corner is mapped to the box's coordinates first.
            const QRect place(button->mapTo(box, QPoint(0, 0)), button->size());
            QVERIFY(box->rect().contains(place));
            // A button narrower than its size hint would cut its caption.
            QVERIFY(button->width() >= button->sizeHint().width());
        }
        // This is the object name Qt itself gives the text label of a QMessageBox. It is not part
        // of the documented interface, so the pointer is checked.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(label->width() >= label->minimumSizeHint().width());
        (box->escapeButton() ? box->escapeButton() : buttons.first())->click();
    });
    QtMessageBoxes boxes;
    const int answer = boxes.show(text, style, title);
    // Without this, a box whose checks never ran could still pass on its answer alone.
    QVERIFY(seen);
    // The box was closed by its escape button, or by its first button where none is set. Styles
    // with a Cancel button must report Cancel for that, the single-button ones Ok.
    const bool cancels =
        style == msgbox::YesNoCancelQuestion || style == msgbox::OverwriteSaveAsCancelWarning;
    QCOMPARE(answer, cancels ? int(msgbox::Cancel) : int(msgbox::Ok));
}

void TestPlatformDialogs::changedFileBoxAnswersByItsButtons_data()
{
    QTest::addColumn<QString>("pressed"); // a button's caption; empty: Esc
    QTest::addColumn<int>("answer");
    QTest::newRow("上書き") << QStringLiteral("上書き") << int(msgbox::Overwrite);
    QTest::newRow("名前を付けて保存") << QStringLiteral("名前を付けて保存") << int(msgbox::SaveAs);
    QTest::newRow("キャンセル") << QStringLiteral("キャンセル") << int(msgbox::Cancel);
    // Escape has to give the same answer as the Cancel button, not a value of its own.
    QTest::newRow("Esc") << QString() << int(msgbox::Cancel);
}

void TestPlatformDialogs::changedFileBoxAnswersByItsButtons()
{
    QFETCH(QString, pressed);
    QFETCH(int, answer);
    bool seen = false;
    whenShown<QMessageBox>([&](QMessageBox *box) {
        seen = true;
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Enter keeps the other program's file.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("名前を付けて保存"));
        if (pressed.isEmpty()) {
            // The key closes the box before `during` returns, so whenShown() finds it hidden and
            // does not reject it a second time.
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // buttons() returns a list by value, so the loop may go on after a click has closed the
        // box. The three captions differ, so one button at most is clicked.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == pressed)
                button->click();
        }
    });
    const int got =
        QtMessageBoxes().show(QStringLiteral("changed"), msgbox::OverwriteSaveAsCancelWarning,
                              QStringLiteral("上書き保存"));
    QVERIFY(seen);
    QCOMPARE(got, answer);
}

void TestPlatformDialogs::openFilterLabelsShowAsGivenAndStillFilter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"a.htm", "b.html", "c.txt"})
        writeFile(folder.filePath(QString::fromLatin1(name)), "x");

    bool seen = false;
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        seen = true;
        // The name belongs to Qt's own widget dialog. A native system dialog would have no such
        // child and the check after it would fail.
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        // The patterns are parted by a full-width space, U+3000, which must stay in the label. The
        // listings below show that both patterns still work in spite of it.
        QCOMPARE(combo->itemText(0), QStringLiteral("HTMLファイル(*.htm\u3000*.html)"));
        QCOMPARE(combo->itemText(1), QStringLiteral("すべてのファイル(*.*)"));
        QCOMPARE(combo->currentIndex(), 0);

        auto *model = dialog->findChild<QFileSystemModel *>();
        QVERIFY(model);
        QTRY_COMPARE(listedFiles(model, folder.path()), (QStringList{"a.htm", "b.html"}));
        combo->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which stands for a choice by the user, and
        // it is activated() that QFileDialog acts on.
        emit combo->activated(1);
        QTRY_COMPARE(listedFiles(model, folder.path()), (QStringList{"a.htm", "b.html", "c.txt"}));
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        QTRY_COMPARE(listedFiles(model, folder.path()), (QStringList{"a.htm", "b.html"}));
    });
    QtFileDialogs dialogs;
    // The slash at the end makes the path name a folder to start in. Nothing is chosen, so
    // whenShown() rejects the dialog and the result is empty.
    QCOMPARE(dialogs.showOpen(DocumentFiles::openFilter, folder.path() + u'/'), std::nullopt);
    QVERIFY(seen);
}

#ifdef Q_OS_UNIX
// Save As proposes the document's own name; taken as it stands, it comes
// back with the same bytes, so the save writes that file and no look-alike.
void TestPlatformDialogs::saveDialogGivesBackAProposedNameThatIsNotUtf8()
{
    QTemporaryDir folder;
    // The byte E9 followed by a dot is not valid UTF-8, so a plain decoding to QString and back
    // would lose it.
    const QByteArray name = QFile::encodeName(folder.path()) + "/caf\xe9.html";
    bool seen = false;
    whenShown<QFileDialog>([&](QFileDialog *dialog) {
        seen = true;
        // QFileDialog::accept() is protected, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtFileDialogs dialogs;
    const std::optional<QString> chosen =
        dialogs.showSave(DocumentFiles::htmFirstFilter, filenames::fromNative(name));
    QVERIFY(seen);
    QVERIFY(chosen);
    QCOMPARE(filenames::toNative(*chosen), name);
}
#endif

void TestPlatformDialogs::aTypedKnownExtensionIsKept_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString folder = QStringLiteral("C:/文書/");
    // `chosen` is what the dialog returns after adding .htm to the typed name. As html is a known
    // extension, the added .htm has to go again.
    QTest::newRow("another known one") << folder + "保存 テスト.html.htm"
                                       << "保存 テスト.html" << folder + "保存 テスト.html";
    // The extension is matched without regard to case, and the typed case is kept.
    QTest::newRow("known, other case") << folder + "a.HTML.htm"
                                       << "a.HTML" << folder + "a.HTML";
    QTest::newRow("typed with its folder")
        << folder + "a.txt.htm" << folder + "a.txt" << folder + "a.txt";
    // The extension b is not known, so it counts as part of the name and .htm stays.
    QTest::newRow("unknown one") << folder + "a.b.htm"
                                 << "a.b" << folder + "a.b.htm";
    QTest::newRow("none typed") << folder + "a.htm"
                                << "a" << folder + "a.htm";
    QTest::newRow("the chosen type's") << folder + "a.htm"
                                       << "a.htm" << folder + "a.htm";
    QTest::newRow("a dot alone") << folder + "a..htm"
                                 << "a." << folder + "a..htm";
    // A leading dot starts the name and not an extension, so .html alone is a name that still
    // needs .htm.
    QTest::newRow("a name that starts with a dot") << folder + ".html.htm"
                                                   << ".html" << folder + ".html.htm";
    QTest::newRow("kept by the dialog") << folder + "a.html"
                                        << "a.html" << folder + "a.html";
}

void TestPlatformDialogs::aTypedKnownExtensionIsKept()
{
    QFETCH(QString, chosen);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // Stands in for the program's list of extensions. It leaves out htm, which is passed
    // separately as the chosen type's own.
    const auto known = [](const QString &extension) {
        return QStringList{QStringLiteral("html"), QStringLiteral("txt")}.contains(
            extension, Qt::CaseInsensitive);
    };
    QCOMPARE(keepTypedExtension(chosen, typed, QStringLiteral("htm"), known), expected);
    // With no extension of the chosen type, nothing was added.
    QCOMPARE(keepTypedExtension(chosen, typed, QString(), known), chosen);
}

void TestPlatformDialogs::typingAfterADialogLandsWhereTheFocusWas_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<bool>("inSecondWindow");
    for (const bool second : {false, true}) {
        const char *where = second ? "a modeless dialog's field" : "the editor box";
        QTest::addRow("open, %s", where) << Dialog::Open << second;
        QTest::addRow("save, %s", where) << Dialog::Save << second;
        QTest::addRow("message box, %s", where) << Dialog::MessageBox << second;
    }
}

void TestPlatformDialogs::typingAfterADialogLandsWhereTheFocusWas()
{
    QFETCH(Dialog, dialog);
    QFETCH(bool, inSecondWindow);
    // The program's dialogs have no parent, like these.
    QWidget window;
    EditorBox box(&window);
    window.resize(400, 300);
    window.show();
    // `second`, `field` and the editor box are children on the stack. Declared after their
    // parents, they are destroyed first and take themselves off the parent's list, so nothing is
    // deleted twice.
    QDialog second(&window);
    QLineEdit field(&second);
    if (inSecondWindow)
        second.show();
    QWidget *focused = inSecondWindow ? static_cast<QWidget *>(&field) : &box;
    focused->activateWindow();
    focused->setFocus();
    // A widget has the focus only while its window is the active one, so the window is waited for
    // first.
    QVERIFY(QTest::qWaitForWindowActive(focused->window()));
    QTRY_VERIFY(focused->hasFocus());

    bool seen = false;
    const QString filter = DocumentFiles::openFilter;
    if (dialog == Dialog::MessageBox) {
        whenShown<QMessageBox>([&](QMessageBox *) { seen = true; });
        QtMessageBoxes().show(QStringLiteral("欄が空白です。"), msgbox::OkOnly,
                              QStringLiteral("エラー"));
    } else {
        whenShown<QFileDialog>([&](QFileDialog *) { seen = true; });
        if (dialog == Dialog::Open)
            QtFileDialogs().showOpen(filter, QString());
        else
            QtFileDialogs().showSave(filter, QString());
    }
    QVERIFY(seen);

    // A key pressed now goes where the system sends it: the focused window.
    QTRY_VERIFY(QGuiApplication::focusWindow());
    // The key goes to the window and not to a widget, so Qt has to route it. Sent to `focused`
    // directly, it would arrive even if the focus had been lost.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_K, Qt::NoModifier);
    QTRY_COMPARE(inSecondWindow ? field.text() : box.text(), QStringLiteral("k"));
}

QTEST_MAIN(TestPlatformDialogs)
#include "tst_platformdialogs.moc"
