// The window icon is compiled into the program and drawn through Qt's SVG icon engine.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTest>

class TestInstallIcon : public QObject
{
    Q_OBJECT

private slots:
    void embeddedSvgIsSquare();
    void iconRendersAtSize_data();
    void iconRendersAtSize();
};

void TestInstallIcon::embeddedSvgIsSquare()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/quillnest.svg"));
    QVERIFY(renderer.isValid());
    const QRectF box = renderer.viewBoxF();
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
    QVERIFY2(opaque > size * size / 3, qPrintable(QString::number(opaque)));
}

QTEST_MAIN(TestInstallIcon)
#include "tst_installicon.moc"
