#include "trace/input/BackgroundRemoval.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Below this alpha a pixel counts as transparent.
constexpr uchar kOpaqueAlpha = 128;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// The pixels of one image as the passes see them.
struct Pixels {
    uchar* bytes = nullptr;
    size_t width = 0;
    size_t height = 0;
    bool premultiplied = false;

    uchar* at(size_t x, size_t y) const { return bytes + (y * width + x) * 4; }
    bool opaque(size_t x, size_t y) const { return at(x, y)[3] >= kOpaqueAlpha; }
    bool isBorder(size_t x, size_t y) const { return x == 0 || y == 0 || x + 1 == width || y + 1 == height; }
    // Every pixel when either side is below 3, else the frame.
    size_t borderCount() const {
        return (width >= 3 && height >= 3) ? 2 * width + 2 * height - 4 : width * height;
    }
    void clear(uchar* pixel) const {
        pixel[3] = 0;
        if (premultiplied) pixel[0] = pixel[1] = pixel[2] = 0;
    }

    // Border pixels in seeding order: first row left to right, last row, then
    // the first and last pixel of each row between. Each pixel comes once, also
    // in images narrower than 3 (where every pixel is a border pixel).
    template <typename Visit>
    void forEachBorderPixel(Visit&& visit) const {
        for (size_t x = 0; x < width; ++x) visit(x, size_t(0));
        if (height > 1)
            for (size_t x = 0; x < width; ++x) visit(x, height - 1);
        for (size_t y = 1; y + 1 < height; ++y) {
            visit(size_t(0), y);
            if (width > 1) visit(width - 1, y);
        }
    }

    template <typename Visit>
    void forEachOutlinePixel(Visit&& visit) const {
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                if (!opaque(x, y)) continue;
                const bool outline = isBorder(x, y) || !opaque(x - 1, y) || !opaque(x + 1, y) ||
                                     !opaque(x, y - 1) || !opaque(x, y + 1);
                if (outline) visit(x, y);
            }
    }
};

int colourKey(const uchar* p) {
    return (p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4);
}

bool matches(const uchar* p, const Rgb& reference, int tolerance) {
    return std::abs(p[0] - reference.r) <= tolerance && std::abs(p[1] - reference.g) <= tolerance &&
           std::abs(p[2] - reference.b) <= tolerance;
}

// Gathers the opaque pixels of a set by 12-bit colour key; the dominant colour
// is the mean of the most frequent key's pixels (lowest key on ties).
class DominantColour {
public:
    void add(const uchar* p) {
        if (p[3] < kOpaqueAlpha) return;
        const int key = colourKey(p);
        ++m_counts[size_t(key)];
        auto& sum = m_sums[size_t(key)];
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
    }

    std::optional<Rgb> colour() const {
        size_t best = 0;
        for (size_t key = 1; key < m_counts.size(); ++key)
            if (m_counts[key] > m_counts[best]) best = key;
        const uint64_t count = m_counts[best];
        if (count == 0) return std::nullopt;
        const auto& sum = m_sums[best];
        return Rgb{int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)};
    }

private:
    std::array<uint32_t, 4096> m_counts{};
    // Sums kept per key so that the mean needs no second pass.
    std::array<std::array<uint64_t, 3>, 4096> m_sums{};
};

// Clears every pixel reachable from the border through pixels that are
// transparent or match the reference (4-connected). Returns how many it
// cleared, counting pixels that were transparent already.
uint64_t fillFromBorder(const Pixels& pixels, const Rgb& reference, int tolerance) {
    std::array<std::array<bool, 256>, 3> accepts{};
    const int channels[3] = {reference.r, reference.g, reference.b};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) accepts[size_t(c)][size_t(v)] = std::abs(v - channels[c]) <= tolerance;

    // A candidate grid with a frame that is never a candidate, so the fill
    // needs no bounds tests.
    const size_t gridWidth = pixels.width + 2;
    std::vector<uchar> candidate(gridWidth * (pixels.height + 2), 0);
    for (size_t y = 0; y < pixels.height; ++y)
        for (size_t x = 0; x < pixels.width; ++x) {
            const uchar* p = pixels.at(x, y);
            candidate[(y + 1) * gridWidth + x + 1] =
                p[3] < kOpaqueAlpha || (accepts[0][p[0]] && accepts[1][p[1]] && accepts[2][p[2]]);
        }

    std::vector<uint32_t> stack;
    pixels.forEachBorderPixel([&](size_t x, size_t y) {
        const size_t cell = (y + 1) * gridWidth + x + 1;
        if (!candidate[cell]) return;
        candidate[cell] = 0;
        stack.push_back(uint32_t(cell));
    });

    uint64_t filled = 0;
    while (!stack.empty()) {
        const size_t cell = stack.back();
        stack.pop_back();
        const size_t x = cell % gridWidth - 1;
        const size_t y = cell / gridWidth - 1;
        pixels.clear(pixels.at(x, y));
        ++filled;
        for (const size_t next : {cell - 1, cell + 1, cell - gridWidth, cell + gridWidth}) {
            if (!candidate[next]) continue;
            candidate[next] = 0;
            stack.push_back(uint32_t(next));
        }
    }
    return filled;
}

}  // namespace

