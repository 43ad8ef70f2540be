#pragma once

#include <QString>

// Shows a local page in the desktop's default browser: on Linux through
// xdg-open, which follows the desktop's choice (or $BROWSER where it finds
// no desktop), on Windows through the program registered for the type.
// False when nothing could be started.
bool openInBrowser(const QString &path);
