// Writes the large images bench/drop_bench.sh drops on the app, once, into
// a cache folder: flat shapes on white, so they trace quickly while their
// decodes cost what their size and depth say.
//
//   drop_bench_images DIR
//
// DIR/png16.png     4000x4000, 16 bits a channel with alpha (RGBA64)
// DIR/flat.bmp, DIR/flat.tif, DIR/flat.webp
//                   3500x3500, 8 bits a channel (the WebP lossless)
// DIR/progressive.jpg
//                   10000x10000 flat colour, progressive scans
// DIR/small.png     64x64, for warm-ups and the preview
// A file already there is kept; the harness links each under many names.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace {

void drawShapes(QImage& image) {
    const int w = image.width();
    const int h = image.height();
    image.fill(Qt::white);
    QPainter painter(&image);
    // Hard edges: a handful of colours, as flat artwork has.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 40, 40));
    painter.drawRect(w / 10, h / 10, w * 3 / 10, h * 3 / 10);
    painter.setBrush(QColor(30, 90, 200));
    painter.drawEllipse(w / 2, h / 8, w * 2 / 5, h * 2 / 5);
    painter.setBrush(QColor(40, 160, 70));
    const QPoint triangle[] = {{w / 8, h * 9 / 10}, {w / 2, h / 2}, {w * 7 / 8, h * 9 / 10}};
    painter.drawPolygon(triangle, 3);
}

bool write(const QImage& image, const QString& path, int quality = -1, bool progressive = false) {
    if (QFileInfo::exists(path)) return true;
    const QString partial = path + QStringLiteral(".part");
    QImageWriter writer(partial, QFileInfo(path).suffix().toLatin1());
    if (quality >= 0) writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image) || !QDir().rename(partial, path)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qUtf8Printable(path),
                     qUtf8Printable(writer.errorString()));
        QFile::remove(partial);
        return false;
    }
    std::printf("wrote %s\n", qUtf8Printable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drop_bench_images DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) return 1;
    bool ok = true;

    QImage small(64, 64, QImage::Format_RGB32);
    drawShapes(small);
    ok &= write(small, dir.filePath(QStringLiteral("small.png")));

    if (!QFileInfo::exists(dir.filePath(QStringLiteral("png16.png")))) {
        QImage deep(4000, 4000, QImage::Format_RGBA64);
        drawShapes(deep);
        ok &= write(deep, dir.filePath(QStringLiteral("png16.png")));
    }

    QImage flat(3500, 3500, QImage::Format_RGB888);
    drawShapes(flat);
    ok &= write(flat, dir.filePath(QStringLiteral("flat.bmp")));
    ok &= write(flat, dir.filePath(QStringLiteral("flat.tif")));
    ok &= write(flat, dir.filePath(QStringLiteral("flat.webp")), 100);  // 100: lossless
    flat = QImage();

    if (!QFileInfo::exists(dir.filePath(QStringLiteral("progressive.jpg")))) {
        QImage huge(10000, 10000, QImage::Format_RGB888);
        huge.fill(QColor(70, 130, 180));
        ok &= write(huge, dir.filePath(QStringLiteral("progressive.jpg")), 90, true);
    }
    return ok ? 0 : 1;
}