TraceInput BackgroundRemoval::remove(const TraceInput& input, int tolerance, bool removeEnclosed) {
    input.requireMatchingPixels();
    if (input.width() < 1 || input.height() < 1) return input;
    // Grid positions are 32-bit; an image beyond them is left alone.
    const uint64_t gridCells = (uint64_t(input.width()) + 2) * (uint64_t(input.height()) + 2);
    if (gridCells >= (uint64_t(1) << 31)) return input;

    const int t = std::clamp(tolerance, 0, 255);
    // Read the original through the same helpers; nothing writes through it.
    const Pixels original{reinterpret_cast<uchar*>(const_cast<char*>(input.rgba().constData())),
                          size_t(input.width()), size_t(input.height()), input.premultiplied()};
    const size_t borderCount = original.borderCount();

    // The backdrop is the dominant colour of the border; too few border pixels
    // of it (under 2 %) and there is no backdrop to remove.
    std::optional<Rgb> reference;
    {
        const auto dominant = std::make_unique<DominantColour>();
        original.forEachBorderPixel([&](size_t x, size_t y) { dominant->add(original.at(x, y)); });
        reference = dominant->colour();
    }
    if (!reference) return input;

    uint64_t matching = 0;
    original.forEachBorderPixel([&](size_t x, size_t y) {
        const uchar* p = original.at(x, y);
        if (p[3] >= kOpaqueAlpha && matches(p, *reference, t)) ++matching;
    });
    if (matching * 50 < borderCount) return input;

    QByteArray copy(input.rgba());
    const Pixels pixels{reinterpret_cast<uchar*>(copy.data()), original.width, original.height,
                        original.premultiplied};
    uint64_t removed = fillFromBorder(pixels, *reference, t);

    // A thin frame came off first: what lies inside it may be the real
    // backdrop. Try once more with the colour now along the outline.
    const uint64_t pixelCount = uint64_t(pixels.width) * pixels.height;
    const uint64_t secondFillLimit = std::min<uint64_t>(pixelCount / 4, uint64_t(8) * borderCount);
    if (removed >= 1 && removed <= secondFillLimit) {
        auto dominant = std::make_unique<DominantColour>();
        uint64_t outlineCount = 0;
        pixels.forEachOutlinePixel([&](size_t x, size_t y) {
            ++outlineCount;
            dominant->add(pixels.at(x, y));
        });
        const std::optional<Rgb> outlineColour = outlineCount > 0 ? dominant->colour() : std::nullopt;
        if (outlineColour) {
            uint64_t outlineMatching = 0;
            pixels.forEachOutlinePixel([&](size_t x, size_t y) {
                if (matches(pixels.at(x, y), *outlineColour, t)) ++outlineMatching;
            });
            if (outlineMatching * 2 >= outlineCount) {
                removed += fillFromBorder(pixels, *outlineColour, t);
                reference = outlineColour;
            }
        }
    }

    if (removeEnclosed) {
        for (size_t y = 0; y < pixels.height; ++y)
            for (size_t x = 0; x < pixels.width; ++x) {
                uchar* p = pixels.at(x, y);
                if (p[3] < kOpaqueAlpha || !matches(p, *reference, t)) continue;
                pixels.clear(p);
                ++removed;
            }
    }

    if (removed == 0) return input;
    return TraceInput(std::move(copy), input.width(), input.height(), input.premultiplied());
}
