#pragma once

#include <QString>

class QPushButton;
class QRect;
class QWidget;

// Building blocks shared by the dialogs, whose layouts are fixed in twips.
namespace formparts
{

// Gives a window its inner area at the designed place, measured from the
// top-left corner of the primary screen, and fixes the area's size.
void placeWindow(QWidget *window, int left, int top, int width, int height);

// A push button that is never a default button: Enter presses it only while
// it has the focus.
QPushButton *pushButton(QWidget *parent, const QString &objectName, const QString &caption,
                        const QRect &geometry);

} // namespace formparts
