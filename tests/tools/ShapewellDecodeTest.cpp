// The tool's own PNG and PNM decoding: every variant gives the RGBA pixels
// expected and the same pixels Qt's reader gives (the tool read everything
// through Qt before, so traces must not change); colour-managed PNGs are
// left to the Qt module; broken files give reasons, never pixels.

#include <gtest/gtest.h>
#include <png.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ImageDecode.h"

namespace {

using shapewell_tool::DecodeResult;
using shapewell_tool::ImageFormat;
using Bytes = std::vector<uint8_t>;

// What makePng needs to write one PNG; the defaults give a 1 x 1 RGB image at 8 bits with no
// optional chunks. `samples` must hold `height` rows of equal length, each padded to whole bytes:
// three 1-bit greys take one byte.
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    Bytes samples;  // packed rows as libpng wants them (16-bit most significant byte first)
    std::vector<png_color> palette;
    // One alpha for each palette entry, counted from the first. The list may be shorter than the
    // palette, and the entries beyond it are opaque. Left empty, no palette tRNS chunk is written.
    Bytes paletteAlpha;
    bool transparentColour = false;
    // Used only with `transparentColour`, and given in the image's own sample units before any
    // scaling: 0 to 3 for 2-bit grey, up to 0xffff at 16 bits. Grey images read `gray`; RGB ones
    // read `red`, `green` and `blue`.
    png_color_16 trnsColour{};
    bool interlaced = false;
    bool srgbChunk = false;
    double gamma = 0.0;  // gAMA chunk when > 0
    bool chromaticities = false;
    bool anyPaletteIndex = false;  // indices past the palette written as they are
};

// Sets only what nearly every case varies; palette, transparency and the optional chunks keep
// their defaults until a test changes them on the returned value.
PngSpec pngSpec(uint32_t width, uint32_t height, int colorType, int depth, Bytes samples) {
    PngSpec s;
    s.width = width;
    s.height = height;
    s.colorType = colorType;
    s.depth = depth;
    s.samples = std::move(samples);
    return s;
}

// libpng hands the file over in many pieces, so each is appended to the Bytes that encodePng
// registered as the io pointer.
extern "C" void appendPngBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// There is nothing to flush in memory, but the function has to exist: given null, libpng would
// install its own flush, which treats the io pointer as a FILE.
extern "C" void flushPng(png_structp) {}

// Only plain values in this frame: libpng leaves it by longjmp on error.
bool encodePng(const PngSpec& spec, Bytes& out, png_structp png, png_infop info,
               std::vector<png_bytep>& rows) {
    // Must come before the first libpng call that can fail, since an error jumps back here and
    // makes setjmp return nonzero. The buffers belong to makePng, which is still active then and
    // cleans up after a false return.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, appendPngBytes, flushPng);
    // Turns off libpng's check of indices against the palette, so that a file with, say, index 200
    // and 17 palette entries can be written.
    if (spec.anyPaletteIndex) png_set_check_for_invalid_index(png, 0);
    // The header is set first because libpng checks the later chunks against it; the longest
    // palette allowed, for one, depends on the colour type and depth.
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()),
                     nullptr);
    // The other form of tRNS: a single colour to treat as transparent, for grey and RGB images,
    // where the call above gives alphas by palette index.
    if (spec.transparentColour) png_set_tRNS(png, info, nullptr, 0, &spec.trnsColour);
    if (spec.srgbChunk) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
    // The order is white point, red, green, blue, each as x and y. These are sRGB's own primaries,
    // so it is the chunk's presence that counts in the test, not an unusual gamut.
    if (spec.chromaticities) png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
    // Chunks that must stand before the pixels are written here, so all the setters have to run
    // earlier. png_write_image then goes through the Adam7 passes itself when the image is
    // interlaced.
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

