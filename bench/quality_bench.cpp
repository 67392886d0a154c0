// Output quality on the corpus: every image traced in the main
// configurations, rendered back with Qt SVG at the source size and compared
// with the source, both composited over white.
//   quality_bench [--large]     (--large adds the 4092 sheet)
// One row per image and configuration, then a summary line per configuration.
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CorpusImages.h"
#include "trace/svg/SVGDrawing.h"

namespace {

// The QImage wraps the pixels of im in place with a stride of width * 4, so im has to outlive src.
// The copy that leaves the function is out, whose RGB32 format lets compare() read its lines as
// QRgb. Painting blends by alpha: a black pixel at alpha 128 ends up near grey 127.
QImage overWhite(const bench::Image& im) {
    QImage src(im.rgba.data(), int(im.width), int(im.height), int(im.width) * 4, QImage::Format_RGBA8888);
    QImage out(src.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, src);
    return out;
}

// Starts from the same white RGB32 canvas as overWhite(), so transparent areas of the drawing
// match those of the source.
QImage render(const std::string& svg, QSize size) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    // The road every picture of an SVG takes in Plumet: long paths drawn whole.
    SVGDrawing r(QByteArray::fromStdString(svg));
    QPainter p(&out);
    r.render(&p, QRectF(0, 0, size.width(), size.height()));
    return out;
}

// mean is the average difference per colour channel, from 0 to 255; offShare is a fraction of the
// pixels from 0 to 1, turned into a percentage only when printed.
struct Diff {
    double mean = 0, offShare = 0;
};

// The size of a sets the loop bounds, so b must be at least as large, and both must hold 32-bit
// pixels.
Diff compare(const QImage& a, const QImage& b) {
    uint64_t sum = 0, off = 0;
    const uint64_t n = uint64_t(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x]))};
            sum += uint64_t(d[0] + d[1] + d[2]);
            // One channel is enough to count the pixel, and exactly 32 is not: differences of 33,
            // 0, 0 add 33 to sum and count, while 32, 32, 32 add 96 and do not.
            if (d[0] > 32 || d[1] > 32 || d[2] > 32) ++off;
        }
    }
    // sum covers three channels per pixel, hence 3 * n; an empty image gives zeros instead of a
    // division by zero.
    return {n ? double(sum) / double(3 * n) : 0.0, n ? double(off) / double(n) : 0.0};
}

// Sums for one configuration over all sets. mean and off add up per-image results, so a small
// image weighs as much as a large one.
struct Totals {
    int images = 0, failed = 0;
    double mean = 0, off = 0, ms = 0;
    uint64_t bytes = 0, paths = 0, nodes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);  // before Qt starts
    QGuiApplication app(argc, argv);
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;

    std::vector<std::pair<std::string, std::vector<bench::Image>>> sets;
    sets.push_back({"emoji64", bench::folder("emoji64")});
    sets.push_back({"lineart512", bench::folder("lineart512")});
    if (large) sets.push_back({"large", {bench::sheet()}});

    std::printf("%-10s %-11s %-16s %8s %8s %9s %7s %8s %9s\n", "config", "set", "image", "mean_err",
                "off>32%", "svg_bytes", "paths", "nodes", "trace_ms");
    for (const bench::Config& c : bench::configurations()) {
        Totals t;
        for (const auto& [set, images] : sets)
            for (const bench::Image& im : images) {
                ++t.images;
                std::string err;
                PLXStats stats{};
                // The clock covers the trace alone; rendering and comparing come after it is read.
                const auto start = std::chrono::steady_clock::now();
                const std::string svg = bench::trace(im, c.config, &err, &stats);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                // An empty SVG marks a failure. The image stays in the images count but adds
                // nothing to the sums, its time included.
                if (svg.empty()) {
                    ++t.failed;
                    std::printf("%-10s %-11s %-16s failed: %s\n", c.name, set.c_str(), im.name.c_str(),
                                err.c_str());
                    continue;
                }
                const QSize size(int(im.width), int(im.height));
                const Diff d = compare(overWhite(im), render(svg, size));
                std::printf("%-10s %-11s %-16s %8.2f %8.2f %9zu %7u %8u %9.1f\n", c.name, set.c_str(),
                            im.name.c_str(), d.mean, d.offShare * 100, svg.size(), stats.paths, stats.nodes,
                            ms);
                t.mean += d.mean;
                t.off += d.offShare;
                t.ms += ms;
                t.bytes += svg.size();
                t.paths += stats.paths;
                t.nodes += stats.nodes;
            }
        // Only the errors are averaged, over the images that traced: with 10 images and 2 failed
        // they are divided by 8. Bytes, paths, nodes and time are printed as totals.
        const int ok = t.images - t.failed;
        std::printf(
            "SUMMARY %-10s images %d failed %d mean_err %.2f off>32 %.2f%% svg_bytes %llu paths %llu "
            "nodes %llu trace_ms %.1f\n",
            c.name, t.images, t.failed, ok ? t.mean / ok : 0.0, ok ? 100 * t.off / ok : 0.0,
            static_cast<unsigned long long>(t.bytes), static_cast<unsigned long long>(t.paths),
            static_cast<unsigned long long>(t.nodes), t.ms);
    }
    return 0;
}
