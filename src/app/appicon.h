#pragma once

#include <QIcon>

// The program's icon: pictures of their own at 16 and 32 pixels, where a
// scaled-down drawing blurs, and the drawing itself at every larger size.
QIcon applicationIcon();