// Encodes a spec in memory. The row length is derived from the sample count, so `height` must not
// be zero and must divide that count evenly.
Bytes makePng(const PngSpec& spec) {
    const size_t rowBytes = spec.samples.size() / spec.height;
    std::vector<png_bytep> rows(spec.height);
    // libpng takes pointers to non-const rows, so it gets a copy and the caller's spec stays as it
    // was.
    Bytes samples = spec.samples;
    for (uint32_t y = 0; y < spec.height; ++y) rows[y] = samples.data() + y * rowBytes;
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = encodePng(spec, out, png, info, rows);
    // Runs after success and failure alike, because encodePng reports an error by returning false
    // instead of jumping past this frame.
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

// Lets decodePng read from memory through a FILE. The stream is opened for reading only, so
// nothing is written through the pointer whose const was cast away, and `bytes` must outlive it.
DecodeResult decodePngBytes(const Bytes& bytes) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(f, nullptr);
    DecodeResult r = shapewell_tool::decodePng(f);
    std::fclose(f);
    return r;
}

// libpng's own palette, transparency and filler transforms, as the tool
// used them for every palette image.
bool readWithLibpngTransforms(png_structp png, png_infop info, Bytes& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Indices become three colour bytes, and tRNS, where present, adds the fourth. The filler
    // supplies 0xff only when there is no alpha, so both kinds of file end at the four bytes a
    // pixel that the buffer below assumes.
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Puts the requested transforms into effect, so it has to follow all of them and precede the
    // reading of rows.
    png_read_update_info(png, info);
    out.assign(size_t{width} * height * 4, 0);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = out.data() + size_t{y} * width * 4;
    png_read_image(png, rows.data());
    return true;
}

extern "C" void readPngBytes(png_structp png, png_bytep data, size_t length) {
    auto* in = static_cast<std::pair<const Bytes*, size_t>*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in readWithLibpngTransforms, so the copy
    // below cannot run past the end of the file.
    if (in->second + length > in->first->size()) png_error(png, "truncated");
    std::memcpy(data, in->first->data() + in->second, length);
    in->second += length;
}

