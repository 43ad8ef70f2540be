/*
 * Builds the icon from PNG resources, one per size in QUILLNEST_ICON_SIZES.
 */
#include "app/appicon.h"

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {QUILLNEST_ICON_SIZES})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/quillnest.png").arg(size),
                     QSize(size, size));
    return icon;
}
