// The engine's C interface: an image of fuzzed size and pixels traced with
// fuzzed configurations in every fitting mode, reusing one session.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "plx.h"

namespace {

// Small enough that a trace stays quick under the sanitizers; thin images
// reach the extremes of one side.
constexpr uint32_t kMaxPixels = 64 * 64;

// Five bytes are read whichever kind is chosen, so changing the kind in an input does not shift
// the meaning of the bytes after it.
void size_of(fuzz::Reader& in, uint32_t& w, uint32_t& h) {
    const uint8_t kind = in.byte() % 4;
    const uint16_t a = in.value<uint16_t>(), b = in.value<uint16_t>();
    // The largest size of the first and last kinds is the same 4096 pixels, once as a line of 4096
    // x 1 and once as a square of 64 x 64.
    switch (kind) {
        case 0:  // a line of pixels, either way
            w = 1 + a % 4096;
            h = 1;
            if (b & 1) std::swap(w, h);
            break;
        case 1:
            w = 1 + a % 8;
            h = 1 + b % 8;
            break;
        default:
            w = 1 + a % 64;
            h = 1 + b % 64;
            break;
    }
    while (uint64_t{w} * h > kMaxPixels) h = (h + 1) / 2;
}

// Gives exactly w * h * 4 bytes, as the session expects them. Raw pixels use up the rest of the
// input, so this has to be the last thing read from it.
std::vector<uint8_t> pixels_of(fuzz::Reader& in, uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    const uint8_t kind = in.byte() % 4;
    if (kind == 0) {  // raw bytes, repeated
        const QByteArray raw = in.rest();
        // A short input is repeated to fill the image, and one already used up gives zeros.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = raw.isEmpty() ? 0 : uint8_t(raw[qsizetype(i % raw.size())]);
        return px;
    }
    // Flat rectangles over a background: what artwork looks like.
    uint8_t colour[4] = {in.byte(), in.byte(), in.byte(), kind == 2 ? in.byte() : uint8_t(255)};
    for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], colour, 4);
    const int rects = in.byte() % 12;
    for (int r = 0; r < rects; ++r) {
        // The start lies inside the image, but the exclusive end may lie beyond it and is clipped
        // by the loops. With w = 64, x0 = 60 and a next byte of 20, x1 is 81 and four columns are
        // painted.
        const uint32_t x0 = in.byte() % w, y0 = in.byte() % h;
        const uint32_t x1 = x0 + 1 + in.byte() % w, y1 = y0 + 1 + in.byte() % h;
        uint8_t c[4] = {in.byte(), in.byte(), in.byte(), kind == 2 ? in.byte() : uint8_t(255)};
        // Every second rectangle of this kind gets a horizontal ramp in its first channel. It
        // rises by 7 per column and wraps at 256: from 250 it goes on with 1 and 8.
        const bool ramp = kind == 3 && (r & 1);
        for (uint32_t y = y0; y < std::min(y1, h); ++y)
            for (uint32_t x = x0; x < std::min(x1, w); ++x) {
                uint8_t* p = &px[(size_t{y} * w + x) * 4];
                std::memcpy(p, c, 4);
                if (ramp) p[0] = uint8_t(c[0] + (x - x0) * 7);
            }
    }
    return px;
}

PLXConfig config_of(fuzz::Reader& in) {
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    const uint8_t how = in.byte();
    // One in eight values of this byte takes the raw path, which overwrites the defaults
    // completely, version included. Once the input runs out, the remaining bytes of the record
    // become zero.
    if (how % 8 == 0) {  // the raw record: any version, any enumeration
        for (size_t i = 0; i < sizeof c; ++i) reinterpret_cast<uint8_t*>(&c)[i] = in.byte();
        return c;
    }
    // Field by field, out-of-range values included; the version mostly right.
    const uint32_t mask = in.value<uint32_t>();
    // Each bit of the mask decides about one field. A field whose bit is clear keeps its default
    // and reads nothing from the input.
    auto pick = [&](int bit) { return (mask >> bit) & 1; };
    if (pick(0)) c.clustering = in.byte() % 4;
    if (pick(1)) c.hierarchical = in.byte() % 3;
    // An odd byte leads to a full 32-bit value, an even one to a small value from 0 to 15.
    if (pick(2)) c.filter_speckle = in.value<uint8_t>() % 2 ? in.value<uint32_t>() : in.byte() % 16;
    if (pick(3)) c.color_precision = in.value<int8_t>();
    if (pick(4)) c.layer_difference = in.value<int16_t>();
    if (pick(5)) c.corner_threshold = in.value<int16_t>();
    // Doubles are put together from raw bytes, so NaN, infinities and negative values occur.
    if (pick(6)) c.length_threshold = in.value<double>();
    if (pick(7)) c.max_iterations = in.byte() % 32;
    if (pick(8)) c.splice_threshold = in.value<int16_t>();
    if (pick(9)) c.simplify = in.value<double>();
    if (pick(10)) c.path_precision = in.value<int8_t>();
    if (pick(11)) c.max_colors = in.value<uint16_t>() % 300;
    if (pick(12)) c.optimize = in.byte();
    if (pick(13)) c.binary_threshold = in.byte();
    if (pick(14)) c.binary_adaptive = in.byte();
    if (pick(15)) c.adaptive_window = in.value<uint16_t>();
    if (pick(16)) c.adaptive_t = in.value<double>();
    if (pick(17)) c.watershed_detail = in.value<uint16_t>();
    if (pick(18)) c.fit_gradients = in.byte();
    if (pick(19)) c.gradient_stops = in.byte();
    if (pick(20)) c.merge_regions = in.byte();
    if (pick(21)) c.clean_bands = in.byte();
    if (pick(22)) c.group_by_fill = in.byte();
    if (pick(23)) c.shape_primitives = in.byte();
    if (pick(24)) c.output_style = in.byte();
    if (pick(25)) c.upscale = in.value<double>();
    if (pick(26)) c.denoise = in.byte();
    if (pick(27)) c.prescaled = in.byte();
    if (pick(28)) c.version = in.value<uint32_t>();
    // The value 3 lies outside the three modes that the entry point goes through itself.
    if (pick(29)) c.mode = in.byte() % 4;
    return c;
}

