#include "chromafold/path/walker.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace chromafold::path::walker {
namespace {

enum class Move : uint8_t { Up, Right, Down, Left, None };

constexpr Move kClockwise[4] = {Move::Up, Move::Right, Move::Down, Move::Left};
constexpr Move kCounterClockwise[4] = {Move::Left, Move::Down, Move::Right, Move::Up};

constexpr Move opposite(Move m) {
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
constexpr bool allowed(bool ul, bool ur, bool dl, bool dr, Move m) {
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

// The move taken at a corner for each previous move and each value of
// ul ur dl dr (bits 3 to 0): the first allowed move of the order that does
// not go back. Looked up instead of trying the moves one by one.
struct Choices {
    Move move[2][5][16];
};

constexpr Choices make_choices() {
    Choices c{};
    for (int cw = 0; cw < 2; ++cw)
        for (int p = 0; p < 5; ++p)
            for (int nib = 0; nib < 16; ++nib) {
                const bool ul = nib & 8, ur = nib & 4, dl = nib & 2, dr = nib & 1;
                const Move* order = cw ? kClockwise : kCounterClockwise;
                const Move back = opposite(static_cast<Move>(p));
                Move chosen = Move::None;
                for (int i = 0; i < 4; ++i) {
                    const Move m = order[i];
                    if (m == back) continue;
                    if (allowed(ul, ur, dl, dr, m)) {
                        chosen = m;
                        break;
                    }
                }
                c.move[cw][p][nib] = chosen;
            }
    return c;
}

constexpr Choices kChoices = make_choices();

// Columns a horizontal stretch is walked a step at a time before the rows
// are scanned for its end.
constexpr int kShortStretch = 3;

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

// Pixel rows seen along a horizontal stretch of the walk. A step right or
// left goes on straight exactly as long as neither the row above nor the
// row below the walked edge changes (the turns are taken where one does),
// so such a stretch is crossed in one go, found with word scans.
class Rows {
public:
    explicit Rows(const BinaryImage& image)
        : words_(image.words().data()),
          w_(static_cast<int64_t>(image.width())),
          h_(static_cast<int64_t>(image.height())) {}

    // First column after c whose pixel in row r differs from pixel (c, r);
    // kNever when none does (pixels outside the image are clear).
    int64_t next_change(int64_t r, int64_t c) const {
        if (r < 0 || r >= h_) return kNever;
        const uint64_t begin = static_cast<uint64_t>(r * w_);
        const bool value = get(begin, c);
        const uint64_t end = begin + static_cast<uint64_t>(w_);
        const uint64_t at = next_bit(words_, begin + static_cast<uint64_t>(c + 1), end, !value);
        if (at < end) return static_cast<int64_t>(at - begin);
        return value ? w_ : kNever;
    }

    // Last column before c whose pixel in row r differs from pixel (c, r);
    // -kNever when none does.
    int64_t previous_change(int64_t r, int64_t c) const {
        if (r < 0 || r >= h_) return -kNever;
        const uint64_t begin = static_cast<uint64_t>(r * w_);
        const bool value = get(begin, c);
        uint64_t n = begin + static_cast<uint64_t>(c);  // bits [begin, n) are looked at
        while (n > begin) {
            const uint64_t last = n - 1;
            uint32_t word = value ? ~words_[last >> 5] : words_[last >> 5];
            const unsigned top = static_cast<unsigned>(last & 31);
            if (top != 31) word &= (1u << (top + 1)) - 1u;
            if (word != 0) {
                const uint64_t at = (last & ~uint64_t{31}) + static_cast<uint64_t>(31 - __builtin_clz(word));
                if (at >= begin) return static_cast<int64_t>(at - begin);
                break;
            }
            n = last & ~uint64_t{31};
        }
        return value ? -1 : -kNever;
    }

    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max() / 4;

private:
    bool get(uint64_t begin, int64_t c) const {
        if (c < 0 || c >= w_) return false;
        const uint64_t n = begin + static_cast<uint64_t>(c);
        return (words_[n >> 5] >> (n & 31)) & 1u;
    }

    const uint32_t* words_;
    int64_t w_, h_;
};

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
    walk_boundary(image, clockwise, out);
    return out;
}

void walk_boundary(const BinaryImage& image, bool clockwise, PixelPath& out) {
    out.clear();
    if (image.width() == 0 || image.height() == 0) return;
    const uint64_t first = first_set_bit(image);
    if (first >= image.bit_count()) return;
    if (image.width() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1 ||
        image.height() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1)
        throw std::runtime_error("image too large to walk");

    const int64_t sx = static_cast<int64_t>(first % image.width());
    const int64_t sy = static_cast<int64_t>(first / image.width());
    const Move(*choices)[16] = kChoices.move[clockwise ? 1 : 0];
    const uint64_t limit = step_limit(image.width(), image.height());

    int64_t x = sx, y = sy;
    Move previous = Move::None;
    uint64_t steps = 0;
    // The four pixels around the corner (x, y); a step keeps the two it
    // walks along and reads the two ahead.
    bool ul = image.get(x - 1, y - 1), ur = image.get(x, y - 1);
    bool dl = image.get(x - 1, y), dr = image.get(x, y);
    const Rows rows(image);
    for (;;) {
        const auto corner = [&] { return (ul ? 8 : 0) | (ur ? 4 : 0) | (dl ? 2 : 0) | (dr ? 1 : 0); };
        const Move chosen = choices[static_cast<int>(previous)][corner()];
        if (chosen == Move::None) throw std::runtime_error(kNoWayMessage);
        if (chosen != previous) {
            if (steps > limit) throw std::runtime_error(kStuckMessage);
            out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            if (steps > 0 && x == sx && y == sy) return;
        }
        switch (chosen) {
            case Move::Up:
                // Straight on up while the table says so, a row at a time.
                for (;;) {
                    --y;
                    dl = ul;
                    dr = ur;
                    ul = image.get(x - 1, y - 1);
                    ur = image.get(x, y - 1);
                    if (choices[static_cast<int>(Move::Up)][corner()] != Move::Up) break;
                    ++steps;
                }
                break;
            case Move::Right: {
                // A few columns a step at a time, as most stretches are
                // short; then straight on up to the first column where a
                // row changes.
                bool going = true;
                for (int k = 0; k < kShortStretch && going; ++k) {
                    ++x;
                    ul = ur;
                    dl = dr;
                    ur = image.get(x, y - 1);
                    dr = image.get(x, y);
                    going = choices[static_cast<int>(Move::Right)][corner()] == Move::Right;
                    if (going) ++steps;
                }
                if (!going) break;
                const int64_t to = std::min(rows.next_change(y - 1, x), rows.next_change(y, x));
                steps += static_cast<uint64_t>(to - x - 1);
                x = to;
                ul = ur;
                dl = dr;
                ur = image.get(x, y - 1);
                dr = image.get(x, y);
                break;
            }
            case Move::Down:
                for (;;) {
                    ++y;
                    ul = dl;
                    ur = dr;
                    dl = image.get(x - 1, y);
                    dr = image.get(x, y);
                    if (choices[static_cast<int>(Move::Down)][corner()] != Move::Down) break;
                    ++steps;
                }
                break;
            case Move::Left: {
                bool going = true;
                for (int k = 0; k < kShortStretch && going; ++k) {
                    --x;
                    ur = ul;
                    dr = dl;
                    ul = image.get(x - 1, y - 1);
                    dl = image.get(x - 1, y);
                    going = choices[static_cast<int>(Move::Left)][corner()] == Move::Left;
                    if (going) ++steps;
                }
                if (!going) break;
                // Straight on down to the first column where a row changes.
                const int64_t to =
                    std::max(rows.previous_change(y - 1, x - 1), rows.previous_change(y, x - 1)) + 1;
                steps += static_cast<uint64_t>(x - to - 1);
                x = to;
                ur = ul;
                dr = dl;
                ul = image.get(x - 1, y - 1);
                dl = image.get(x - 1, y);
                break;
            }
            default:
                break;
        }
        ++steps;
        previous = chosen;
    }
}

}  // namespace chromafold::path::walker
