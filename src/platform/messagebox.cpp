#include "platform/messagebox.h"

#include <QMessageBox>
#include <QPushButton>

int QtMessageBoxes::show(const QString &text, int style, const QString &title)
{
    QMessageBox box(m_parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(title);
    // Paths and user text may hold "<": never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (style == msgbox::YesNoCancelQuestion) {
        box.setIcon(QMessageBox::Question);
        box.addButton(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.addButton(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return msgbox::Yes;
        case QMessageBox::No:
            return msgbox::No;
        default:
            return msgbox::Cancel;
        }
    }
    if (style == msgbox::YesNoQuestion) {
        box.setIcon(QMessageBox::Question);
        box.addButton(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.addButton(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? msgbox::Yes : msgbox::No;
    }
    box.setIcon(style == msgbox::OkExclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
    return msgbox::Ok;
}
