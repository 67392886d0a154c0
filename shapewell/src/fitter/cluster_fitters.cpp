#include "fitter/cluster_fitters.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "chromafold/clusters.h"
#include "chromafold/holes.h"
#include "chromafold/path/simplify.h"
#include "chromafold/path/smooth.h"
#include "chromafold/path/spline.h"

namespace shapewell::fitter {
namespace {

namespace cf = chromafold;

int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct Offset {
    int32_t x = 0, y = 0;
};

void append_polylines(const cf::BinaryImage& piece, Offset offset, bool simplify,
                      std::vector<FittedPath>& out) {
    for (const cf::path::PixelPath& outline : cf::clusters::cluster_outlines(piece, simplify)) {
        std::vector<Point> points;
        points.reserve(outline.size());
        for (const cf::path::LatticePoint& q : outline)
            points.push_back({static_cast<double>(wrapping_add(q.x, offset.x)),
                              static_cast<double>(wrapping_add(q.y, offset.y))});
        out.push_back(FittedPath::polyline(std::move(points)));
    }
}

// One closed outline to walk: the piece with its holes filled (offset 0),
// or one hole over its own bounding box.
struct Ring {
    cf::BinaryImage image;
    Offset offset;
};

// Holes are 4-connected groups of clear pixels that touch no edge of the
// piece's bounding image; they are filled in the outer ring.
std::vector<Ring> rings_of(cf::BinaryImage&& piece) {
    cf::clusters::FilledShape shape = cf::clusters::fill_piece_holes(std::move(piece));
    std::vector<Ring> rings;
    rings.push_back({std::move(shape.filled), {}});
    for (cf::clusters::ClusterImage& hole : shape.holes)
        rings.push_back({std::move(hole.image), {hole.rect.left, hole.rect.top}});
    return rings;
}

// One ring's outline walked, smoothed and fitted, kept in the mask's own
// coordinates with the offsets that place it. The buffers between the steps
// are kept per thread: a trace fits tens of thousands of small rings.
void add_ring(const cf::BinaryImage& image, bool outer, Offset ring, Offset piece, const SplineSettings& s,
              LocalOutlines& out) {
    thread_local cf::path::PixelPath path;
    thread_local cf::path::PointPath smooth;
    thread_local cf::path::SplinePoints spline;
    cf::path::simplify::outline_to_path(image, outer, true, path);
    cf::path::smooth::smooth_path(path, s.corner_threshold, s.length_threshold, s.max_iterations, smooth);
    cf::path::spline::path_to_spline(smooth, s.splice_threshold, spline);
    const size_t k = spline.curve_count();
    if (k == 0) return;
    const size_t begin = out.points.size();
    out.points.insert(out.points.end(), spline.points.begin(),
                      spline.points.begin() + static_cast<std::ptrdiff_t>(3 * k + 1));
    out.rings.push_back({piece.x, piece.y, ring.x, ring.y, begin, k});
}

// Appends every ring of a mask, pieces in clustering order and each piece's
// outer ring before its holes.
void local_outlines(const cf::BinaryImage& mask, const SplineSettings& s, LocalOutlines& out) {
    uint64_t count = 0;
    if (cf::clusters::is_own_cluster_image(mask, count)) {
        // The mask is its one piece and has no hole: its outline is walked
        // where it is, without a copy.
        add_ring(mask, true, {}, {}, s, out);
        return;
    }
    if (cf::clusters::is_whole_piece(mask, count)) {
        // The mask is its one piece: walked where it is when it has no
        // hole, else filled in a copy.
        if (!cf::clusters::piece_has_holes(mask)) {
            add_ring(mask, true, {}, {}, s, out);
            return;
        }
        const std::vector<Ring> rings = rings_of(cf::BinaryImage(mask));
        for (size_t r = 0; r < rings.size(); ++r)
            add_ring(rings[r].image, r == 0, rings[r].offset, {}, s, out);
        return;
    }
    for (cf::clusters::ClusterImage& piece : cf::clusters::binary_image_to_cluster_images(mask, 1)) {
        const Offset at{piece.rect.left, piece.rect.top};
        const std::vector<Ring> rings = rings_of(std::move(piece.image));
        for (size_t r = 0; r < rings.size(); ++r)
            add_ring(rings[r].image, r == 0, rings[r].offset, at, s, out);
    }
}

// The rings placed at the region's origin, one path each.
void place_outlines(std::span<const LocalOutlines::Ring> rings, const std::vector<cf::path::Point>& points,
                    int32_t origin_x, int32_t origin_y, std::vector<FittedPath>& out) {
    for (const LocalOutlines::Ring& r : rings) {
        // Ring and piece offsets are added separately, as f64.
        const double dx = static_cast<double>(r.ring_x), dy = static_cast<double>(r.ring_y);
        const double ox = static_cast<double>(wrapping_add(r.piece_x, origin_x));
        const double oy = static_cast<double>(wrapping_add(r.piece_y, origin_y));
        const auto place = [&](cf::path::Point p) { return Point{(p.x + dx) + ox, (p.y + dy) + oy}; };
        const cf::path::Point* q = points.data() + r.begin;
        std::vector<CubicCurve> curves;
        curves.reserve(r.curves);
        for (size_t i = 0; i < r.curves; ++i, q += 3)
            curves.push_back({place(q[0]), place(q[1]), place(q[2]), place(q[3])});
        out.push_back(FittedPath::from_curves(std::move(curves)));
    }
}

uint64_t mask_hash(const cf::BinaryImage& mask) {
    uint64_t h = mask.width() * 0x9E3779B97F4A7C15ull ^ mask.height();
    for (const uint32_t w : mask.words()) h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

}  // namespace

void LocalOutlines::clear() {
    rings.clear();
    points.clear();
}

// Masks seen by one spline fitter with their outlines: a sheet of repeated
// drawings gives the same mask at many places, and a mask's outlines in its
// own coordinates depend on nothing else. Masks are told apart by their
// size and words, not by the hash alone. Everything kept lives in a few
// growing arrays, so that it does not scatter the document's own
// allocations.
class OutlineCache {
public:
    // Rings of the mask's outlines, their points in `points`; valid until
    // the next call.
    std::span<const LocalOutlines::Ring> rings_of(const cf::BinaryImage& mask, const SplineSettings& s,
                                                  const std::vector<cf::path::Point>*& points) {
        const uint64_t h = mask_hash(mask);
        size_t i = slots_.empty() ? 0 : h & (slots_.size() - 1);
        for (; !slots_.empty() && slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
            const Entry& e = entries_[slots_[i] - 1];
            if (e.hash == h && holds(e, mask)) {
                points = &kept_.points;
                return {kept_.rings.data() + e.ring_begin, e.ring_count};
            }
        }
        if (bytes() > kBudget || entries_.size() >= kMaxEntries) {
            scratch_.clear();
            local_outlines(mask, s, scratch_);
            points = &scratch_.points;
            return scratch_.rings;
        }
        const size_t ring_begin = kept_.rings.size();
        local_outlines(mask, s, kept_);
        entries_.push_back(
            {h, mask.width(), mask.height(), words_.size(), ring_begin, kept_.rings.size() - ring_begin});
        words_.insert(words_.end(), mask.words().begin(), mask.words().end());
        if (2 * entries_.size() > slots_.size())
            rehash();
        else
            slots_[i] = static_cast<uint32_t>(entries_.size());
        points = &kept_.points;
        return {kept_.rings.data() + ring_begin, kept_.rings.size() - ring_begin};
    }

private:
    struct Entry {
        uint64_t hash, width, height;
        size_t word_begin, ring_begin, ring_count;
    };
    // Bytes kept before new masks are fitted without being kept.
    static constexpr uint64_t kBudget = uint64_t{64} << 20;
    static constexpr size_t kMaxEntries = size_t{1} << 30;

