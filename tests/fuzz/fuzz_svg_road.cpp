// The long-path road every picture of an SVG takes: any bytes prepared for
// Qt SVG, then drawn small (large painter paths in tiles), once whole and
// once with the draw stopped before it starts.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "FuzzChecks.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGForQt.h"

namespace {

bool transparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Text in a document needs the fonts of a GUI application, which stays
    // (its font caches reachable) until the process ends.
    static int count = 1;
    static char* arguments[] = {(*argv)[0], nullptr};
    (void)argc;
    static QGuiApplication* app = new QGuiApplication(count, arguments);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const int side = 16 + in.byte() % 160;
    const QByteArray svg = in.rest();

    // A well-formed document stays well-formed, in every piece.
    const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    fuzz::require(!prepared.documents.isEmpty(), "nothing to draw");
    fuzz::require(prepared.groups.isEmpty() || prepared.groups.size() == prepared.documents.size() - 1,
                  "painter groups and cuts differ");
    if (prepared.changed && fuzz::rootOf(svg).wellFormed)
        for (const QByteArray& document : prepared.documents)
            fuzz::require(fuzz::rootOf(document).wellFormed, "a prepared document is malformed");

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    SVGDrawing drawing(svg);
    {
        QPainter painter(&image);
        drawing.render(&painter);
    }
    // Stopped, preparing gives no drawing, and the drawing made above draws
    // nothing once its draw is stopped before it starts.
    const CancelToken stopped;
    stopped.cancel();
    fuzz::require(!SVGDrawing(svg, stopped).isValid(), "a stopped preparation gave a drawing");
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawing.render(&painter, QRectF(), stopped);
    }
    fuzz::require(transparent(image), "a stopped draw drew");
    return 0;
}