// Gives the reference pixels for the palette test. `in` pairs the file with the read position; it
// is declared here so that it lives through all the callbacks.
Bytes libpngPalettePixels(const Bytes& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::pair<const Bytes*, size_t> in{&file, 0};
    png_set_read_fn(png, &in, readPngBytes);
    Bytes out;
    const bool ok = readWithLibpngTransforms(png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    EXPECT_TRUE(ok);
    return out;
}

// A result that is not ok gives an empty buffer, which cannot equal a real image's pixels. The
// size is widened before multiplying, so it is not computed in 32 bits.
Bytes pixelsOf(const DecodeResult& r) {
    if (!r.ok()) return {};
    const uint8_t* p = r.image.pixels();
    return Bytes(p, p + size_t{r.image.width()} * r.image.height() * 4);
}

// What the tool's Qt path made of the same file: RGBA8888 rows.
Bytes qtPixels(const Bytes& file) {
    QByteArray data(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    // A file Qt cannot read gives an empty buffer, so comparing it with decoded pixels fails the
    // test instead of passing by accident.
    if (image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Bytes out;
    for (int y = 0; y < image.height(); ++y)
        out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + size_t(image.width()) * 4);
    return out;
}

// Splits each value into two bytes, high one first, as both PNG and PNM store wide samples: 0x1234
// becomes 0x12, 0x34.
Bytes be16(std::initializer_list<unsigned> values) {
    Bytes out;
    for (unsigned v : values) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v & 0xff));
    }
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(ShapewellDecode, PngVariantsGiveStraightRgba) {
    struct Case {
        const char* what;
        PngSpec spec;
        Bytes expected;
        // False where Qt's pixels differ from the right ones; such a case is checked against the
        // handwritten pixels alone.
        bool qtAgrees = true;
    };
    PngSpec gray8 = pngSpec(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255});
    // Pixels are packed from the highest bit: 1, 0, 1 give 255, 0, 255, and the other five bits
    // are padding.
    PngSpec gray1 = pngSpec(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000});
    // The samples are 01 and 10. Two-bit greys scale by 255 / 3 = 85, giving 85 and 170.
    PngSpec gray2 = pngSpec(2, 1, PNG_COLOR_TYPE_GRAY, 2, {0b01100000});
    PngSpec grayTrns = pngSpec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 9});
    grayTrns.transparentColour = true;
    grayTrns.trnsColour.gray = 7;
    // Qt clears the colour of the transparent grey; so must the tool.
    PngSpec grayTrns2 = pngSpec(3, 1, PNG_COLOR_TYPE_GRAY, 2, {0b00011100});
    grayTrns2.transparentColour = true;
    // Compared with the stored sample, not the scaled grey. The samples are 0, 1 and 3, so the
    // middle pixel becomes 0, 0, 0, 0 while the others become opaque 0 and 255.
    grayTrns2.trnsColour.gray = 1;
    // Both greys come to 18 at 8 bits, so only a comparison at the full 16 bits keeps the second
    // pixel opaque. The transparent one keeps its grey of 18 here, unlike at lower depths.
    PngSpec grayTrns16 = pngSpec(2, 1, PNG_COLOR_TYPE_GRAY, 16, be16({0x1234, 0x1235}));
    grayTrns16.transparentColour = true;
    grayTrns16.trnsColour.gray = 0x1234;
    PngSpec grayAlpha = pngSpec(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 200, 255});
    PngSpec palette = pngSpec(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.paletteAlpha = {0, 128};  // the third entry stays opaque
    PngSpec palette2 = palette;
    palette2.depth = 2;
    // Indices 2, 1, 0 at two bits each, then padding: the colours of the 8-bit case in reverse,
    // with their alphas.
    palette2.samples = {0b10010000};
    // Sixteen bits become eight by dividing by 257 and rounding to nearest: 0x807f gives 128,
    // 0x7f80 gives 127, 385 (1.498) gives 1 and 386 (1.502) gives 2. Taking just the high byte
    // would turn 386 into 1.
    PngSpec rgb16 = pngSpec(2, 1, PNG_COLOR_TYPE_RGB, 16, be16({0x8080, 0x807f, 0x7f80, 384, 385, 386}));
    PngSpec gray16 = pngSpec(3, 1, PNG_COLOR_TYPE_GRAY, 16, be16({0x807f, 0x7f80, 386}));
    PngSpec rgba16 = pngSpec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, be16({0x8080, 385, 0xffff, 0x7fff}));
    PngSpec grayAlpha16 = pngSpec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, be16({0xffff, 0x0101}));
    PngSpec rgb = pngSpec(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252});
    PngSpec rgbTrns = rgb;
    rgbTrns.transparentColour = true;
    rgbTrns.trnsColour.red = 250;
    rgbTrns.trnsColour.green = 251;
    rgbTrns.trnsColour.blue = 252;
    // The key's red of 0x100 scales to 256 / 257, which rounds to 1, so the second pixel is
    // expected as 1, 0, 0 with alpha 0.
    PngSpec rgbTrns16 = pngSpec(2, 1, PNG_COLOR_TYPE_RGB, 16, be16({1, 2, 3, 0x100, 2, 3}));
    rgbTrns16.transparentColour = true;
    rgbTrns16.trnsColour.red = 0x100;
    rgbTrns16.trnsColour.green = 2;
    rgbTrns16.trnsColour.blue = 3;
    PngSpec rgba = pngSpec(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0, 9, 8, 7, 100});
    PngSpec srgb = rgba;
    srgb.srgbChunk = true;  // sRGB already: nothing to convert
    // Nine pixels each way go one past Adam7's 8 x 8 tile, so every pass holds pixels and the
    // pattern starts again in the last row and column. The stored samples are already RGBA, so
    // they are also the expected result.
    PngSpec interlaced = pngSpec(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, {});
    interlaced.interlaced = true;
    for (int i = 0; i < 81 * 4; ++i) interlaced.samples.push_back(static_cast<uint8_t>(i * 7));

    const std::vector<Case> cases = {
        {"gray 8", gray8, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"gray 1", gray1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"gray 2", gray2, {85, 85, 85, 255, 170, 170, 170, 255}},
        {"gray tRNS", grayTrns, {0, 0, 0, 0, 9, 9, 9, 255}},
        {"gray 2 tRNS", grayTrns2, {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255}},
        {"gray 16 tRNS", grayTrns16, {18, 18, 18, 0, 18, 18, 18, 255}},
        {"gray+alpha", grayAlpha, {10, 10, 10, 20, 200, 200, 200, 255}},
        {"palette tRNS", palette, {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}},
        {"palette 2-bit", palette2, {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0}},
        {"rgb 16", rgb16, {128, 128, 127, 255, 1, 1, 2, 255}},
        {"gray+alpha 16", grayAlpha16, {255, 255, 255, 1}},
        {"gray 16", gray16, {128, 128, 128, 255, 127, 127, 127, 255, 2, 2, 2, 255}},
        {"rgba 16", rgba16, {128, 1, 255, 127}},
        {"rgb 8", rgb, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"rgb tRNS", rgbTrns, {1, 2, 3, 255, 250, 251, 252, 0}},
        // Qt 6.4 garbles this one (opaque pixels come out transparent black).
        {"rgb 16 tRNS", rgbTrns16, {0, 0, 0, 255, 1, 0, 0, 0}, false},
        {"rgba 8", rgba, {1, 2, 3, 0, 9, 8, 7, 100}},
        {"sRGB chunk", srgb, {1, 2, 3, 0, 9, 8, 7, 100}},
        {"interlaced", interlaced, interlaced.samples},
    };
    for (const Case& c : cases) {
        const Bytes file = makePng(c.spec);
        const DecodeResult r = decodePngBytes(file);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
        EXPECT_EQ(r.image.width(), c.spec.width) << c.what;
        EXPECT_EQ(r.image.height(), c.spec.height) << c.what;
        EXPECT_EQ(pixelsOf(r), c.expected) << c.what;
        if (c.qtAgrees) {
            EXPECT_EQ(pixelsOf(r), qtPixels(file)) << c.what;
        }
    }
}