    uint64_t bytes() const {
        return words_.size() * sizeof(uint32_t) + kept_.points.size() * sizeof(cf::path::Point) +
               kept_.rings.size() * sizeof(LocalOutlines::Ring) + entries_.size() * sizeof(Entry);
    }

    bool holds(const Entry& e, const cf::BinaryImage& mask) const {
        if (e.width != mask.width() || e.height != mask.height()) return false;
        const std::vector<uint32_t>& w = mask.words();
        return std::equal(w.begin(), w.end(), words_.begin() + static_cast<std::ptrdiff_t>(e.word_begin));
    }

    // Open addressing with linear probing, kept at most half full.
    void rehash() {
        std::vector<uint32_t> slots(std::bit_ceil(std::max<size_t>(1024, 4 * entries_.size())), 0);
        for (size_t k = 0; k < entries_.size(); ++k) {
            size_t i = entries_[k].hash & (slots.size() - 1);
            while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
            slots[i] = static_cast<uint32_t>(k + 1);
        }
        slots_ = std::move(slots);
    }

    std::vector<uint32_t> slots_;  // entry index + 1, 0 for none; a power of two long
    std::vector<Entry> entries_;
    std::vector<uint32_t> words_;  // every kept mask's words, one after another
    LocalOutlines kept_;           // every kept mask's rings; their begins index kept_.points
    LocalOutlines scratch_;
};

ClusterSplineFitter::ClusterSplineFitter(const SplineSettings& settings)
    : settings_(settings), cache_(std::make_unique<OutlineCache>()) {}

ClusterSplineFitter::~ClusterSplineFitter() = default;

std::vector<FittedPath> ClusterSplineFitter::fit(const Region& region) {
    std::vector<FittedPath> out;
    const std::vector<cf::path::Point>* points = nullptr;
    const std::span<const LocalOutlines::Ring> rings = cache_->rings_of(region.mask, settings_, points);
    place_outlines(rings, *points, region.origin_x, region.origin_y, out);
    return out;
}

std::vector<FittedPath> cluster_to_path(const Region& region, OutlineMode mode,
                                        const SplineSettings& spline) {
    std::vector<FittedPath> out;
    if (mode == OutlineMode::Spline) {
        thread_local LocalOutlines local;
        local.clear();
        local_outlines(region.mask, spline, local);
        place_outlines(local.rings, local.points, region.origin_x, region.origin_y, out);
        return out;
    }
    for (cf::clusters::ClusterImage& piece : cf::clusters::binary_image_to_cluster_images(region.mask, 1)) {
        const Offset offset{wrapping_add(piece.rect.left, region.origin_x),
                            wrapping_add(piece.rect.top, region.origin_y)};
        append_polylines(piece.image, offset, mode == OutlineMode::Simplify, out);
    }
    return out;
}

}  // namespace shapewell::fitter
