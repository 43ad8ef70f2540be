// Renders the application icon into hicolor theme PNGs at build time:
//   render_icons <icon.svg> <output-root> <size>... [-- <picture>...]
// writes <output-root>/<N>x<N>/apps/<basename>.png for every size, and
// <output-root>/<basename>.ico with every size up to 256 for Windows. A
// picture after "--" is drawn pixel by pixel for its own size and is written
// as it is in place of the scaled-down SVG.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace
{

// Draws the SVG over the whole square, so artwork whose view box is not square is stretched to
// fit.
QImage render(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

// Creates the missing parent folders first, since QImage::save does not; false means either step
// failed.
bool save(const QImage &image, const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
}

// Appends the lowest bytes of value, least significant first: 54 in 4 bytes becomes 36 00 00 00 in
// hex.
void putLittleEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// An icon file of PNG pictures, as Windows Vista and later read it.
bool saveIco(const QList<QImage> &images, const QString &path)
{
    // Every picture is encoded before the directory is written, because each entry needs the byte
    // length of its PNG.
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return false;
        pngs.append(png);
    }
    QByteArray ico;
    putLittleEndian(ico, 0, 2);
    putLittleEndian(ico, 1, 2);
    putLittleEndian(ico, quint32(images.size()), 2);
    // Picture data starts after the 6-byte header and one 16-byte entry per image, so three images
    // put the first PNG at 6 + 48 = 54.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // Width and height have one byte each, which cannot hold 256; the format uses 0 for that
        // size.
        putLittleEndian(ico, size >= 256 ? 0 : size, 1);
        putLittleEndian(ico, size >= 256 ? 0 : size, 1);
        putLittleEndian(ico, 0, 2); // no palette
        putLittleEndian(ico, 1, 2); // planes
        putLittleEndian(ico, 32, 2);
        putLittleEndian(ico, quint32(pngs[i].size()), 4);
        putLittleEndian(ico, offset, 4);
        offset += quint32(pngs[i].size());
    }
    // Must follow the same order as the entries, whose offsets were summed in that order.
    for (const QByteArray &png : pngs)
        ico += png;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs inside the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen during construction, so the variable has to be set before
    // this.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    QStringList args = app.arguments();
    QStringList pictureFiles;
    if (const qsizetype dashes = args.indexOf(QStringLiteral("--")); dashes >= 0) {
        pictureFiles = args.mid(dashes + 1);
        args = args.first(dashes);
    }
    // Counts the program name, so 4 means an SVG, an output root and at least one size.
    if (args.size() < 4) {
        err << "usage: render_icons <icon.svg> <output-root> <size>... [-- <picture>...]\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "render_icons: cannot read " << args.at(1) << "\n";
        return 1;
    }
    // Keyed by width in pixels; when two pictures share a width, the later one replaces the
    // earlier.
    QHash<int, QImage> pictures;
    for (const QString &file : pictureFiles) {
        const QImage picture(file);
        if (picture.isNull() || picture.width() != picture.height()) {
            err << "render_icons: not a square picture: " << file << "\n";
            return 1;
        }
        pictures.insert(picture.width(), picture);
    }

    // Drops only the last suffix, so a dotted name such as a.b.svg gives a.b.
    const QString name = QFileInfo(args.at(1)).completeBaseName();
    QList<QImage> icoImages;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        // The upper bound keeps one image at 4096 x 4096 x 4 bytes, or 64 MiB.
        if (!ok || size <= 0 || size > 4096) {
            err << "render_icons: bad size " << args.at(i) << "\n";
            return 2;
        }
        const QString path =
            QStringLiteral("%1/%2x%2/apps/%3.png").arg(args.at(2)).arg(size).arg(name);
        // take() removes the picture once used, so whatever remains after the loop matched no
        // requested size.
        const QImage image = pictures.contains(size) ? pictures.take(size) : render(renderer, size);
        if (!save(image, path)) {
            err << "render_icons: cannot write " << path << "\n";
            return 1;
        }
        // A loaded picture may have a palette or another depth; converting it matches the 32 bits
        // per pixel that saveIco declares.
        if (size <= 256)
            icoImages.append(image.convertToFormat(QImage::Format_ARGB32));
    }
    const QString ico = QStringLiteral("%1/%2.ico").arg(args.at(2), name);
    if (!saveIco(icoImages, ico)) {
        err << "render_icons: cannot write " << ico << "\n";
        return 1;
    }
    // Checked last, so the PNGs and the .ico are already on disk when this makes the build step
    // fail.
    if (!pictures.isEmpty()) {
        err << "render_icons: a picture has a size that is not rendered\n";
        return 2;
    }
    return 0;
}
