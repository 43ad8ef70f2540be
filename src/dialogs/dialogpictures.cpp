#include "dialogs/dialogpictures.h"

#include <QPainter>
#include <QPolygon>

namespace dialogpictures
{

namespace
{

const QColor black(0x00, 0x00, 0x00);
const QColor white(0xFF, 0xFF, 0xFF);
const QColor grey(0x80, 0x80, 0x80);
const QColor silver(0xC0, 0xC0, 0xC0);
const QColor navy(0x00, 0x00, 0x80);
const QColor olive(0x80, 0x80, 0x00);
const QColor yellow(0xFF, 0xFF, 0x00);
const QColor maroon(0x80, 0x00, 0x00);

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Drawn on a 32-pixel grid and scaled, so both icon sizes show the same shapes.
void drawCabinet(QPainter &p)
{
    // Body: front face and the right side in shade.
    p.setPen(black);
    p.setBrush(silver);
    p.drawRect(6, 2, 18, 27);
    p.setBrush(grey);
    p.drawPolygon(QPolygon({{24, 2}, {28, 0}, {28, 27}, {24, 29}}));
    p.setBrush(silver);
    p.drawPolygon(QPolygon({{6, 2}, {10, 0}, {28, 0}, {24, 2}}));

    // Upper drawer, closed.
    p.setBrush(silver);
    p.drawRect(8, 4, 14, 9);
    p.setBrush(black);
    p.drawRect(13, 7, 4, 1);

    // The opening left by the lower drawer.
    p.setBrush(black);
    p.drawRect(8, 15, 14, 11);

    // Lower drawer pulled out towards the viewer: its top shows the folders.
    p.setBrush(grey);
    p.drawPolygon(QPolygon({{8, 18}, {22, 18}, {18, 22}, {4, 22}}));
    p.setPen(yellow);
    p.drawLine(9, 19, 19, 19);
    p.drawLine(8, 20, 18, 20);
    p.setPen(white);
    p.drawLine(7, 21, 17, 21);
    p.setPen(black);
    p.setBrush(silver);
    p.drawRect(4, 22, 14, 8);
    p.setBrush(grey);
    p.drawPolygon(QPolygon({{18, 22}, {22, 18}, {22, 26}, {18, 30}}));
    p.setBrush(black);
    p.drawRect(9, 25, 4, 1);
}

void drawClipboard(QPainter &p)
{
    p.setPen(black);
    p.setBrush(olive);
    p.drawRect(5, 3, 22, 28);
    p.setBrush(white);
    p.drawRect(8, 7, 16, 21);
    p.setPen(navy);
    for (int y = 11; y <= 24; y += 3)
        p.drawLine(10, y, y == 24 ? 17 : 22, y);
    p.setPen(black);
    p.setBrush(silver);
    p.drawRect(11, 1, 10, 5);
    p.setBrush(grey);
    p.drawRect(14, 0, 4, 2);
    p.setPen(maroon);
    p.drawLine(12, 5, 20, 5);
}

QIcon iconFrom(void (*draw)(QPainter &))
{
    QIcon icon;
    for (int size : {32, 16}) {
        QPixmap pixmap = blank(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.scale(size / 32.0, size / 32.0);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A 20-pixel picture: white inside a grey border, black strokes.
QPixmap framedPicture(void (*draw)(QPainter &))
{
    QPixmap pixmap(20, 20);
    pixmap.fill(white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(grey);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 19, 19);
    p.setPen(black);
    draw(p);
    p.end();
    return pixmap;
}

// An arrowhead of four pixel rows, its tip at `tip`, widening along `back`.
void drawArrowHead(QPainter &p, QPoint tip, QPoint back)
{
    const QPoint across(back.y(), back.x());
    for (int i = 0; i < 4; ++i) {
        const QPoint middle = tip + back * i;
        p.drawLine(middle - across * i, middle + across * i);
    }
}

void drawRowsSymbol(QPainter &p)
{
    p.drawLine(4, 16, 16, 16); // the bar the arrow stands on
    p.drawLine(10, 7, 10, 11);
    drawArrowHead(p, {10, 3}, {0, 1});
    drawArrowHead(p, {10, 15}, {0, -1});
}

void drawColumnsSymbol(QPainter &p)
{
    p.drawLine(3, 4, 3, 16); // the bar at the arrow's left
    p.drawLine(8, 10, 12, 10);
    drawArrowHead(p, {4, 10}, {1, 0});
    drawArrowHead(p, {16, 10}, {-1, 0});
}

} // namespace

QIcon settingsIcon()
{
    return iconFrom(drawCabinet);
}
QIcon clipboardIcon()
{
    return iconFrom(drawClipboard);
}
QIcon blankIcon()
{
    return QIcon(blank(16));
}
QPixmap rowsPicture()
{
    return framedPicture(drawRowsSymbol);
}
QPixmap columnsPicture()
{
    return framedPicture(drawColumnsSymbol);
}

} // namespace dialogpictures
