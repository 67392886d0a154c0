// Deep-zoom preview speed on the large corpus sheet's SVG, seen through a
// 1600 × 1200-pixel view: one tile render per magnification, the time from a
// zoom step to a sharp tile (settle pause included), the frame time of a pan
// step with a warm tile (SVG pane and the 4092-pixel original at zoom 16),
// and one tile's render with the document parsed per tile against the kept
// parsed document. The SVG is traced once and kept in the build folder.
// The live re-trace: from an interacting request (after the debounce) to the
// 1024-pixel proxy on screen, cold (a region option: segmentation again) and
// warm (a fitting option: segmentation cached), then measuring and decoding
// the new SVG into pixels, and on to its first sharp tile at fit; and a
// comparison frame after a pan with warm tiles.
// Preparing documents with long path data for Qt SVG: one path of 160,000
// stripes, and a long path under 2,000 nested groups of 2,000 paths.
// `preview_bench --cost` instead compares, each in a process of its own,
// preparing and drawing a document through the long-path road with Qt SVG
// alone on the same document: 40 long paths each after 2,000 small rects,
// one path of about 50 MB, and 400,000 images visible by their own under
// 2,000 nested hidden groups before a long path (time, and peak memory above
// the start); and the road's own preparation alone ("cut").
// `preview_bench --first-tile [seconds]` gives, each in a process of its own
// stopped after that long, the time from a document's bytes to its preview
// picture and on to its first sharp tile at fit, for one path of 40,000
// segments stroked at widths written every way, beside Qt SVG alone drawing
// the same document (PREVIEW_BENCH_ONLY=TEXT: the cases named so;
// PREVIEW_BENCH_NO_QT: the road alone).
// `preview_bench --strokes [seconds]` gives, each in a process of its own
// stopped after that long, the CPU time (parsing included, and the drawing
// alone) and the peak memory above the start to draw a document of long
// stroked paths into a 1200-pixel image, antialiased, its centre at the zoom
// named (1x unless told), three ways: through the road ("road"); the road's
// documents drawn by Qt SVG with each long path in one drawPath of the
// painter, read, painted and placed as the road does ("drawpath", which also
// says how many long paths the road would stroke in tiles); and Qt SVG
// alone, which cuts a long path ("qt_svg"). The documents: an open zigzag of
// 300 segments at width 12 with round caps, a closed star of 1,100 at miter
// limit 100 and a closed zigzag of 4,000 at width 200; 40,000 segments
// between points all over the page after 10,000 small rects, at width 3, at
// width 1 and zoom 4, and at width 2mm; 20,000 page-wide lines 0.05 points
// apart at width 3; a chain of 1,500 smooth quadratic curves at width 3; a
// spiral of 3,000 cubics at width 200, at zooms 1, 4 and 16; 60 zigzags of
// 2,400 segments across the page at width 3; a zigzag of 1,200 segments at
// width 12, round caps and joins; 50,000 and 1,000,000 page-high zigzag
// lines at width 1 (the latter given three times the limit); 1,000,000
// segments within a 10-point square at width 1; and 200,000 closed squares
// in one spot at width 25. Paths shorter than Qt SVG reads are padded past
// it with squares far off the page, so that every long path takes the road.
// PREVIEW_BENCH_ONLY=TEXT: the cases named so;
// PREVIEW_BENCH_WAYS=road,drawpath,qt_svg: those ways; PREVIEW_BENCH_NO_QT:
// no Qt SVG alone. `--strokes-list` names the cases.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "ProcessMemory.h"
#include "preview/CompareCanvasGeometry.h"
#include "preview/DecodedPreviewImage.h"
#include "preview/PaneGeometry.h"
#include "preview/PanePainter.h"
#include "preview/PreviewTransform.h"
#include "preview/VectorRasterizer.h"
#include "settings/ConversionSettings.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"
#include "trace/session/TraceSession.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGForQt.h"
#include "trace/svg/SVGMetrics.h"
#if __has_include("trace/svg/StrokeTiles.h")
#include "trace/svg/StrokeTiles.h"
#define PREVIEW_BENCH_STROKE_TILES 1
#else
#define PREVIEW_BENCH_STROKE_TILES 0
#endif

