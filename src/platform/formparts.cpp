#include "platform/formparts.h"

#include "platform/twips.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace formparts
{

void placeWindow(QWidget *window, int left, int top, int width, int height)
{
    QRect area = twips::rect(left, top, width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        area.translate(screen->geometry().topLeft());
    window->setFixedSize(area.size());
    window->setGeometry(area);
}

QPushButton *pushButton(QWidget *parent, const QString &objectName, const QString &caption,
                        const QRect &geometry)
{
    auto *button = placed(new QPushButton(caption, parent), objectName, geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace formparts
