// Corpus images decoded once into the engine's straight RGBA8 layout, and
// the engine configurations the benchmarks measure.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "plx.h"

namespace bench {

// Rows lie end to end with no padding, so rgba holds width * height * 4 bytes. An image that did
// not decode ends up 0 x 0 with rgba empty.
struct Image {
    std::string name;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

inline Image load(const QString& path) {
    QImage img(path);
    img = img.convertToFormat(QImage::Format_RGBA8888);
    Image out;
    out.name = QFileInfo(path).fileName().toStdString();
    out.width = static_cast<uint32_t>(img.width());
    out.height = static_cast<uint32_t>(img.height());
    // Widening to size_t first keeps the product out of 32-bit arithmetic, where 40000 x 40000 x 4
    // would wrap.
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * out.width * 4, img.constScanLine(int(y)),
                    size_t(out.width) * 4);
    return out;
}

inline std::vector<Image> folder(const char* sub) {
    std::vector<Image> out;
    const QDir dir(QStringLiteral(PLUMET_CORPUS_DIR "/") + QString::fromLatin1(sub));
    // Sorting by name keeps the order of the images the same from run to run.
    for (const QString& f : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        out.push_back(load(dir.filePath(f)));
    return out;
}

inline Image sheet() {
    return load(QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png"));
}

// Holds the bare pointer, so the name must outlive the Config; string literals do.
struct Config {
    const char* name;
    PLXConfig config;
};

// The names are also lookup keys: engine_bench.cpp finds the configuration to vary by comparing
// them, and a name it cannot find adds no case.
inline std::vector<Config> configurations() {
    // Every configuration starts from fresh defaults, so a change made for one cannot carry over
    // into the next.
    auto base = [] {
        PLXConfig c;
        plx_config_default(&c);
        return c;
    };
    std::vector<Config> out;
    out.push_back({"colour", base()});
    PLXConfig bw = base();
    bw.clustering = 1;
    bw.fit_gradients = 0;
    out.push_back({"bw", bw});
    PLXConfig cutout = base();
    cutout.hierarchical = 1;
    out.push_back({"cutout", cutout});
    PLXConfig ws = base();
    ws.clustering = 2;
    out.push_back({"watershed", ws});
    PLXConfig clean = base();
    clean.clean_bands = 1;
    out.push_back({"clean", clean});
    return out;
}

// One trace on a fresh session; returns the SVG (empty on failure) and the error.
inline std::string trace(const Image& im, const PLXConfig& cfg, std::string* error = nullptr,
                         PLXStats* stats = nullptr) {
    PLXSession* s = plx_session_new(im.rgba.data(), im.width, im.height, 0);
    if (!s) {
        if (error) *error = "session refused";
        return {};
    }
    char* err = nullptr;
    char* svg = plx_trace(s, &cfg, nullptr, nullptr, nullptr, &err);
    std::string out;
    if (svg) {
        // Copies the text before plx_string_free releases it. Statistics are read while the
        // session still exists, and stats stays untouched when the trace fails.
        out = svg;
        if (stats) plx_session_stats(s, stats);
    } else if (error) {
        *error = err ? err : "";
    }
    plx_string_free(svg);
    plx_string_free(err);
    plx_session_free(s);
    return out;
}

}  // namespace bench