// 8-bit palette images are expanded by the tool's own table: the same
// pixels as libpng's transforms for palettes and transparency lists of any
// length, indices past the palette, odd widths and interlacing.
TEST(ShapewellDecode, PalettePngsMatchLibpngExpansion) {
    // A fixed seed gives the same files on every run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(11);
    const uint32_t widths[] = {1, 2, 3, 17, 64};
    const int paletteSizes[] = {1, 2, 17, 255, 256};
    for (int round = 0; round < 60; ++round) {
        const uint32_t width = widths[rng() % std::size(widths)];
        const uint32_t height = 1 + rng() % 9;
        PngSpec spec = pngSpec(width, height, PNG_COLOR_TYPE_PALETTE, 8, {});
        const int size = paletteSizes[rng() % std::size(paletteSizes)];
        for (int i = 0; i < size; ++i)
            spec.palette.push_back(png_color{static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                                             static_cast<png_byte>(rng())});
        // Every third round has no tRNS; the others have between one alpha and one for each
        // palette entry. With the periods 4 and 5 below, the 60 rounds meet each combination once:
        // round 57 has no tRNS, is interlaced and allows any index.
        const int alphas = round % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % static_cast<unsigned>(size));
        for (int i = 0; i < alphas; ++i) spec.paletteAlpha.push_back(static_cast<uint8_t>(rng()));
        spec.interlaced = round % 4 == 1;
        spec.anyPaletteIndex = round % 5 == 2;
        const uint32_t limit = spec.anyPaletteIndex ? 256u : static_cast<uint32_t>(size);
        for (uint32_t i = 0; i < width * height; ++i)
            spec.samples.push_back(static_cast<uint8_t>(rng() % limit));
        const Bytes file = makePng(spec);
        const DecodeResult r = decodePngBytes(file);
        ASSERT_TRUE(r.ok()) << "round " << round << ": " << r.error;
        EXPECT_EQ(pixelsOf(r), libpngPalettePixels(file)) << "round " << round;
        // With indices past the palette, libpng's expansion is the only reference.
        if (!spec.anyPaletteIndex) {
            EXPECT_EQ(pixelsOf(r), qtPixels(file)) << "round " << round;
        }
    }
}

TEST(ShapewellDecode, ColourManagedPngsAreLeftToQt) {
    PngSpec gamma = pngSpec(1, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30});
    gamma.gamma = 1.0 / 1.8;
    PngSpec primaries = gamma;
    // Zero leaves the gAMA chunk out, so this file tests cHRM alone.
    primaries.gamma = 0;
    primaries.chromaticities = true;
    EXPECT_TRUE(decodePngBytes(makePng(gamma)).needsFallback);
    EXPECT_TRUE(decodePngBytes(makePng(primaries)).needsFallback);

    // Qt's PNG writer stores the image's colour space in the file, which makes this the case with
    // an embedded profile.
    QImage p3(2, 2, QImage::Format_RGB32);
    p3.fill(QColor(200, 40, 40));
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray saved;
    QBuffer buffer(&saved);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(p3.save(&buffer, "PNG"));
    EXPECT_TRUE(decodePngBytes(Bytes(saved.begin(), saved.end())).needsFallback);
}

