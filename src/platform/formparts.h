#pragma once

#include <QRect>
#include <QString>

class QPushButton;
class QWidget;

// Building blocks for windows whose layouts are fixed in twips.
namespace formparts
{

// Names a control and puts it in its fixed place.
template <class Widget>
Widget *placed(Widget *widget, const QString &objectName, const QRect &geometry)
{
    widget->setObjectName(objectName);
    widget->setGeometry(geometry);
    return widget;
}

// Gives a window its inner area at the designed place, measured from the
// top-left corner of the primary screen, and fixes the area's size.
void placeWindow(QWidget *window, int left, int top, int width, int height);

// A push button that is never a default button: Enter presses it only while
// it has the focus.
QPushButton *pushButton(QWidget *parent, const QString &objectName, const QString &caption,
                        const QRect &geometry);

} // namespace formparts
