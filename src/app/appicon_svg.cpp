/*
 * Builds the icon from two XPM pictures and an SVG drawing, which is rendered into a transparent
 * image for each remaining size.
 */
#include "app/appicon.h"

#include <QPainter>
#include <QSvgRenderer>

QIcon applicationIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/quillnest-16.xpm"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/quillnest-32.xpm"), QSize(32, 32));
    QSvgRenderer drawing(QStringLiteral(":/icons/quillnest.svg"));
    for (const int size : {22, 24, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialized pixels, which would show around the drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
