/*
 * Shows the clipboard's text in an editor box and empties the clipboard if the first button is
 * pressed. The text is read once, while the constructor runs, and both buttons end in unload().
 * The window also holds its position: the constructor records m_place, and moveEvent returns the
 * window there.
 */
#include "dialogs/form3.h"

#include "dialogs/dialogpictures.h"
#include "platform/clipboard.h"
#include "editor/editorbox.h"
#include "platform/formparts.h"
#include "platform/twips.h"

#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QTimer>

Form3::Form3(Clipboard &clipboard, QWidget *parent)
    : FormDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞｸﾘｱ"));
    setWindowIcon(dialogpictures::clipboardIcon());
    setWindowModality(Qt::ApplicationModal);
    formparts::placeWindow(this, 4710, 2865, 4320, 3090);
    // Read back after placeWindow so that it is in the same pixel coordinates moveEvent compares
    // with.
    m_place = geometry().topLeft();

    auto *Label1_1 =
        new QLabel(QStringLiteral("これがｸﾘｯﾌﾟﾎﾞｰﾄﾞに入ってます。削除しますか？"), this);
    Label1_1->setObjectName(QStringLiteral("Label1_1"));
    Label1_1->setWordWrap(true);
    Label1_1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1_1->setGeometry(twips::rect(480, 120, 2535, 495));

    const QString captions[2] = {QStringLiteral("はい"), QStringLiteral("いいえ")};
    const int lefts[2] = {720, 2400};
    QPushButton *Command1[2];
    for (int index = 0; index < 2; ++index) {
        Command1[index] =
            formparts::pushButton(this, QStringLiteral("Command1_%1").arg(index), captions[index],
                                  twips::rect(lefts[index], 2280, 1215, 375));
        // The index is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(Command1[index], &QPushButton::clicked, this,
                [this, index] { Command1_Click(index); });
    }

    Text1 = new EditorBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips::rect(240, 720, 3735, 1455));
    Text1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the box instead of typing a tab, so the keyboard can get back to the buttons.
    Text1->setTabChangesFocus(true);

    QWidget::setTabOrder(Command1[0], Command1[1]);
    QWidget::setTabOrder(Command1[1], Text1);

    Form_Load();
    Command1[0]->setFocus();
}

void Form3::Form_Load()
{
    Text1->setSelText(m_clipboard.text());
}

void Form3::Command1_Click(int index)
{
    if (index == 0)
        m_clipboard.clear();
    unload();
}

// The viewer cannot be moved: wherever the window system takes it, it goes
// back to its place.
void Form3::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // Moves before the window is shown are ignored. The correction waits for the event loop rather
    // than changing the geometry inside the move event, and is dropped if the dialog is deleted
    // first. Its own setGeometry causes another move event, which finds the window at m_place and
    // ends the chain.
    if (isVisible() && geometry().topLeft() != m_place)
        QTimer::singleShot(0, this, [this] {
            // Several moves can queue several corrections; once one has put the window back, the
            // rest do nothing.
            if (geometry().topLeft() != m_place)
                setGeometry(QRect(m_place, size()));
        });
}
