// Every configuration the C interface accepts (clustering x layering x fit
// mode x clean bands x primitives x outline style x gradients) traces every
// emoji of the corpus without a fault.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "PlumetTestPaths.h"
#include "plx.h"
#include "support/Corpus.h"

namespace {

struct Decoded {
    std::string name;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes on the first call and keeps the images for the life of the process, so parameter runs
// that share a process do not load the PNGs again.
const std::vector<Decoded>& emoji() {
    static const std::vector<Decoded> images = [] {
        std::vector<Decoded> out;
        const QDir dir(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64"));
        for (const QString& f : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            const QImage img = QImage(dir.filePath(f)).convertToFormat(QImage::Format_RGBA8888);
            Decoded d;
            d.name = f.toStdString();
            d.width = uint32_t(img.width());
            d.height = uint32_t(img.height());
            // Copies width * 4 bytes of each row, so rgba is tightly packed whatever stride the
            // QImage has.
            for (int y = 0; y < img.height(); ++y)
                d.rgba.insert(d.rgba.end(), img.constScanLine(y),
                              img.constScanLine(y) + size_t(img.width()) * 4);
            out.push_back(std::move(d));
        }
        return out;
    }();
    return images;
}

class EveryConfiguration : public ::testing::TestWithParam<int> {};

TEST_P(EveryConfiguration, TracesEveryEmojiWithoutAFault) {
    PLUMET_NEEDS_CORPUS();
    const int k = GetParam();
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    // k is read as a mixed-radix number: each divisor is the product of the radices before it, so
    // no two values of k give the same settings. For example, k = 100 gives clustering 1,
    // hierarchical 1, mode 1, clean_bands 1, shape_primitives 0, output_style 1 and fit_gradients
    // 0.
    c.clustering = uint8_t(k % 3);
    c.hierarchical = uint8_t((k / 3) % 2);
    c.mode = uint8_t((k / 6) % 3);
    c.clean_bands = uint8_t((k / 18) % 2);
    c.shape_primitives = uint8_t((k / 36) % 2);
    c.output_style = uint8_t((k / 72) % 2);
    c.fit_gradients = uint8_t((k / 144) % 2);
    // Stops here on a wrong count, because the loop below would pass on an empty list without
    // tracing anything.
    ASSERT_EQ(emoji().size(), 16u);
    for (const Decoded& im : emoji()) {
        PLXSession* s = plx_session_new(im.rgba.data(), im.width, im.height, 0);
        ASSERT_NE(s, nullptr);
        char* err = nullptr;
        char* svg = plx_trace(s, &c, nullptr, nullptr, nullptr, &err);
        // An ASSERT would return from the test body here and skip the three frees below.
        EXPECT_NE(svg, nullptr) << im.name << ", configuration " << k << ": " << (err ? err : "");
        if (svg) {
            EXPECT_NE(std::strstr(svg, "</svg>"), nullptr);
        }
        plx_string_free(svg);
        plx_string_free(err);
        plx_session_free(s);
    }
}

// 288 is 3 * 2 * 3 * 2 * 2 * 2 * 2, the product of the radices above; the end of Range is
// exclusive.
INSTANTIATE_TEST_SUITE_P(Combinations, EveryConfiguration, ::testing::Range(0, 288));

}  // namespace
