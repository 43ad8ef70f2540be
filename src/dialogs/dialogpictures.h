#pragma once

#include <QIcon>
#include <QPixmap>

// The dialogs' icons (32 and 16 pixels) and the table dialog's pictures
// (20 pixels), drawn in code in the 16 colours of the classic palette.
namespace dialogpictures
{

QIcon settingsIcon();     // a filing cabinet with its lower drawer pulled out
QIcon clipboardIcon();    // a clipboard holding a written sheet
QIcon blankIcon();        // fully transparent
QPixmap rowsPicture();    // vertical double arrow standing on a bar
QPixmap columnsPicture(); // horizontal double arrow against a bar at its left

} // namespace dialogpictures
