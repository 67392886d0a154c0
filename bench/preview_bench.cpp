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
// `preview_bench --strokes [seconds]` gives, each in a process of its own,
// the CPU time to draw a long stroked path through the road beside Qt SVG
// alone: an open zigzag of 300 segments at width 12 with round caps, a
// closed star of 1,100 at miter limit 100 and a closed zigzag of 4,000 at
// width 200, each padded past what Qt SVG reads.
#include <benchmark/benchmark.h>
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
// (0: never); whether it was stopped or died.
bool inChild(int limit, const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (limit > 0) alarm(unsigned(limit));
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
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

// One path of 40,000 line segments (longer than Qt SVG reads) over a
// 1200-point document, stroked at `width` as written: segments between
// points all over the document (`step` 0), or rows of short ones `step`
// points apart.
QByteArray strokedSegments(const QByteArray& width, double step) {
    QByteArray d = "M0 0";
    d.reserve(600'000);
    for (int i = 1; i <= 40'000; ++i)
        d += step > 0 ? 'L' + QByteArray::number(i % 200 * step) + ' ' +
                            QByteArray::number(i / 200 * step + i % 2 * 3)
                      : 'L' + QByteArray::number(i * 37 % 1200) + ' ' + QByteArray::number(i * 91 % 1200);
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

// ---- CPU time of long stroked paths -----------------------------------------

// A stroked path in a 1200-point document, padded past what Qt SVG reads with
// closed squares far off the canvas (36,000 elements in all).
QByteArray paddedStroke(const QByteArray& d, const QByteArray& stroke) {
    QByteArray data = d + " M-900000 -900000h1v1h-1z";
    const int squares = (36'000 - int(d.count('L')) - 1) / 5;
    for (int i = 0; i < squares; ++i) data += "m3 0h1v1h-1z";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><path fill=\"none\" "
           "stroke=\"#1a5fb4\" " +
           stroke + " d=\"" + data + "\"/></svg>";
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// In a child process: the CPU time to draw the document at its size through
// the preview's road, or Qt SVG alone.
void strokeChild(const char* name, const QByteArray& svg, bool qt, int limit) {
    const bool stopped = inChild(limit, [&] {
        QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const double start = cpuSeconds();
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            if (qt)
                QSvgRenderer(svg).render(&painter);
            else
                SVGDrawing(svg).render(&painter);
        }
        std::printf("STROKE %-14s %-7s cpu_s %7.2f\n", name, qt ? "qt_svg" : "road", cpuSeconds() - start);
    });
    if (stopped) std::printf("STROKE %-14s %s did not finish in %d s\n", name, qt ? "qt_svg" : "road", limit);
}

int strokeCases(int limit) {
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
    const std::pair<const char*, QByteArray> cases[] = {
        {"zigzag/300", paddedStroke(zigzag, "stroke-width=\"12\" stroke-linecap=\"round\"")},
        {"star/1100", paddedStroke(star, "stroke-width=\"3\" stroke-miterlimit=\"100\"")},
        {"zigzag/4000", paddedStroke(tall, "stroke-width=\"200\"")}};
    const char* only = std::getenv("PREVIEW_BENCH_ONLY");
    for (const auto& [name, svg] : cases) {
        if (only && std::string(name).find(only) == std::string::npos) continue;
        strokeChild(name, svg, false, limit);
        if (!std::getenv("PREVIEW_BENCH_NO_QT")) strokeChild(name, svg, true, limit);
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
    benchmark::Initialize(&argc, argv);
    sheetSVG();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
