#include "platform/messagebox.h"

#include "platform/focusreturn.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace
{
// The window icon, three title-bar buttons and the title's own margins.
constexpr int titleBarParts = 5;

// Windows widens a message box until its title fits beside the title bar's
// icon and buttons. Qt leaves 50 pixels for those, too few where the window
// manager draws an icon and three buttons, so a short box's title is elided.
void widenForTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int part =
        qMax(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), metrics.height());
    int width = metrics.horizontalAdvance(box.windowTitle()) + titleBarParts * part;
    if (const QScreen *screen = box.screen())
        width = qMin(width, screen->availableGeometry().width() / 2);
    const QMargins margins = grid->contentsMargins();
    // A spacer row takes no height; Qt sizes the box to the layout's minimum.
    grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

int run(QMessageBox &box)
{
    widenForTitle(box);
    return box.exec();
}
} // namespace

int QtMessageBoxes::show(const QString &text, int style, const QString &title)
{
    const FocusReturn focusReturn;
    QMessageBox box(m_parent ? m_parent : focusReturn.window());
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
        switch (run(box)) {
        case QMessageBox::Yes:
            return msgbox::Yes;
        case QMessageBox::No:
            return msgbox::No;
        default:
            return msgbox::Cancel;
        }
    }
    if (style == msgbox::OverwriteSaveAsCancelWarning) {
        box.setIcon(QMessageBox::Warning);
        QPushButton *overwrite =
            box.addButton(QStringLiteral("上書き"), QMessageBox::DestructiveRole);
        QPushButton *saveAs =
            box.addButton(QStringLiteral("名前を付けて保存"), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        // Enter keeps the other program's file.
        box.setDefaultButton(saveAs);
        box.setEscapeButton(cancel);
        run(box);
        if (box.clickedButton() == overwrite)
            return msgbox::Overwrite;
        return box.clickedButton() == saveAs ? msgbox::SaveAs : msgbox::Cancel;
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
    run(box);
    return msgbox::Ok;
}
