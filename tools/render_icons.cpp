// Renders the application icon into hicolor theme PNGs at build time:
//   render_icons <icon.svg> <output-root> <size>... [-- <picture>...]
// writes <output-root>/<N>x<N>/apps/<basename>.png for every size. A picture
// after "--" is drawn pixel by pixel for its own size and is written as it
// is in place of the scaled-down SVG.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace
{

QImage render(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

bool save(const QImage &image, const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs inside the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    QStringList args = app.arguments();
    QStringList pictureFiles;
    if (const qsizetype dashes = args.indexOf(QStringLiteral("--")); dashes >= 0) {
        pictureFiles = args.mid(dashes + 1);
        args = args.first(dashes);
    }
    if (args.size() < 4) {
        err << "usage: render_icons <icon.svg> <output-root> <size>... [-- <picture>...]\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "render_icons: cannot read " << args.at(1) << "\n";
        return 1;
    }
    QHash<int, QImage> pictures;
    for (const QString &file : pictureFiles) {
        const QImage picture(file);
        if (picture.isNull() || picture.width() != picture.height()) {
            err << "render_icons: not a square picture: " << file << "\n";
            return 1;
        }
        pictures.insert(picture.width(), picture);
    }

    const QString name = QFileInfo(args.at(1)).completeBaseName();
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0 || size > 4096) {
            err << "render_icons: bad size " << args.at(i) << "\n";
            return 2;
        }
        const QString path =
            QStringLiteral("%1/%2x%2/apps/%3.png").arg(args.at(2)).arg(size).arg(name);
        const QImage image = pictures.contains(size) ? pictures.take(size) : render(renderer, size);
        if (!save(image, path)) {
            err << "render_icons: cannot write " << path << "\n";
            return 1;
        }
    }
    if (!pictures.isEmpty()) {
        err << "render_icons: a picture has a size that is not rendered\n";
        return 2;
    }
    return 0;
}
