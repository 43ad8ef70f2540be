#pragma once

#include <QRect>
#include <QString>

class QPushButton;
class QRadioButton;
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

// A window's inner area at its designed place, in pixels from the top-left
// corner of the primary screen.
QRect designedPlace(int left, int top, int width, int height);

// Gives a window its inner area at the designed place, measured from the
// top-left corner of the primary screen, and fixes the area's size.
void placeWindow(QWidget *window, int left, int top, int width, int height);

// A push button that is never a default button: Enter and keypad Enter press
// it while it has the focus, in every window.
QPushButton *pushButton(QWidget *parent, const QString &objectName, const QString &caption,
                        const QRect &geometry);

// An option button of the group that `group` holds: Tab reaches the group
// only on its selected button.
QRadioButton *optionButton(QWidget *group, const QString &objectName, const QString &caption,
                           const QRect &geometry);

} // namespace formparts
