/*
 * Builds the table dialog and turns its two fields into text inserted in the editor. On OK,
 * readTableOrder judges the typed texts, and its outcome selects either an error message or the
 * insertion of what tableText returns for the rows and columns. Every outcome then ends in
 * unload(), errors included, so another attempt needs a new dialog. The dialog is modeless, and
 * the fields, editor and message boxes it refers to must outlive it.
 */
#include "dialogs/form4.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/tableorder.h"
#include "dialogs/tabletext.h"
#include "editor/editorbox.h"
#include "platform/form1fields.h"
#include "platform/formparts.h"
#include "platform/messagebox.h"
#include "platform/twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>
#include <new>

namespace
{

const QString errorTitle = QStringLiteral("エラー");
const QString emptyFieldMessage = QStringLiteral("欄が空白です。");
const QString invalidNumberMessage =
    QStringLiteral("残念ながら入力された数値は、有効ではありません。");

QLabel *picture(QWidget *parent, const QString &objectName, const QPixmap &pixmap,
                const QRect &geometry)
{
    auto *image = formparts::placed(new QLabel(parent), objectName, geometry);
    image->setPixmap(pixmap);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

QLineEdit *field(QWidget *parent, const QString &objectName, const QRect &geometry)
{
    auto *edit = formparts::placed(new QLineEdit(parent), objectName, geometry);
    // QLineEdit stops at 32767 characters by default; a longer entry would be cut before
    // readTableOrder sees it.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

// A large table takes a few seconds to lay out; show that the editor is busy.
class BusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // provides it on every way out of the scope, and copying is disabled because a copy would
    // restore a second time.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

// The flags leave out the close button hint that Form2 and Form3 ask for; the buttons are the
// intended way out.
Form4::Form4(Form1Fields &fields, EditorBox &editor, MessageBoxes &messages, QWidget *parent)
    : FormDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_fields(fields), m_editor(editor), m_messages(messages)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("表の挿入"));
    // A blank icon, so that the window system does not lend the program's.
    setWindowIcon(dialogpictures::blankIcon());
    formparts::placeWindow(this, 5610, 4305, 2745, 1620);

    formparts::placed(new QLabel(QStringLiteral("行数"), this), QStringLiteral("Label1_0"),
                      twips::rect(600, 240, 495, 255));
    formparts::placed(new QLabel(QStringLiteral("列数"), this), QStringLiteral("Label1_1"),
                      twips::rect(600, 600, 495, 255));
    auto *Command1_0 = formparts::pushButton(
        this, QStringLiteral("Command1_0"), QStringLiteral("OK"), twips::rect(240, 1080, 975, 495));
    Text1[0] = field(this, QStringLiteral("Text1_0"), twips::rect(1320, 120, 735, 375));
    Text1[1] = field(this, QStringLiteral("Text1_1"), twips::rect(1320, 600, 735, 375));
    auto *Command2 =
        formparts::pushButton(this, QStringLiteral("Command2"), QStringLiteral("キャンセル"),
                              twips::rect(1440, 1080, 975, 495));
    // At 96 dpi a pixel is 15 twips, so 300 twips give the 20 pixels of the picture.
    picture(this, QStringLiteral("Image1_0"), dialogpictures::rowsPicture(),
            twips::rect(120, 120, 300, 300));
    picture(this, QStringLiteral("Image1_1"), dialogpictures::columnsPicture(),
            twips::rect(120, 600, 300, 300));

    QWidget::setTabOrder(Command1_0, Text1[0]);
    QWidget::setTabOrder(Text1[0], Text1[1]);
    QWidget::setTabOrder(Text1[1], Command2);

    // The lambda supplies the index itself; the clicked signal's checked flag would otherwise be
    // converted to one.
    connect(Command1_0, &QPushButton::clicked, this, [this] { Command1_Click(0); });
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);

    Command1_0->setFocus();
}

void Form4::Command1_Click(int)
{
    // Element 0 holds the rows and element 1 the columns; swapping them would transpose the table.
    const TableOrder order = readTableOrder(Text1[0]->text(), Text1[1]->text(), m_fields);
    switch (order.outcome) {
    case TableOrder::EmptyField:
        m_messages.show(emptyFieldMessage, msgbox::OkOnly, errorTitle);
        break;
    case TableOrder::InvalidNumber:
        m_messages.show(invalidNumberMessage, msgbox::OkOnly, errorTitle);
        break;
    // The braces end the life of the busy cursor at the break, so the normal cursor is back before
    // the dialog unloads.
    case TableOrder::Insert: {
        const BusyCursor busy;
        // Covers both building the text and inserting it, as either can run out of memory with
        // large counts.
        try {
            m_editor.setSelText(tableText(order.rows, order.columns));
        } catch (const std::bad_alloc &) {
            m_messages.show(QStringLiteral("表を挿入できませんでした。\nメモリーが足りません。"),
                            msgbox::OkExclamation, errorTitle);
        }
        break;
    }
    }
    // The dialog is hidden now but deleted only later, from the event loop, so returning from this
    // handler is still valid.
    unload();
}

void Form4::Command2_Click()
{
    unload();
}
