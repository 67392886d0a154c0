// Every corpus image traced in each fit mode must give well-formed SVG that
// renders back close to the source: the default colour configuration on the
// whole corpus, black-and-white on the line art, and on the emoji cutout,
// watershed, clean bands, shape primitives and the denoise/upscale prepass.
// Outline style draws no fill: its strokes must follow the source's edges.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PlumetTestPaths.h"
#include "plx.h"
#include "support/Corpus.h"
#include "support/GuiApplication.h"
#include "support/SvgRaster.h"
#include "support/TraceRaster.h"

namespace {

enum class Style { colour, bw, cutout, watershed, cleanBands, primitives, prepass, outline };

struct Case {
    std::string path;
    uint8_t mode = 0;
    Style style = Style::colour;
};

const char* style_name(Style s) {
    switch (s) {
        case Style::bw:
            return "bw";
        case Style::cutout:
            return "cutout";
        case Style::watershed:
            return "watershed";
        case Style::cleanBands:
            return "cleanbands";
        case Style::primitives:
            return "primitives";
        case Style::prepass:
            return "prepass";
        case Style::outline:
            return "outline";
        default:
            return "colour";
    }
}

// The largest mean error each road may give: a little above the worst the
// corpus gives today (watershed 12.7, clean bands 10.9, primitives 9.8,
// prepass 7.8), so that a lost layer or a shifted shape crosses it.
double error_bound(Style s) {
    switch (s) {
        case Style::watershed:
            return 15.0;
        case Style::cleanBands:
            return 13.0;
        case Style::prepass:
            return 10.0;
        default:
            return 12.0;
    }
}

std::vector<std::string> corpus_files(const char* folder) {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(PLUMET_CORPUS_DIR) / folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".png") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Case> corpus_cases() {
    std::vector<Case> cases;
    const auto add = [&](const char* folder, Style style) {
        for (const std::string& f : corpus_files(folder))
            for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) cases.push_back({f, mode, style});
    };
    add("emoji64", Style::colour);
    add("lineart512", Style::colour);
    add("lineart512", Style::bw);
    add("emoji64", Style::cutout);
    add("emoji64", Style::watershed);
    add("emoji64", Style::cleanBands);
    add("emoji64", Style::primitives);
    add("emoji64", Style::prepass);
    add("emoji64", Style::outline);
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    const std::filesystem::path p(info.param.path);
    std::string name = std::string(style_name(info.param.style)) + "_" + p.parent_path().filename().string() +
                       "_" + p.stem().string() + "_mode" + std::to_string(info.param.mode);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Traces `image` through the C interface; empty text on failure (with the
// error in `error`).
std::string trace(const QImage& source, uint8_t mode, Style style, std::string& error) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(rgba.width()) * size_t(rgba.height()) * 4);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        pixels.insert(pixels.end(), row, row + size_t(rgba.width()) * 4);
    }
    PLXSession* session = plx_session_new(pixels.data(), uint32_t(rgba.width()), uint32_t(rgba.height()), 0);
    PLXConfig config;
    std::memset(&config, 0, sizeof config);
    plx_config_default(&config);
    config.mode = mode;
    switch (style) {
        case Style::bw:
            config.clustering = 1;
            config.fit_gradients = 0;
            break;
        case Style::cutout:
            config.hierarchical = 1;
            break;
        case Style::watershed:
            config.clustering = 2;
            break;
        case Style::cleanBands:
            config.clean_bands = 1;
            break;
        case Style::primitives:
            config.shape_primitives = 1;
            break;
        case Style::prepass:
            config.denoise = 1;
            config.upscale = 2.0;
            break;
        case Style::outline:
            config.output_style = 1;
            break;
        case Style::colour:
            break;
    }
    char* err = nullptr;
    char* svg = plx_trace(session, &config, nullptr, nullptr, nullptr, &err);
    std::string text = svg ? svg : "";
    error = err ? err : "";
    plx_string_free(svg);
    plx_string_free(err);
    plx_session_free(session);
    return text;
}

// Empty when the text is one well-formed document with an <svg> root.
QString xml_problem(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    bool root_seen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !root_seen) {
            root_seen = true;
            if (reader.name() != QStringLiteral("svg"))
                return QStringLiteral("root is ") + reader.name().toString();
        }
    }
    if (reader.hasError()) return reader.errorString();
    return root_seen ? QString() : QStringLiteral("no element");
}

class CorpusTrace : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { plumet::test::ensureGuiApplication(); }
};

TEST_P(CorpusTrace, RendersBackCloseToTheSource) {
    PLUMET_NEEDS_CORPUS();
    const QImage source(QString::fromStdString(GetParam().path));
    ASSERT_FALSE(source.isNull()) << GetParam().path;
    std::string error;
    const std::string svg = trace(source, GetParam().mode, GetParam().style, error);
    ASSERT_FALSE(svg.empty()) << error;
    const QByteArray bytes = QByteArray::fromStdString(svg);
    EXPECT_TRUE(xml_problem(bytes).isEmpty()) << xml_problem(bytes).toStdString();

    const QImage rendered = plumet::test::rasterizeSvg(bytes, source.size());
    ASSERT_FALSE(rendered.isNull());
    if (GetParam().style == Style::outline) {
        const plumet::test::EdgeAgreement agreement = plumet::test::edgeAgreement(source, rendered, 2);
        RecordProperty("ink_on_edges", std::to_string(agreement.inkOnEdges));
        RecordProperty("edges_inked", std::to_string(agreement.edgesInked));
        // The corpus gives at least 0.74 and 0.47: strokes that drift off
        // the edges or outlines that go missing fall well below.
        EXPECT_GT(agreement.inkOnEdges, 0.6);
        EXPECT_GT(agreement.edgesInked, 0.35);
        return;
    }
    const double mean = plumet::test::meanChannelErrorOverWhite(source, rendered);
    RecordProperty("mean_error", std::to_string(mean));
    EXPECT_LT(mean, error_bound(GetParam().style));
}

// Without the corpus there are no cases; Corpus.IsPresent says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTrace);
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTrace, ::testing::ValuesIn(corpus_cases()), case_name);

TEST(Corpus, IsPresent) {
    plumet::test::expectCorpusPresent(QStringLiteral(PLUMET_CORPUS_DIR));
}

// The comparison itself must see a gross fault: an empty drawing of a
// picture is far from it.
TEST(TraceRaster, EmptyDrawingOfAPictureIsFarOff) {
    plumet::test::ensureGuiApplication();
    QImage source(32, 32, QImage::Format_ARGB32);
    source.fill(Qt::black);
    const QByteArray empty(R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"></svg>)");
    const QImage rendered = plumet::test::rasterizeSvg(empty, source.size());
    ASSERT_FALSE(rendered.isNull());
    EXPECT_DOUBLE_EQ(plumet::test::meanChannelErrorOverWhite(source, rendered), 255.0);
    EXPECT_DOUBLE_EQ(plumet::test::meanChannelErrorOverWhite(rendered, rendered), 0.0);
}

}  // namespace