// Searching backwards from position 0 can only match at the start, so these are prefix tests.
bool config_refused(const std::string& error) {
    return error.rfind("unsupported PLXConfig version ", 0) == 0 || error.rfind("unknown ", 0) == 0;
}

// One trace, checked: a well-formed SVG whose root has a size, or an
// error that is not a fault.
void trace(PLXSession* session, const PLXConfig& config, PLXCancelToken* token, uint32_t w, uint32_t h) {
    char* error = nullptr;
    char* svg = plx_trace(session, &config, token, nullptr, nullptr, &error);
    if (svg) {
        fuzz::require(error == nullptr, "an SVG came with an error text");
        const fuzz::Root root = fuzz::rootOf(QByteArrayView(svg, qsizetype(std::strlen(svg))));
        fuzz::require(root.wellFormed, "the SVG is not well-formed XML");
        fuzz::require(root.name == QLatin1String("svg"), "the root is not svg");
        fuzz::require(root.attributes.hasAttribute(QLatin1String("width")) &&
                          root.attributes.hasAttribute(QLatin1String("height")),
                      "the root has no size");
        PLXStats stats;
        // The record is not initialised, so the return value has to be checked before the size is
        // read.
        fuzz::require(plx_session_stats(session, &stats) == 0, "no statistics after a trace");
        fuzz::require(stats.width >= 1 && stats.height >= 1, "statistics without a size");
        (void)w;
        (void)h;
        plx_string_free(svg);
        return;
    }
    fuzz::require(error != nullptr, "neither an SVG nor an error");
    // The text is copied because it is still compared after the engine's string has been freed.
    const std::string text = error;
    plx_string_free(error);
    // The one fault the engine documents for a configuration: spline
    // smoothing asked to run no iterations.
    if (config.max_iterations == 0 && text == "engine panicked: assertion failed: max_iterations > 0") return;
    // The exception for zero iterations has to come before this test, which would otherwise abort
    // on it as on any other panic.
    if (text.rfind("engine panicked", 0) == 0) {
        std::fprintf(stderr, "%s\n", text.c_str());
        fuzz::fail("the trace faulted");
    }
    // The caller passes a token only after cancelling it. The configuration may still be refused
    // first, so that answer is accepted as well.
    if (token) fuzz::require(text == "cancelled" || config_refused(text), "a cancelled trace went on");
}

}  // namespace

// The order of reading is fixed: size, flags, two configurations, then the pixels, which may take
// all that is left. Changing it would give existing inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    uint32_t w = 0, h = 0;
    size_of(in, w, h);
    const uint8_t flags = in.byte();
    PLXConfig first = config_of(in);
    PLXConfig second = config_of(in);
    const std::vector<uint8_t> px = pixels_of(in, w, h);

    PLXSession* session = plx_session_new(px.data(), w, h, flags & 1);
    fuzz::require(session != nullptr, "no session for a valid image");
    // Every fitting mode on one session, then a second configuration.
    for (uint8_t mode = 0; mode < 3; ++mode) {
        // The mode is set on a copy, since the cancelled run below uses the first configuration
        // with its own mode.
        PLXConfig config = first;
        config.mode = mode;
        trace(session, config, nullptr, w, h);
    }
    // This trace follows three others on the same session, so state left over from another
    // configuration would show here.
    trace(session, second, nullptr, w, h);
    if (flags & 2) {
        PLXCancelToken* token = plx_cancel_token_new();
        // Cancelling before the trace starts keeps the outcome independent of timing, so an input
        // behaves the same on each run.
        plx_cancel_token_cancel(token);
        trace(session, first, token, w, h);
        plx_cancel_token_free(token);
    }
    plx_session_free(session);
    return 0;
}