TEST(ShapewellDecode, BrokenPngsGiveAReason) {
    const Bytes good = makePng(pngSpec(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 99)));
    Bytes badCrc = good;
    // The checksum starts at byte 29, after 8 bytes of signature, 4 of length, 4 of chunk type and
    // 13 of header data.
    badCrc[29] ^= 0xff;  // inside IHDR's checksum
    Bytes badSize = good;
    // The width is the first header field, at 8 + 4 + 4 = 16, and takes four bytes.
    badSize[16] = badSize[17] = badSize[18] = badSize[19] = 0;  // width 0
    // The order matters, as the last check picks the third entry by index. Its cut of 20 bytes
    // removes the 12-byte IEND chunk and the last 8 bytes of the image data chunk.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"cut in the header", Bytes(good.begin(), good.begin() + 20)},
        {"cut in the data", Bytes(good.begin(), good.end() - 20)},
        {"checksum", badCrc},
        {"zero width", badSize},
    };
    for (const auto& [what, bytes] : cases) {
        const DecodeResult r = decodePngBytes(bytes);
        EXPECT_FALSE(r.error.empty()) << what;
        EXPECT_FALSE(r.needsFallback) << what;
        EXPECT_EQ(r.image.pixels(), nullptr) << what;
        // The reason must fit on one line.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << what;
    }
    EXPECT_NE(decodePngBytes(cases[2].second).error.find("truncated"), std::string::npos);
}

TEST(ShapewellDecode, PnmVariantsGiveRgba) {
    struct Case {
        const char* what;
        Bytes file;
        uint32_t width, height;
        Bytes expected;
        bool qtReads = true;
    };
    // Scaled from 65535 to 255, the samples 257 and 65535 give exactly 1 and 255.
    Bytes p5wide = text("P5\n2 1\n65535\n");
    for (uint8_t b : be16({257, 65535})) p5wide.push_back(b);
    Bytes p6 = text("P6 2 1 255 ");
    for (uint8_t b : {1, 2, 3, 250, 251, 252}) p6.push_back(b);
    // Of 1000, the samples 2, 500 and 999 scale to 0.51, 127.5 and 254.745. The expected 1, 127
    // and 255 mean rounding to nearest, with the half going down.
    Bytes p6deep = text("P6\n1 1\n1000\n");
    for (uint8_t b : be16({2, 500, 999})) p6deep.push_back(b);
    Bytes p4 = text("P4\n# ten pixels wide: the second byte is padded\n10 2\n");
    // Ten pixels take two bytes a row, and a set bit is black. Row one is black at pixels 0 and 9,
    // row two at 7, 8 and 9; the six set bits after those are padding and must not show.
    for (uint8_t b : {0b10000000, 0b01000000, 0b00000001, 0b11111111}) p4.push_back(b);
    auto gray = [](std::initializer_list<uint8_t> values) {
        Bytes out;
        for (uint8_t v : values) out.insert(out.end(), {v, v, v, 255});
        return out;
    };
    // The plain greys with maximum 1000 are cut, not rounded: 3 scales to 0.765 and gives 0. With
    // maximum 100, 1 scales to 2.55 and gives 3, while 50 scales to 127.5 and gives 127.
    const std::vector<Case> cases = {
        {"P1 with comments", text("P1\n# comment\n3 2\n1 0 1\n0 1#x\n0\n"), 3, 2,
         gray({0, 255, 0, 255, 0, 255})},
        // The format lets plain bitmap digits run together; Qt refuses that.
        {"P1 digits run together", text("P1 3 2 101010"), 3, 2, gray({0, 255, 0, 255, 0, 255}), false},
        {"P2 maxval 1000 truncates", text("P2\n3 1\n1000\n0 3 1000\n"), 3, 1, gray({0, 0, 255})},
        {"P3 maxval 100 rounds", text("P3 1 1 100\n1 50 100\n"), 1, 1, {3, 127, 255, 255}},
        {"P4 padded rows", p4, 10, 2,
         gray({0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0})},
        {"P5 two-byte samples", p5wide, 2, 1, gray({1, 255})},
        {"P6", p6, 2, 1, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"P6 two-byte samples", p6deep, 1, 1, {1, 127, 255, 255}},
    };
    for (const Case& c : cases) {
        const DecodeResult r = shapewell_tool::decodePnm(c.file.data(), c.file.size());
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
        EXPECT_EQ(r.image.width(), c.width) << c.what;
        EXPECT_EQ(r.image.height(), c.height) << c.what;
        EXPECT_EQ(pixelsOf(r), c.expected) << c.what;
        if (c.qtReads) {
            EXPECT_EQ(pixelsOf(r), qtPixels(c.file)) << c.what;
        }
    }
}

