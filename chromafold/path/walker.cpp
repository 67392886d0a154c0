#include "chromafold/path/walker.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace chromafold::path::walker {
namespace {

enum class Move : uint8_t { Up, Right, Down, Left, None };

constexpr Move kClockwise[4] = {Move::Up, Move::Right, Move::Down, Move::Left};
constexpr Move kCounterClockwise[4] = {Move::Left, Move::Down, Move::Right, Move::Up};

Move opposite(Move m) {
    switch (m) {
        case Move::Up:
            return Move::Down;
        case Move::Down:
            return Move::Up;
        case Move::Left:
            return Move::Right;
        case Move::Right:
            return Move::Left;
        default:
            return Move::None;
    }
}

// A lattice edge is a boundary edge when exactly one of its two pixels is
// set; ul, ur, dl, dr are the pixels up-left, up-right, down-left and
// down-right of the corner the move leaves.
bool allowed(bool ul, bool ur, bool dl, bool dr, Move m) {
    switch (m) {
        case Move::Up:
            return ul != ur;
        case Move::Right:
            return ur != dr;
        case Move::Down:
            return dl != dr;
        case Move::Left:
            return ul != dl;
        default:
            return false;
    }
}

// Index of the first set bit, or bit_count() when there is none.
uint64_t first_set_bit(const BinaryImage& im) {
    const auto& words = im.words();
    for (size_t w = 0; w < words.size(); ++w) {
        if (words[w] != 0) {
            const uint64_t n = static_cast<uint64_t>(w) * 32 + static_cast<uint64_t>(__builtin_ctz(words[w]));
            return std::min(n, im.bit_count());
        }
    }
    return im.bit_count();
}

}  // namespace

uint64_t step_limit(uint64_t width, uint64_t height) {
    constexpr uint64_t kFloor = 1'000'000;
    // Horizontal edges w x (h + 1), vertical (w + 1) x h, each walked at most
    // once per direction. Saturate instead of wrapping on absurd sizes.
    const unsigned __int128 edges = 2 * (static_cast<unsigned __int128>(width) * (height + 1) +
                                         static_cast<unsigned __int128>(width + 1) * height);
    const unsigned __int128 cap = std::numeric_limits<uint64_t>::max();
    const uint64_t e = static_cast<uint64_t>(edges > cap ? cap : edges);
    return std::max(kFloor, e);
}

PixelPath walk_boundary(const BinaryImage& image, bool clockwise) {
    PixelPath out;
    if (image.width() == 0 || image.height() == 0) return out;
    const uint64_t first = first_set_bit(image);
    if (first >= image.bit_count()) return out;
    if (image.width() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1 ||
        image.height() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1)
        throw std::runtime_error("image too large to walk");

    const int64_t sx = static_cast<int64_t>(first % image.width());
    const int64_t sy = static_cast<int64_t>(first / image.width());
    const Move* order = clockwise ? kClockwise : kCounterClockwise;
    const uint64_t limit = step_limit(image.width(), image.height());

    int64_t x = sx, y = sy;
    Move previous = Move::None;
    uint64_t steps = 0;
    // The four pixels around the corner (x, y); a step keeps the two it
    // walks along and reads the two ahead.
    bool ul = image.get(x - 1, y - 1), ur = image.get(x, y - 1);
    bool dl = image.get(x - 1, y), dr = image.get(x, y);
    for (;;) {
        Move chosen = Move::None;
        const Move back = opposite(previous);
        for (int i = 0; i < 4; ++i) {
            const Move m = order[i];
            if (m == back) continue;
            if (allowed(ul, ur, dl, dr, m)) {
                chosen = m;
                break;
            }
        }
        if (chosen == Move::None) throw std::runtime_error(kNoWayMessage);
        if (chosen != previous) {
            if (steps > limit) throw std::runtime_error(kStuckMessage);
            out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            if (steps > 0 && x == sx && y == sy) return out;
        }
        switch (chosen) {
            case Move::Up:
                --y;
                dl = ul;
                dr = ur;
                ul = image.get(x - 1, y - 1);
                ur = image.get(x, y - 1);
                break;
            case Move::Right:
                ++x;
                ul = ur;
                dl = dr;
                ur = image.get(x, y - 1);
                dr = image.get(x, y);
                break;
            case Move::Down:
                ++y;
                ul = dl;
                ur = dr;
                dl = image.get(x - 1, y);
                dr = image.get(x, y);
                break;
            case Move::Left:
                --x;
                ur = ul;
                dr = dl;
                ul = image.get(x - 1, y - 1);
                dl = image.get(x - 1, y);
                break;
            default:
                break;
        }
        ++steps;
        previous = chosen;
    }
}

}  // namespace chromafold::path::walker
