/*
 * Builds the settings dialog at fixed twip positions and carries two settings between Form1Fields
 * and two pairs of option buttons. Form_Load reads the fields once, during construction, and only
 * Command1_Click writes them back. Because both commands just hide the window, a choice abandoned
 * with Command2 is still selected at the next showing. The fields are held by reference and must
 * outlive the dialog.
 */
#include "dialogs/form2.h"

#include "dialogs/dialogpictures.h"
#include "platform/form1fields.h"
#include "platform/formparts.h"
#include "platform/twips.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

Form2::Form2(Form1Fields &fields, QWidget *parent)
    : FormDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_fields(fields)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("設定ウィンドウ"));
    setWindowIcon(dialogpictures::settingsIcon());
    setWindowModality(Qt::ApplicationModal);
    formparts::placeWindow(this, 2925, 2505, 4125, 2250);

    auto *Command1 = formparts::pushButton(this, QStringLiteral("Command1"), QStringLiteral("OK"),
                                           twips::rect(600, 1560, 1095, 495));
    auto *Command2 =
        formparts::pushButton(this, QStringLiteral("Command2"), QStringLiteral("キャンセル"),
                              twips::rect(2280, 1560, 1095, 495));

    // Radio buttons exclude each other among siblings, so each pair gets its own group box as
    // parent.
    QGroupBox *Frame1 =
        formparts::placed(new QGroupBox(QStringLiteral("シフトキーの設定"), this),
                          QStringLiteral("Frame1"), twips::rect(120, 240, 1695, 1095));
    // The index does not follow the position on screen: element 0 lies at 600 twips, below element
    // 1 at 240.
    Option1[0] =
        formparts::optionButton(Frame1, QStringLiteral("Option1_0"), QStringLiteral("通常通り"),
                                twips::rect(120, 600, 1215, 375));
    Option1[1] =
        formparts::optionButton(Frame1, QStringLiteral("Option1_1"),
                                QStringLiteral("このソフト特製"), twips::rect(120, 240, 1455, 375));

    QGroupBox *Frame2 =
        formparts::placed(new QGroupBox(QStringLiteral("エンターキーの設定"), this),
                          QStringLiteral("Frame2"), twips::rect(2040, 240, 1935, 1095));
    Option2[0] =
        formparts::optionButton(Frame2, QStringLiteral("Option2_0"), QStringLiteral("自動<BR>"),
                                twips::rect(240, 240, 1215, 375));
    Option2[1] =
        formparts::optionButton(Frame2, QStringLiteral("Option2_1"), QStringLiteral("通常通り"),
                                twips::rect(240, 600, 1215, 375));

    QWidget::setTabOrder(Command1, Command2);
    QWidget::setTabOrder(Command2, Option1[0]);
    QWidget::setTabOrder(Option1[0], Option1[1]);
    QWidget::setTabOrder(Option1[1], Option2[0]);
    QWidget::setTabOrder(Option2[0], Option2[1]);

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);

    // Must follow the creation of the option buttons, which it checks through the arrays.
    Form_Load();
    Command1->setFocus();
}

void Form2::Form_Load()
{
    // The pairs are indexed in opposite senses: ENTOP at -1 selects element 0 here, while OP at
    // True selects element 1 below. Any other value selects the remaining button.
    Option2[m_fields.ENTOP == -1 ? 0 : 1]->setChecked(true);
    Option1[m_fields.OP == True ? 1 : 0]->setChecked(true);
}

void Form2::Command1_Click()
{
    // Only -1 or 0 is stored, so an ENTOP of 5, loaded as element 1, becomes 0 on OK.
    m_fields.ENTOP = Option2[0]->isChecked() ? -1 : 0;
    m_fields.OP = Option1[1]->isChecked() ? True : False;
    hide();
}

void Form2::Command2_Click()
{
    hide();
}