TEST(ShapewellDecode, LargeImagesDecodeWhole) {
    // 1600 x 1500 RGBA: a buffer on huge pages where the system has them.
    const uint32_t w = 1600, h = 1500;
    Bytes file = text("P4\n1600 1500\n");
    const size_t header = file.size();
    // The width is a multiple of 8, so a row is exactly 200 bytes without padding. Zero bits are
    // white.
    file.resize(header + size_t{w / 8} * h, 0);
    file[header] = 0x80;  // first pixel black
    file.back() = 0x01;   // last pixel black
    const DecodeResult r = shapewell_tool::decodePnm(file.data(), file.size());
    ASSERT_TRUE(r.ok()) << r.error;
    const uint8_t* p = r.image.pixels();
    // Byte offset of the last pixel: (2,400,000 - 1) * 4 = 9,599,996. The checks below also take
    // in the white neighbour of each black corner, so a shift by one pixel would show.
    const size_t last = (size_t{w} * h - 1) * 4;
    EXPECT_EQ(Bytes(p, p + 8), Bytes({0, 0, 0, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Bytes(p + last - 4, p + last + 4), Bytes({255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(ShapewellDecode, BrokenPnmsGiveAReason) {
    // Several headers here have no pixel data behind them yet must report the header's own fault,
    // not truncation, so the header is judged first. The string with an explicit length keeps its
    // zero byte; its sample 0xc8 is 200, above the maximum of 100.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"P5\n2 2\n255\n\x01\x02\x03", "truncated"},
        {"P2 2 1 255 0", "truncated"},
        {"P4\n9", "truncated"},
        {"P6\n2 1\n0\n", "maximum value"},
        {"P5\n2 1\n70000\n", "maximum value"},
        {"P3\n1 1\n255\n1 2 x", "malformed"},
        {"P1\n2 1\n0 2", "malformed"},
        {"P5\n0 1\n255\n", "no pixels"},
        {"P5 x", "malformed"},
        {std::string("P5\n2 1\n100\n\x00\xc8", 14), "maximum value"},
        {"P6\n99999 99999\n255\n", "too large"},
    };
    for (const auto& [file, needle] : cases) {
        const DecodeResult r =
            shapewell_tool::decodePnm(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        EXPECT_NE(r.error.find(needle), std::string::npos) << file << " -> " << r.error;
        EXPECT_EQ(r.image.pixels(), nullptr) << file;
    }
}

TEST(ShapewellDecode, FormatComesFromTheFirstBytes) {
    const Bytes png = makePng(pngSpec(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}));
    // A PNG needs all 8 signature bytes, so its first 7 count as Other. A PNM comment may follow
    // the magic number directly, as in the P1 case.
    const std::vector<std::pair<Bytes, ImageFormat>> cases = {
        {png, ImageFormat::Png},
        {text("P4\n1 1\n"), ImageFormat::Pnm},
        {text("P1#c\n"), ImageFormat::Pnm},
        {text("P7\nWIDTH 1\n"), ImageFormat::Other},  // PAM is Qt's to refuse
        {text("PNG is a format"), ImageFormat::Other},
        {Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F'}, ImageFormat::Other},
        {Bytes(png.begin(), png.begin() + 7), ImageFormat::Other},
    };
    for (const auto& [head, format] : cases)
        EXPECT_EQ(shapewell_tool::sniffFormat(head.data(), head.size()), format)
            << std::string(head.begin(), head.end());
}