namespace {

const QString kSheet = QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png");
const QSizeF kView(1600, 1200);

const QByteArray& sheetSVG() {
    static const QByteArray svg = [] {
        const QString cached = QStringLiteral(PLUMET_BINARY_DIR "/preview_bench_sheet.svg");
        QFile file(cached);
        if (file.open(QIODevice::ReadOnly)) return file.readAll();
        NativeTraceEngine engine;
        const QByteArray traced = engine.trace(TraceInput::fromFile(kSheet), ConversionSettings::defaults(),
                                               TraceQuality::full(), CancelToken());
        if (file.open(QIODevice::WriteOnly)) file.write(traced);
        return traced;
    }();
    return svg;
}

const DecodedPreviewImage& sheetPicture() {
    static const DecodedPreviewImage picture = [] {
        auto prepared = DecodedPreviewImage::prepare(sheetSVG());
        return *DecodedPreviewImage::assemble(sheetSVG(), std::move(prepared), std::nullopt);
    }();
    return picture;
}

const DecodedPreviewImage& originalPicture() {
    static const DecodedPreviewImage picture = [] {
        QFile file(kSheet);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        return *DecodedPreviewImage::assemble(bytes, DecodedPreviewImage::prepare(bytes), std::nullopt);
    }();
    return picture;
}

// The tile the view asks for at `zoom` (1 = fit), the view centred.
VectorTileRequest requestAt(double zoom, QSizeF pan = {0, 0}) {
    const DecodedPreviewImage& p = sheetPicture();
    const auto g = PaneGeometry::make(kView, p.pixelSize, p.pixelSize, zoom, pan);
    return *g.tileRequest(*p.rasterizer, 1.0);
}

// Magnification = fit × zoom; fit of the sheet in the view is 1200 / 4092.
double zoomForMagnification(double m) {
    return m / PreviewTransform::fitFor(kView, sheetPicture().pixelSize);
}

void BM_RenderTile(benchmark::State& state) {
    const double magnification = double(state.range(0));
    const VectorTileRequest request = requestAt(zoomForMagnification(magnification));
    const QSizeF size = sheetPicture().pixelSize;
    for (auto _ : state) {
        auto tile = VectorRasterizer::renderTile(request, sheetSVG(), size);
        benchmark::DoNotOptimize(tile);
    }
    state.counters["tile_px"] =
        double(VectorRasterizer::pixelSide(request.documentRect.width(), request.scale)) *
        VectorRasterizer::pixelSide(request.documentRect.height(), request.scale);
    state.counters["svg_MB"] = sheetSVG().size() / 1e6;
}

void BM_KeptDocumentTile(benchmark::State& state) {
    const double magnification = double(state.range(0));
    const VectorTileRequest request = requestAt(zoomForMagnification(magnification));
    const QSizeF size = sheetPicture().pixelSize;
    SVGDrawing kept(sheetSVG());
    for (auto _ : state) {
        auto tile = VectorRasterizer::renderTile(request, kept, sheetSVG(), size);
        benchmark::DoNotOptimize(tile);
    }
}

void BM_ParseDocument(benchmark::State& state) {
    for (auto _ : state) {
        SVGDrawing document(sheetSVG());
        benchmark::DoNotOptimize(document.isValid());
    }
}

// From a √2 zoom step at magnification 16 to the sharp tile on screen:
// the settle pause, then the render loop on the user-initiated pool.
void BM_TimeToSharpAfterZoomStep(benchmark::State& state) {
    const QSizeF size = sheetPicture().pixelSize;
    for (auto _ : state) {
        auto rasterizer = VectorRasterizer::create(sheetSVG(), size);
        const double zoom = zoomForMagnification(16);
        // Warm: the tile of the zoom before the step.
        const VectorTileRequest before = requestAt(zoom);
        rasterizer->submit(before);
        while (!rasterizer->tile()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto g = PaneGeometry::make(kView, size, size, zoom * std::sqrt(2.0), QSizeF(0, 0));
        const VectorTileRequest after = *g.tileRequest(*rasterizer, 1.0);
        QElapsedTimer timer;
        timer.start();
        rasterizer->submit(after);
        while (!rasterizer->covers(after)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// One frame after a 40-point pan that the warm tile still covers: the SVG
// pane from its tile and the 4092-pixel original, each 800 × 1200 points.
void BM_PanFrameWarmTile(benchmark::State& state) {
    const DecodedPreviewImage& svg = sheetPicture();
    const DecodedPreviewImage& original = originalPicture();
    const QSizeF pane(800, 1200);
    const QSizeF reference = PaneGeometry::sharedReference(svg.pixelSize, original.pixelSize);
    const double zoom = 16;
    const auto warm = PaneGeometry::make(pane, reference, svg.pixelSize, zoom, QSizeF(0, 0));
    svg.rasterizer->adoptStaleTile(
        *VectorRasterizer::renderTile(*warm.tileRequest(*svg.rasterizer, 1.0), sheetSVG(), svg.pixelSize));
    QImage frame(QSize(1600, 1200), QImage::Format_ARGB32_Premultiplied);
    double panX = 0;
    for (auto _ : state) {
        panX = panX == 0 ? 40 : 0;
        const auto a = PaneGeometry::make(pane, reference, original.pixelSize, zoom, QSizeF(panX, 0));
        const auto b = PaneGeometry::make(pane, reference, svg.pixelSize, zoom, QSizeF(panX, 0));
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), Qt::white);
        painter.setClipRect(QRect(0, 0, 800, 1200));
        PanePainter::paint(painter, a, original, zoom);
        painter.translate(800, 0);
        painter.setClipRect(QRect(0, 0, 800, 1200));
        PanePainter::paint(painter, b, svg, zoom);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// One preview session on the sheet, as the preview makes it but without the
// debounce (the figure starts after it), traced by the application's engine.
struct RetraceRig {
    TraceSession session;
    std::optional<TraceState> last;
    RetraceRig()
        : session(TraceInput::fromFile(kSheet), ImageVectorizer::shared().currentEngine(), sheetSVG(), 5.0,
                  std::chrono::milliseconds(0), TraceSession::previewIdleDelay * 100,
                  TraceSession::previewProxyDimension) {
        QObject::connect(&session, &TraceSession::stateChanged, &session,
                         [this](const TraceState& state) { last = state; });
        session.seed(ConversionSettings::defaults());
    }
    // Seconds from the request to the proxy of these settings on screen.
    double proxyTime(const ConversionSettings& settings) {
        last.reset();
        QElapsedTimer timer;
        timer.start();
        session.request(settings, true);
        while (!(last && last->svg && last->isProxy && !last->isTracing && last->settings == settings))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

RetraceRig& retraceRig() {
    // Never destroyed: its session would end after the application's thread pools.
    static RetraceRig* rig = new RetraceRig;
    return *rig;
}

// A region option changes: the proxy is segmented and fitted again.
void BM_RetraceProxyCold(benchmark::State& state) {
    RetraceRig& rig = retraceRig();
    int step = 0;
    for (auto _ : state) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.gradientStep = settings.gradientStep + 1 + (step++ % 7);
        state.SetIterationTime(rig.proxyTime(settings));
    }
}

// A fitting option changes: the proxy's segmentation is reused.
void BM_RetraceProxyWarm(benchmark::State& state) {
    RetraceRig& rig = retraceRig();
    ConversionSettings settings = ConversionSettings::defaults();
    settings.cornerThreshold = 39;  // segments the proxy of these region options once
    rig.proxyTime(settings);
    int step = 0;
    for (auto _ : state) {
        settings.cornerThreshold = 40 + (step++ % 30);
        state.SetIterationTime(rig.proxyTime(settings));
    }
}

// The settled proxy of one fitting change, made once: every repetition
// measures the same bytes.
const QByteArray& settledProxy() {
    static const QByteArray proxy = [] {
        RetraceRig& rig = retraceRig();
        ConversionSettings settings = ConversionSettings::defaults();
        settings.cornerThreshold = 77;
        rig.proxyTime(settings);
        return *rig.last->svg;
    }();
    return proxy;
}

// The sheet's picture as the pane shows it before the proxy arrives: decoded,
// with its first tile at fit drawn (so its document is parsed and held).
const DecodedPreviewImage& shownSheet() {
    static const DecodedPreviewImage picture = [] {
        auto prepared = DecodedPreviewImage::prepare(sheetSVG());
        auto shown = *DecodedPreviewImage::assemble(sheetSVG(), std::move(prepared), std::nullopt);
        const auto g = PaneGeometry::make(kView, shown.pixelSize, shown.pixelSize, 1, QSizeF(0, 0));
        const VectorTileRequest request = *g.tileRequest(*shown.rasterizer, 1.0);
        shown.rasterizer->submit(request);
        while (!shown.rasterizer->covers(request))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return shown;
    }();
    return picture;
}

// The proxy SVG on screen: measured and decoded into the pane's pixels. The
// picture shown before (the sheet's) is made outside the timing.
void BM_MeasureAndDecodeProxy(benchmark::State& state) {
    const QByteArray& proxy = settledProxy();
    const DecodedPreviewImage& previous = shownSheet();
    for (auto _ : state) {
        const SVGMetrics::Measurement m = SVGMetrics::measure(proxy);
        auto picture = DecodedPreviewImage::assemble(proxy, DecodedPreviewImage::prepare(proxy), previous);
        benchmark::DoNotOptimize(m.pathCount);
        benchmark::DoNotOptimize(picture);
    }
    state.counters["proxy_kB"] = proxy.size() / 1e3;
}

// As above, then on to the proxy's first sharp tile at fit in the view: the
// picture the pane keeps once the quick bitmap is replaced.
void BM_ProxyToSharpTileAtFit(benchmark::State& state) {
    const QByteArray& proxy = settledProxy();
    const DecodedPreviewImage& previous = shownSheet();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const SVGMetrics::Measurement m = SVGMetrics::measure(proxy);
        auto picture = DecodedPreviewImage::assemble(proxy, DecodedPreviewImage::prepare(proxy), previous);
        const auto g = PaneGeometry::make(kView, picture->pixelSize, picture->pixelSize, 1, QSizeF(0, 0));
        const VectorTileRequest request = *g.tileRequest(*picture->rasterizer, 1.0);
        picture->rasterizer->submit(request);
        while (!picture->rasterizer->covers(request))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(m.pathCount);
    }
}

// One comparison frame after a 40-point pan that the warm tile still covers:
// the 4092-pixel original and the SVG under their clips at zoom 16.
void BM_ComparisonPanFrameWarmTile(benchmark::State& state) {
    const DecodedPreviewImage& svg = sheetPicture();
    const DecodedPreviewImage& original = originalPicture();
    const double zoom = 16;
    CompareDividerModel divider;
    divider.setMode(ComparisonDividerMode::angled);
    divider.setHandle(0, 0.7, 0);
    divider.setHandle(1, 0.3, 1);
    const auto warm =
        CompareCanvasGeometry::make(kView, original.pixelSize, svg.pixelSize, zoom, {}, divider, 1);
    svg.rasterizer->adoptStaleTile(*VectorRasterizer::renderTile(
        *warm.trailingPane().tileRequest(*svg.rasterizer, 1.0), sheetSVG(), svg.pixelSize));
    QImage frame(QSize(1600, 1200), QImage::Format_ARGB32_Premultiplied);
    double panX = 0;
    for (auto _ : state) {
        panX = panX == 0 ? 40 : 0;
        const auto g = CompareCanvasGeometry::make(kView, original.pixelSize, svg.pixelSize, zoom,
                                                   QSizeF(panX, 0), divider, 1);
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), Qt::white);
        g.renderComparison(painter, original, svg);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// One path of 160,000 full-width stripes (about 3.7 MB): every stripe's box
// spans the same columns, none overlaps another.
const QByteArray& stripesSVG() {
    static const QByteArray svg = [] {
        QByteArray d;
        d.reserve(3'800'000);
        for (int i = 0; i < 160'000; ++i) d += "M0 " + QByteArray::number(i * 2) + "h4000v1h-4000z";
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"320000\">"
               "<path fill=\"#345\" d=\"" +
               d + "\"/></svg>";
    }();
    return svg;
}

// 2,000 groups, each inside the one before, with 2,000 short paths in the
// innermost beside one long path (a framed sheet of rings, one overlap group).
const QByteArray& nestedSVG() {
    static const QByteArray svg = [] {
        QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
        for (int i = 0; i < 2000; ++i) out += "<g id=\"g" + QByteArray::number(i) + "\" fill=\"#123\">";
        for (int i = 0; i < 2000; ++i)
            out += "<path d=\"M" + QByteArray::number(i % 1000) + " " + QByteArray::number(i / 2) +
                   "h1v1h-1z\"/>";
        QByteArray d = "M0 0H1000V1000H0Z";
        for (int i = 0; i < 12'000; ++i) {
            const double x = 5 + (i % 120) * 8, y = 5 + (i / 120) * 9;
            d += "M" + QByteArray::number(x) + " " + QByteArray::number(y) + "h4v4h-4z";
        }
        out += "<path d=\"" + d + "\"/>";
        for (int i = 0; i < 2000; ++i) out += "</g>";
        return out + "</svg>";
    }();
    return svg;
}

void BM_PrepareLongStripes(benchmark::State& state) {
    stripesSVG();
    for (auto _ : state) {
        auto prepared = SVGForQt::prepare(stripesSVG());
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["svg_MB"] = stripesSVG().size() / 1e6;
}

void BM_PrepareNestedGroups(benchmark::State& state) {
    nestedSVG();
    for (auto _ : state) {
        auto prepared = SVGForQt::prepare(nestedSVG());
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["svg_MB"] = nestedSVG().size() / 1e6;
}

// About 10 MB of short paths and no long one, as the first look sees it:
// plain ASCII (0), with a character reference in its title (1), with text
// beyond ASCII (2). Each should cost about what the plain one does.
const QByteArray& shortPathsSVG(int variant) {
    static QByteArray svgs[3];
    QByteArray& svg = svgs[variant];
    if (svg.isEmpty()) {
        svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\"><title>";
        svg += variant == 1 ? "Sketch &amp; notes" : variant == 2 ? "Skizze f\xC3\xBCr Notizen" : "Sketch";
        svg += "</title>";
        for (int i = 0; i < 200'000; ++i)
            svg += "<path fill=\"#234\" d=\"M" + QByteArray::number(i % 2000) + " " +
                   QByteArray::number(i / 100) + "h1v1h-1z\"/>";
        svg += "</svg>";
    }
    return svg;
}

void BM_PrepareNoLongPath(benchmark::State& state) {
    const QByteArray& svg = shortPathsSVG(int(state.range(0)));
    for (auto _ : state) {
        auto prepared = SVGForQt::prepare(svg);
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["svg_MB"] = svg.size() / 1e6;
}

BENCHMARK(BM_PrepareLongStripes)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareNestedGroups)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareNoLongPath)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetraceProxyCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetraceProxyWarm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureAndDecodeProxy)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyToSharpTileAtFit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComparisonPanFrameWarmTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTile)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptDocumentTile)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeToSharpAfterZoomStep)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanFrameWarmTile)->Unit(benchmark::kMillisecond);

// ---- cost of the long-path road against Qt SVG alone ------------------------

// A framed sheet of small squares: one overlapping group of `squares` × 5
// elements, drawn by the painter.
QByteArray framedSquares(int squares, double x0, double y0, double side) {
    QByteArray d;
    d.reserve(squares * 20 + 64);
    const int columns = int(std::ceil(std::sqrt(double(squares))));
    const double step = side / (columns + 1);
    d += "M" + QByteArray::number(x0) + " " + QByteArray::number(y0) + "h" + QByteArray::number(side) + "v" +
         QByteArray::number(side) + "h-" + QByteArray::number(side) + "z";
    for (int i = 0; i < squares; ++i) {
        const double x = x0 + step * (1 + i % columns), y = y0 + step * (1 + i / columns);
        d += "M" + QByteArray::number(x, 'f', 2) + " " + QByteArray::number(y, 'f', 2) + "h" +
             QByteArray::number(step / 2, 'f', 2) + "v" + QByteArray::number(step / 2, 'f', 2) + "h-" +
             QByteArray::number(step / 2, 'f', 2) + "z";
    }
    return d;
}

// 40 long paths, each after 2,000 small rects.
QByteArray fortyLongPaths() {
    QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">";
    for (int p = 0; p < 40; ++p) {
        for (int r = 0; r < 2000; ++r) {
            const int i = p * 2000 + r;
            out += "<rect x=\"" + QByteArray::number(i % 400 * 5) + "\" y=\"" +
                   QByteArray::number(i / 400 * 10) + "\" width=\"4\" height=\"4\" fill=\"#" +
                   QByteArray::number(0x204060 + i % 4096, 16) + "\"/>";
        }
        out += "<path fill=\"#1a5fb4\" fill-opacity=\"0.5\" fill-rule=\"evenodd\" d=\"" +
               framedSquares(6600, (p % 8) * 250, (p / 8) * 400, 240) + "\"/>";
    }
    return out + "</svg>";
}

// 400,000 images, each visible by its own, under 2,000 nested hidden groups,
// then a long path drawn by the painter.
QByteArray imagesUnderHiddenGroups() {
    const QByteArray image =
        "<image width=\"1\" height=\"1\" visibility=\"visible\" xlink:href=\"data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGPQO1QHAAKQAW8UFAMYAAAAAElFTkSuQmCC\"/>";
    QByteArray out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"2000\" height=\"2000\">";
    out.reserve(400'000 * image.size() + 1'000'000);
    for (int i = 0; i < 2000; ++i) out += "<g visibility=\"hidden\">";
    for (int i = 0; i < 400'000; ++i) out += image;
    for (int i = 0; i < 2000; ++i) out += "</g>";
    out += "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"" + framedSquares(6600, 0, 0, 2000) + "\"/>";
    return out + "</svg>";
}

// One path of about 50 MB: a framed sheet of squares.
QByteArray fiftyMegabytePath() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">"
           "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"" +
           framedSquares(1'650'000, 0, 0, 4000) + "\"/></svg>";
}

// Resets this process's peak resident size to what it holds now.
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

enum class Way {
    Qt,    // Qt SVG alone
    Road,  // the long-path road, Qt SVG's reading of its documents included
    Cut,   // the road's own preparation alone, nothing drawn
};

// Runs `body` in a child process of its own, stopped after `limit` seconds
// (0: never); whether it was stopped or died. `atLimit`, when given, sees the
// child (its pid) just before it is stopped, while /proc still shows it.
bool inChild(int limit, const std::function<void()>& body,
             const std::function<void(pid_t)>& atLimit = std::function<void(pid_t)>()) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    while (waitpid(pid, &status, limit > 0 ? WNOHANG : 0) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            if (atLimit) atLimit(pid);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(20'000);
    }
    return WIFSIGNALED(status);
}

// Prepares and draws `svg` at 1200 pixels on its longer side, in a child
// process, the `way` given.
void costChild(const char* name, const QByteArray& svg, Way way) {
    inChild(0, [&] {
        resetPeak();
        const double before = bench::statusMiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        double prepared = 0;
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (way == Way::Road) {
                SVGDrawing drawing(svg);
                prepared = double(timer.nsecsElapsed()) / 1e9;
                drawing.render(&painter);
            } else if (way == Way::Qt) {
                QSvgRenderer renderer(svg);
                prepared = double(timer.nsecsElapsed()) / 1e9;
                renderer.render(&painter);
            } else {
                SVGForQt::Prepared cut = SVGForQt::prepare(svg);
                prepared = double(timer.nsecsElapsed()) / 1e9;
                benchmark::DoNotOptimize(cut);
            }
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("COST %-10s %-6s svg_MB %6.1f prepare_s %7.2f total_s %7.2f peak_above_start_MiB %7.0f\n",
                    name,
                    way == Way::Qt     ? "qt"
                    : way == Way::Road ? "road"
                                       : "cut",
                    svg.size() / 1e6, prepared, seconds, bench::statusMiB("VmHWM") - before);
    });
}

int costCases() {
    const std::pair<const char*, QByteArray (*)()> cases[] = {{"40paths", fortyLongPaths},
                                                              {"50MBpath", fiftyMegabytePath},
                                                              {"hiddenImgs", imagesUnderHiddenGroups}};
    for (const auto& [name, make] : cases) {
        const QByteArray svg = make();
        for (const Way way : {Way::Qt, Way::Road, Way::Cut}) costChild(name, svg, way);
    }
    return 0;
}

// ---- the preview's first tile of a long stroked path ------------------------

// 40,000 line segments between points all over a 1200-point square.
QByteArray allOverSegments() {
    QByteArray d = "M0 0";
    d.reserve(600'000);
    for (int i = 1; i <= 40'000; ++i)
        d += 'L' + QByteArray::number(i * 37 % 1200) + ' ' + QByteArray::number(i * 91 % 1200);
    return d;
}

// One path of 40,000 line segments (longer than Qt SVG reads) over a
// 1200-point document, stroked at `width` as written: segments between
// points all over the document (`step` 0), or rows of short ones `step`
// points apart.
QByteArray strokedSegments(const QByteArray& width, double step) {
    QByteArray d = "M0 0";
    if (step > 0) {
        d.reserve(600'000);
        for (int i = 1; i <= 40'000; ++i)
            d += 'L' + QByteArray::number(i % 200 * step) + ' ' +
                 QByteArray::number(i / 200 * step + i % 2 * 3);
    } else {
        d = allOverSegments();
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><path fill=\"none\" "
           "stroke=\"#1a5fb4\" stroke-width=\"" +
           width + "\" d=\"" + d + "\"/></svg>";
}

// In a child process given `limit` seconds: the preview's picture of the
// document (its decode) and then its first sharp tile at fit in the view,
// as the preview asks for them; or Qt SVG alone drawing the document at the
// tile's size.
void firstTileChild(const char* name, const QByteArray& svg, bool qt, int limit) {
    const bool stopped = inChild(limit, [&] {
        QElapsedTimer timer;
        timer.start();
        if (qt) {
            QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                QSvgRenderer(svg).render(&painter);
            }
            std::printf("FIRSTTILE %-14s qt_svg_s %7.2f\n", name, double(timer.nsecsElapsed()) / 1e9);
            return;
        }
        auto prepared = DecodedPreviewImage::prepare(svg);
        const double decoded = double(timer.nsecsElapsed()) / 1e9;
        const auto picture = DecodedPreviewImage::assemble(svg, std::move(prepared), std::nullopt);
        if (!picture) {
            std::printf("FIRSTTILE %-14s no picture\n", name);
            return;
        }
        const auto g = PaneGeometry::make(kView, picture->pixelSize, picture->pixelSize, 1, QSizeF(0, 0));
        const auto tile =
            VectorRasterizer::renderTile(*g.tileRequest(*picture->rasterizer, 1.0), svg, picture->pixelSize);
        std::printf("FIRSTTILE %-14s decode_s %7.2f first_tile_s %7.2f%s\n", name, decoded,
                    double(timer.nsecsElapsed()) / 1e9, tile ? "" : " (no tile)");
    });
    if (stopped)
        std::printf("FIRSTTILE %-14s %s did not finish in %d s\n", name, qt ? "qt_svg" : "road", limit);
}

int firstTileCases(int limit) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"lines/1e39", strokedSegments("1e39", 0)},
        {"lines/3e38", strokedSegments("3e38", 0)},
        {"lines/256digits", strokedSegments("1" + QByteArray(255, '0'), 0)},
        {"lines/10in", strokedSegments("10in", 0)},
        {"lines/2mm", strokedSegments("2mm", 0)},
        {"rows/10in", strokedSegments("10in", 6)},
        {"rows/2mm", strokedSegments("2mm", 6)},
        {"rows/900", strokedSegments("900", 6)},
        {"rows/5000", strokedSegments("5000", 6)},
        {"corner/400", strokedSegments("400", 1.5)}};
    const char* only = std::getenv("PREVIEW_BENCH_ONLY");
    for (const auto& [name, svg] : cases) {
        if (only && std::string(name).find(only) == std::string::npos) continue;
        firstTileChild(name, svg, false, limit);
        if (!std::getenv("PREVIEW_BENCH_NO_QT")) firstTileChild(name, svg, true, limit);
    }
    return 0;
}

// ---- CPU time and memory of long stroked paths -------------------------------

QByteArray strokeDocument(const QByteArray& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\">" + body + "</svg>";
}

QByteArray strokedPath(const QByteArray& d, const QByteArray& stroke) {
    return "<path fill=\"none\" stroke=\"#1a5fb4\" " + stroke + " d=\"" + d + "\"/>";
}

// Path data padded past what Qt SVG reads with closed squares far off the
// canvas (36,000 elements in all, counting its line segments).
QByteArray paddedData(const QByteArray& d) {
    QByteArray data = d + " M-900000 -900000h1v1h-1z";
    const int squares = (36'000 - int(d.count('L')) - 1) / 5;
    for (int i = 0; i < squares; ++i) data += "m3 0h1v1h-1z";
    return data;
}

// A stroked path in a 1200-point document, padded past what Qt SVG reads.
QByteArray paddedStroke(const QByteArray& d, const QByteArray& stroke) {
    return strokeDocument(strokedPath(paddedData(d), stroke));
}

QByteArray number(double v) {
    return QByteArray::number(v, 'f', 2);
}

// 10,000 small rects over the page, then 40,000 segments between points all
// over it.
QByteArray rectsAndSegments(const QByteArray& width) {
    QByteArray body;
    body.reserve(1'200'000);
    for (int i = 0; i < 10'000; ++i)
        body += "<rect x=\"" + QByteArray::number(i % 100 * 12 + 3) + "\" y=\"" +
                QByteArray::number(i / 100 * 12 + 3) + "\" width=\"6\" height=\"6\" fill=\"#" +
                QByteArray::number(0x204060 + i % 4096, 16) + "\"/>";
    return strokeDocument(body + strokedPath(allOverSegments(), "stroke-width=\"" + width + "\""));
}

// 20,000 page-wide horizontal lines 0.05 points apart.
QByteArray closeLines() {
    QByteArray d;
    d.reserve(400'000);
    for (int i = 0; i < 20'000; ++i) d += "M0 " + number(100 + i * 0.05) + "H1200";
    return strokeDocument(strokedPath(d, "stroke-width=\"3\""));
}

// 1,500 smooth quadratic curves, back and forth across the page in five passes.
QByteArray quadraticChain() {
    QByteArray d = "M0 200Q2 50 4 200";
    for (int i = 2; i <= 1500; ++i) {
        const int pass = (i - 1) / 300, k = (i - 1) % 300 + 1;
        d += 'T' + number(pass % 2 ? 1200 - 4 * k : 4 * k) + ' ' + number(200 + pass * 200);
    }
    return paddedStroke(d, "stroke-width=\"3\"");
}

// 3,000 cubics of a spiral from the page's centre out to a radius of 550.
QByteArray spiral() {
    const int n = 3000;
    const double turns = 20, end = turns * 2 * M_PI, step = end / n;
    auto at = [&](double a) {
        return QPointF(600 + 550 * a / end * std::cos(a), 600 + 550 * a / end * std::sin(a));
    };
    auto slope = [&](double a) {
        const double r = 550 * a / end, dr = 550 / end;
        return QPointF(dr * std::cos(a) - r * std::sin(a), dr * std::sin(a) + r * std::cos(a));
    };
    QByteArray d = "M600 600";
    for (int i = 0; i < n; ++i) {
        const double a0 = i * step, a1 = (i + 1) * step;
        const QPointF c1 = at(a0) + slope(a0) * (step / 3), c2 = at(a1) - slope(a1) * (step / 3), p = at(a1);
        d += 'C' + number(c1.x()) + ' ' + number(c1.y()) + ' ' + number(c2.x()) + ' ' + number(c2.y()) + ' ' +
             number(p.x()) + ' ' + number(p.y());
    }
    return paddedStroke(d, "stroke-width=\"200\"");
}

// 60 paths of 2,400 segments each, zigzagging across the page from top to
// bottom half a point a segment, each padded past what Qt SVG reads.
QByteArray sixtyZigzags() {
    QByteArray body;
    for (int p = 0; p < 60; ++p) {
        QByteArray d = "M" + number(p * 5) + ' ' + number(p * 0.37);
        for (int i = 1; i <= 2400; ++i)
            d += 'L' + number(i % 2 ? 1200 - p * 5 : p * 5) + ' ' + number(p * 0.37 + i * 0.48);
        body += strokedPath(paddedData(d), "stroke-width=\"3\"");
    }
    return strokeDocument(body);
}

// `lines` page-high lines zigzagging across the page.
QByteArray pageHighZigzag(int lines) {
    QByteArray d = "M0 0";
    d.reserve(qsizetype(lines) * 16);
    for (int i = 1; i <= lines; ++i)
        d += 'L' + QByteArray::number(i * 1200.0 / lines, 'f', 4) + (i % 2 ? " 1200" : " 0");
    return strokeDocument(strokedPath(d, "stroke-width=\"1\""));
}

// 1,000,000 segments wandering within a 10-point square.
QByteArray denseSquare() {
    QByteArray d = "M595 595";
    d.reserve(5'000'000);
    unsigned seed = 12345;
    int x = 0, y = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        int nx = x, ny = y;
        while (nx == x && ny == y) {
            seed = seed * 1103515245 + 12345;
            nx = int(seed >> 16) % 11;
            ny = int(seed >> 8) % 11;
        }
        d += 'l' + QByteArray::number(nx - x);
        if (ny - y >= 0) d += ' ';
        d += QByteArray::number(ny - y);
        x = nx;
        y = ny;
    }
    return strokeDocument(strokedPath(d, "stroke-width=\"1\""));
}

// 200,000 closed squares in one spot.
QByteArray stackedSquares() {
    QByteArray d;
    d.reserve(5'000'000);
    for (int i = 0; i < 200'000; ++i)
        d +=
            'M' + QByteArray::number(590 + i % 7) + ' ' + QByteArray::number(590 + i / 7 % 5) + "h10v10h-10z";
    return strokeDocument(strokedPath(d, "stroke-width=\"25\""));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class StrokeWay {
    Road,      // the document through SVGDrawing
    DrawPath,  // as the road, but each long path in one drawPath of the painter
    Qt,        // Qt SVG alone (it cuts a long path)
};

const char* wayName(StrokeWay way) {
    return way == StrokeWay::Road ? "road" : way == StrokeWay::DrawPath ? "drawpath" : "qt_svg";
}

// The road's drawing of `svg` into `bounds` with each long path handed to
// one drawPath: its documents drawn by Qt SVG, the long paths read, painted
// and placed as the road does. `drawn` is set to the CPU time when parsing
// ends; `note` tells how many long paths there were, their elements, and how
// many of them the road would stroke in tiles.
void drawPathWhole(QPainter& painter, const QByteArray& svg, const QRectF& bounds, double& drawn,
                   QByteArray& note) {
    SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    std::vector<std::unique_ptr<QSvgRenderer>> documents;
    for (QByteArray& text : prepared.documents) {
        documents.push_back(std::make_unique<QSvgRenderer>(text));
        documents.back()->setFramesPerSecond(0);
        text = QByteArray();
    }
    std::vector<QTransform> transforms;
    for (qsizetype i = 0; i < prepared.groups.size() && size_t(i) < documents.size(); ++i)
        transforms.push_back(documents[size_t(i)]->transformForElement(prepared.groups[i].placeholderID));
    drawn = cpuSeconds();
    qsizetype elements = 0;
    [[maybe_unused]] int tiled = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        documents[i]->render(&painter, bounds);
        if (i >= transforms.size()) continue;
        const SVGForQt::LongGroup& group = prepared.groups[qsizetype(i)];
        elements += group.path.elementCount();
        const QRectF target = bounds.isEmpty() ? QRectF(0, 0, 1200, 1200) : bounds;
        const QRectF source = documents.front()->viewBoxF();
        painter.save();
        if (!source.isEmpty() && source != target) {
            painter.translate(target.topLeft());
            painter.scale(target.width() / source.width(), target.height() / source.height());
            painter.translate(-source.topLeft());
        }
        painter.setTransform(transforms[i], true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double opacity = painter.opacity() * group.opacity;
        if (group.brush.style() != Qt::NoBrush) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(group.brush);
            painter.setOpacity(opacity * group.fillOpacity);
            painter.drawPath(group.path);
        }
        if (group.pen.style() != Qt::NoPen) {
            painter.setPen(group.pen);
            painter.setBrush(Qt::NoBrush);
            painter.setOpacity(opacity * group.strokeOpacity);
#if PREVIEW_BENCH_STROKE_TILES
            tiled += StrokeTiles::worthIt(painter, group.path) ? 1 : 0;
#endif
            painter.drawPath(group.path);
        }
        painter.restore();
    }
    note =
        "long_paths " + QByteArray::number(transforms.size()) + " elements " + QByteArray::number(elements);
#if PREVIEW_BENCH_STROKE_TILES
    note += " in_tiles " + QByteArray::number(tiled);
#endif
}

// In a child process given `limit` seconds: the CPU time (parsing included,
// then the drawing alone) and the peak memory above the start to draw the
// document's centre at `zoom` into a 1200-pixel image, the `way` given.
void strokeChild(const char* name, const QByteArray& svg, double zoom, StrokeWay way, int limit) {
    // The child's memory at its start, for the parent to read should it be stopped.
    auto* start = static_cast<double*>(
        mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *start = 0;
    double stoppedPeak = 0;
    const bool stopped = inChild(
        limit,
        [&] {
            resetPeak();
            *start = bench::statusMiB("VmRSS");
            const double begin = cpuSeconds();
            QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            const QRectF bounds(600 - 600 * zoom, 600 - 600 * zoom, 1200 * zoom, 1200 * zoom);
            double drawn = 0;
            QByteArray note;
            {
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                if (way == StrokeWay::Qt) {
                    QSvgRenderer renderer(svg);
                    drawn = cpuSeconds();
                    renderer.render(&painter, bounds);
                } else if (way == StrokeWay::Road) {
                    SVGDrawing drawing(svg);
                    drawn = cpuSeconds();
                    drawing.render(&painter, bounds);
                    note = "documents " + QByteArray::number(drawing.documentCount());
                } else {
                    drawPathWhole(painter, svg, bounds, drawn, note);
                }
            }
            const double end = cpuSeconds();
            std::printf("STROKE %-14s %-8s cpu_s %7.2f draw_s %7.2f peak_MiB %6.0f svg_MB %5.1f %s\n", name,
                        wayName(way), end - begin, end - drawn, bench::statusMiB("VmHWM") - *start,
                        svg.size() / 1e6, note.constData());
        },
        [&](pid_t pid) {
            const QString status = QStringLiteral("/proc/%1/status").arg(pid);
            QFile file(status);
            if (!file.open(QIODevice::ReadOnly)) return;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    stoppedPeak = line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
        });
    if (stopped)
        std::printf("STROKE %-14s %-8s did not finish in %d s (peak_MiB %6.0f by then)\n", name, wayName(way),
                    limit, stoppedPeak > 0 ? stoppedPeak - *start : 0.0);
    munmap(start, sizeof(double));
}

struct StrokeCase {
    const char* name;
    std::function<QByteArray()> make;
    double zoom = 1;
    int limitFactor = 1;  // of the limit given
};

int strokeCases(int limit, bool list = false) {
    QByteArray zigzag = "M100 100";
    for (int i = 1; i <= 300; ++i)
        zigzag += 'L' + QByteArray::number(100 + (i % 30) * 33) + ' ' +
                  QByteArray::number(100 + (i / 30) * 100 + (i % 2) * 60);
    QByteArray star;
    for (int i = 0; i < 1100; ++i) {
        const double a = i * 2 * M_PI / 1100, r = i % 2 ? 560 : 160;
        star += (i == 0 ? 'M' : 'L') + QByteArray::number(600 + r * std::cos(a), 'f', 3) + ' ' +
                QByteArray::number(600 + r * std::sin(a), 'f', 3);
    }
    star += 'Z';
    QByteArray tall = "M60 60";
    for (int i = 1; i < 4000; ++i)
        tall +=
            'L' + QByteArray::number(60 + (i % 2) * 1080) + ' ' + QByteArray::number(60 + i * 0.27, 'f', 2);
    tall += 'Z';
    QByteArray long1200 = "M100 100";
    for (int i = 1; i <= 1200; ++i)
        long1200 += 'L' + QByteArray::number(100 + (i % 30) * 33) + ' ' +
                    QByteArray::number(100 + (i / 30) * 25 + (i % 2) * 20);
    const StrokeCase cases[] = {
        {"zigzag/300", [&] { return paddedStroke(zigzag, "stroke-width=\"12\" stroke-linecap=\"round\""); }},
        {"star/1100", [&] { return paddedStroke(star, "stroke-width=\"3\" stroke-miterlimit=\"100\""); }},
        {"zigzag/4000", [&] { return paddedStroke(tall, "stroke-width=\"200\""); }},
        {"rects40k/3", [] { return rectsAndSegments("3"); }},
        {"rects40k/1@4x", [] { return rectsAndSegments("1"); }, 4},
        {"rects40k/2mm", [] { return rectsAndSegments("2mm"); }},
        {"lines20k", closeLines},
        {"quads1500", quadraticChain},
        {"spiral3000/1x", spiral},
        {"spiral3000/4x", spiral, 4},
        {"spiral3000/16x", spiral, 16},
        {"zigzag60", sixtyZigzags},
        {"zigzag1200",
         [&] {
             return paddedStroke(long1200,
                                 "stroke-width=\"12\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
         }},
        {"zigzag50k/1", [] { return pageHighZigzag(50'000); }},
        {"zigzag1m/1", [] { return pageHighZigzag(1'000'000); }, 1, 3},
        {"dense1m", denseSquare},
        {"squares200k/25", stackedSquares}};
    const char* only = std::getenv("PREVIEW_BENCH_ONLY");
    const char* ways = std::getenv("PREVIEW_BENCH_WAYS");
    auto wanted = [&](StrokeWay way) {
        if (way == StrokeWay::Qt && std::getenv("PREVIEW_BENCH_NO_QT")) return false;
        return !ways || std::string(ways).find(wayName(way)) != std::string::npos;
    };
    for (const StrokeCase& c : cases) {
        if (list) {
            std::printf("%s\n", c.name);
            continue;
        }
        if (only && std::string(c.name).find(only) == std::string::npos) continue;
        const QByteArray svg = c.make();
        for (const StrokeWay way : {StrokeWay::Road, StrokeWay::DrawPath, StrokeWay::Qt})
            if (wanted(way)) strokeChild(c.name, svg, c.zoom, way, limit * c.limitFactor);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--cost") return costCases();
    if (argc > 1 && std::string(argv[1]) == "--first-tile")
        return firstTileCases(argc > 2 ? std::atoi(argv[2]) : 600);
    if (argc > 1 && std::string(argv[1]) == "--strokes")
        return strokeCases(argc > 2 ? std::atoi(argv[2]) : 600);
    if (argc > 1 && std::string(argv[1]) == "--strokes-list") return strokeCases(0, true);
    benchmark::Initialize(&argc, argv);
    sheetSVG();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
