// The window icon is compiled into the program: pixel pictures at 16 and 32,
// the SVG drawing at the larger sizes; the theme PNGs come from the same files.
#include "form1fixture.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

// Qt Test runs each test slot once for each row of the _data slot with the same name, so a further
// size needs only a new row.
class TestInstallIcon : public QObject
{
    Q_OBJECT

private slots:
    void embeddedSvgIsSquare();
    void iconRendersAtSize_data();
    void iconRendersAtSize();
    void smallSizesArePixelPictures_data();
    void smallSizesArePixelPictures();
    void largerSizesStayTheDrawing_data();
    void largerSizesStayTheDrawing();
    void themePngsComeFromTheSameDrawings_data();
    void themePngsComeFromTheSameDrawings();
};

namespace
{
// QImage counts two images of different formats as unequal, so both sides of a comparison are
// brought to one format first.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Each call builds the main window anew through the fixture. The image is returned by value and
// outlives that window.
QImage windowIcon(int size)
{
    Form1Fixture f;
    return argb(f.window->windowIcon().pixmap(QSize(size, size)).toImage());
}

// A missing resource gives a null image here rather than a failure; the caller's size check
// catches it.
QImage picture(int size)
{
    return argb(QImage(QStringLiteral(":/icons/quillnest-%1.xpm").arg(size)));
}

struct Look {
    int colours = 0;     // distinct colours of the opaque pixels
    int translucent = 0; // pixels neither opaque nor transparent
};

// Fully transparent pixels count for neither number. Two opaque red pixels, a half-transparent
// blue one and a clear one give one colour and one translucent pixel.
Look lookOf(const QImage &image)
{
    QSet<QRgb> colours;
    Look look;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                colours.insert(pixel);
            else if (qAlpha(pixel) != 0)
                ++look.translucent;
        }
    }
    look.colours = int(colours.size());
    return look;
}
} // namespace

void TestInstallIcon::embeddedSvgIsSquare()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/quillnest.svg"));
    QVERIFY(renderer.isValid());
    const QRectF box = renderer.viewBoxF();
    // An empty view box of 0 by 0 would pass the comparison of its sides.
    QVERIFY(!box.isEmpty());
    QCOMPARE(box.width(), box.height());
}

void TestInstallIcon::iconRendersAtSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
    QTest::newRow("256") << 256;
}

void TestInstallIcon::iconRendersAtSize()
{
    QFETCH(int, size);
    // The drawing is opened directly, not through a window, so rows 16 and 32 test the scaled
    // drawing and not the pixel pictures.
    const QIcon icon(QStringLiteral(":/icons/quillnest.svg"));
    QVERIFY(!icon.isNull());
    const QImage image =
        icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));

    // The book stands on a transparent ground and fills much of the square.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    // The division is a whole-number one: at 16 the limit is 85, so at least 86 of the 256 pixels
    // must be opaque.
    QVERIFY2(opaque > size * size / 3, qPrintable(QString::number(opaque)));
}

void TestInstallIcon::smallSizesArePixelPictures_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

void TestInstallIcon::smallSizesArePixelPictures()
{
    QFETCH(int, size);
    const QImage own = picture(size);
    // The size comes first because the loops below read pixels up to it.
    QCOMPARE(own.size(), QSize(size, size));
    // Crisp strokes: no pixel is blended with the ground, and a few colours.
    const Look look = lookOf(own);
    QCOMPARE(look.translucent, 0);
    QVERIFY2(look.colours <= 8, qPrintable(QString::number(look.colours)));
    // The same book as the drawing: mirrored halves, much of the square filled.
    QCOMPARE(own.mirrored(true, false), own);
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(own.pixel(x, y)) == 255;
    // At 16 this asks for more than 128 opaque pixels, at 32 for more than 512.
    QVERIFY2(opaque > size * size / 2, qPrintable(QString::number(opaque)));

    // The main window shows exactly that picture.
    QCOMPARE(windowIcon(size), own);
}

void TestInstallIcon::largerSizesStayTheDrawing_data()
{
    QTest::addColumn<int>("size");
    // 22 lies between the two picture sizes and shows that neither picture is scaled to fill the
    // gap.
    QTest::newRow("22") << 22;
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
}

void TestInstallIcon::largerSizesStayTheDrawing()
{
    QFETCH(int, size);
    const QImage image = windowIcon(size);
    QCOMPARE(image.size(), QSize(size, size));
    const QImage drawing =
        argb(QIcon(QStringLiteral(":/icons/quillnest.svg")).pixmap(QSize(size, size)).toImage());
    QCOMPARE(image, drawing);
    const Look look = lookOf(image);
    // A pixel picture, held to 8 colours and no translucent pixel, could not pass these two
    // checks.
    QVERIFY2(look.colours > 16, qPrintable(QString::number(look.colours)));
    QVERIFY(look.translucent > 0);
}

void TestInstallIcon::themePngsComeFromTheSameDrawings_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("24") << 24;
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
}

void TestInstallIcon::themePngsComeFromTheSameDrawings()
{
    QFETCH(int, size);
    // ICON_ROOT is a string literal joined at compile time. One arg() fills both places: 48 gives
    // /48x48/apps/quillnest.png.
    const QImage png(QStringLiteral(ICON_ROOT "/%1x%1/apps/quillnest.png").arg(size));
    QVERIFY(!png.isNull());
    // At 16 and 32 the PNG must therefore equal the pixel picture, which
    // smallSizesArePixelPictures finds in the window icon.
    QCOMPARE(argb(png), windowIcon(size));
}

QTEST_MAIN(TestInstallIcon)
#include "tst_installicon.moc"
