#include "platform/formparts.h"

#include "platform/dialogkeys.h"
#include "platform/twips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

namespace formparts
{

namespace
{
// Qt presses a non-default button with Space only; Windows also with Enter.
class FormButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEnterKey(event)) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Windows keeps one tab stop per option group, on its selected button (the
// first while none is), so Tab enters the group there; arrows still move
// within the group, since Qt's arrow keys look at every exclusive button.
void keepTabStopOnSelected(QWidget *group)
{
    const QList<QRadioButton *> buttons =
        group->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    QRadioButton *stop = buttons.isEmpty() ? nullptr : buttons.first();
    for (QRadioButton *button : buttons) {
        if (button->isChecked())
            stop = button;
    }
    for (QRadioButton *button : buttons)
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
}
} // namespace

QRect designedPlace(int left, int top, int width, int height)
{
    QRect area = twips::rect(left, top, width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area.translate(screen->geometry().topLeft());
    return area;
}

void placeWindow(QWidget *window, int left, int top, int width, int height)
{
    const QRect area = designedPlace(left, top, width, height);
    window->setFixedSize(area.size());
    window->setGeometry(area);
}

QPushButton *pushButton(QWidget *parent, const QString &objectName, const QString &caption,
                        const QRect &geometry)
{
    auto *button = placed(new FormButton(caption, parent), objectName, geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QRadioButton *optionButton(QWidget *group, const QString &objectName, const QString &caption,
                           const QRect &geometry)
{
    auto *button = placed(new QRadioButton(caption, group), objectName, geometry);
    QObject::connect(button, &QRadioButton::toggled, group,
                     [group] { keepTabStopOnSelected(group); });
    keepTabStopOnSelected(group);
    return button;
}

} // namespace formparts
