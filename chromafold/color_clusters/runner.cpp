#include "chromafold/color_clusters/runner.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "chromafold/color.h"

namespace chromafold::color_clusters {

namespace {

// Neighbour sets are mostly a few clusters: insertion sort skips
// std::sort's setup there.
void sort_few(std::vector<uint32_t>& v) {
    if (v.size() > 16) {
        std::sort(v.begin(), v.end());
        return;
    }
    for (size_t i = 1; i < v.size(); ++i) {
        const uint32_t x = v[i];
        size_t j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace

namespace builder {

Runner start(Builder b) {
    if (!b.image) throw std::logic_error(kNoImageMessage);
    if (b.is_same_color_a >= 8 || b.is_same_color_a < 0) throw std::logic_error(kShiftMessage);
    if (b.batch_size == 0) throw std::logic_error("colour clustering needs a batch size above 0");
    image::format::Rgba8Image& im = *b.image;
    const uint64_t w = im.width, h = im.height;
    const unsigned __int128 count = static_cast<unsigned __int128>(w) * h;
    if (count >= (static_cast<unsigned __int128>(1) << 32))
        throw std::runtime_error("image of " + std::to_string(w) + "x" + std::to_string(h) +
                                 " is too large to cluster");
    const bool in_place = b.view.data() != nullptr;
    const uint64_t bytes = in_place ? b.view.size() : im.pixels.size();
    if (bytes / 4 < static_cast<uint64_t>(count))
        throw std::logic_error("pixel buffer smaller than the image");

    Runner r;
    r.shift_ = b.is_same_color_a;
    r.tolerance_ = b.same_color_tolerance;
    r.min_area_ = b.min_area;
    r.max_area_ = b.max_area;
    r.layer_difference_ = b.layer_difference;
    r.hole_neighbour_limit_ = b.hole_neighbour_limit;
    r.batch_size_ = b.batch_size;
    r.key_ = color::pack(b.key_color);
    r.diagonal_ = b.diagonal;
    r.pixel_count_ = static_cast<uint64_t>(count);
    r.key_alpha_below_ = r.key_ != 0 ? b.key_alpha_below : 0;
    r.image_ = std::move(im);
    r.pixels_ = in_place ? b.view.data() : r.image_.pixels.data();
    r.store_.width = w;
    r.store_.height = h;
    r.store_.div = WidthDivider(w);
    r.store_.cluster_indices.assign(r.pixel_count_, 0);
    r.store_.next = std::make_unique_for_overwrite<uint32_t[]>(r.pixel_count_);
    r.store_.add_slot();  // slot 0: no cluster
    return r;
}

void merge_clusters(Runner& runner, uint32_t from, uint32_t to) {
    runner.merge_clusters(from, to);
}

}  // namespace builder

void Runner::tick() {
    if (stopping()) return;
    if (stage_ == 1)
        pixel_step();
    else if (stage_ == 2)
        group_step();
}

uint32_t Runner::progress() const {
    if (stage_ == 1)
        return pixel_count_ == 0
                   ? 0
                   : static_cast<uint32_t>(std::min<uint64_t>(iteration_, pixel_count_) * 50 / pixel_count_);
    // With no area group at all (every pixel keyed) nothing is left to do.
    if (stage_ == 2)
        return groups_.empty() ? 100 : 50 + static_cast<uint32_t>(iteration_ * 50 / groups_.size());
    return 100;
}

// The pixel stage tuned; plain::pixel_stage (pixel_rule.h) is its rule
// written plainly, which every slot this leaves must match.
void Runner::pixel_step() {
    const uint8_t* px = pixels_;
    const uint64_t w = store_.width;
    const uint32_t alpha_key = key_alpha_below_;
    auto pixel = [px, alpha_key, this](uint64_t i) {
        const uint32_t v = image::format::pixel_at(px, i);
        return (v >> 24) < alpha_key ? key_ : v;
    };
    const uint64_t end = std::min(pixel_count_, iteration_ + batch_size_);
    // color::same_color on every channel at once: each shifted channel sits
    // in a 16-bit lane (the whole word shifts at once, the mask drops what
    // each lane got from the one above), and a lane of a + bias - b keeps
    // its top bit exactly when a - b >= -tolerance, no lane borrowing from
    // the next. A tolerance of 255 already takes in every pair.
    const int shift = shift_;
    const uint64_t lane_mask = (uint64_t{0xFF} >> shift) * 0x0000'0001'0001'0001u;
    auto spread = [shift, lane_mask](uint32_t v) {
        const uint64_t lanes =
            uint64_t{v & 0xFFu} | uint64_t{v & 0xFF00u} << 8 | uint64_t{v & 0xFF0000u} << 16;
        return (lanes >> shift) & lane_mask;
    };
    constexpr uint64_t kTops = 0x0000'8000'8000'8000u;
    const uint64_t bias = kTops + std::min<uint64_t>(tolerance_, 255) * 0x0000'0001'0001'0001u;
    auto same = [bias](uint64_t a, uint64_t b) { return ((a + bias - b) & (b + bias - a) & kTops) == kTops; };
    std::vector<uint32_t>& ci = store_.cluster_indices;

    uint64_t x = iteration_ < end ? store_.div.remainder(static_cast<uint32_t>(iteration_)) : 0;
    uint64_t y = iteration_ < end ? store_.div.quotient(static_cast<uint32_t>(iteration_)) : 0;
    // The left and upper-left pixels' colours (spread) and the left
    // pixel's cluster index are those of the pixel before and of its upper
    // neighbour, carried along the row; a batch that starts inside a row
    // reads them. row_[x] holds the colour last seen in column x: the upper
    // neighbour's. The upper-left index is read, not carried: a merge that
    // empties slot 0 leaves key pixels at index 0.
    uint64_t l = 0, ul = 0;
    uint32_t cl_next = 0;
    if (iteration_ < end && x > 0) {
        l = spread(pixel(iteration_ - 1));
        cl_next = ci[iteration_ - 1];
        if (y > 0) ul = spread(pixel(iteration_ - w - 1));
    }
    if (row_.size() != w) row_.assign(w, 0);
    const uint64_t key_spread = spread(key_);
    for (uint64_t i = iteration_; i < end; ++i, ++x) {
        if (x == w) {
            x = 0;
            ++y;
        }
        // Key pixels below pixels of index 0 (key pixels, or ones that
        // joined slot 0), at the row's start or after a pixel of index 0,
        // neither merge nor join: such a stretch only leaves its colour in
        // row_. Most of a sheet's background is one.
        if (key_ != 0 && (x == 0 || cl_next == 0)) {
            const uint64_t stop = std::min(end, i + (w - x));
            uint64_t j = i;
            while (j < stop && pixel(j) == key_ && (y == 0 || ci[j - w] == 0)) ++j;
            if (j > i) {
                const uint64_t n = j - i;
                ul = y > 0 ? row_[x + n - 1] : 0;
                std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(x), n, key_spread);
                l = key_spread;
                cl_next = 0;
                i = j - 1;
                x += n - 1;
                continue;
            }
        }
        const uint32_t c_raw = pixel(i);
        const uint64_t c = spread(c_raw);
        const bool has_u = y >= 1, has_l = x >= 1, has_ul = has_u && has_l;
        const uint64_t u = has_u ? row_[x] : 0;
        row_[x] = c;
        uint32_t cu = has_u ? ci[i - w] : 0;
        uint32_t cl = has_l ? cl_next : 0;
        const uint32_t cul = has_ul ? ci[i - w - 1] : 0;

        if (has_u && has_l && cu != cl && same(l, u) && (diagonal_ || (same(c, l) && same(c, u)))) {
            if (store_.area(cl) <= store_.area(cu)) {
                store_.merge(cl, cu);
                if (cl + 1 == next_index_ && store_.size() == next_index_) --next_index_;
                cl = cu;
            } else {
                store_.merge(cu, cl);
                cu = cl;
            }
        }
        uint32_t joined = 0;
        if (key_ == 0 || c_raw != key_) {
            const uint32_t p = static_cast<uint32_t>(i);
            bool fresh = false;
            if (has_u && same(c, u) && has_ul && same(c, ul)) {
                joined = cu;
            } else if (has_l && same(c, l) && has_ul && same(c, ul)) {
                joined = cl;
            } else if (diagonal_ && has_ul && same(c, ul)) {
                joined = cul;
                // cul was read before the merge above, which may have
                // emptied that cluster and freed its slot for the next new
                // cluster: joined again, the slot stays taken, or reusing
                // it would drop this pixel from every cluster.
                if (joined == next_index_ && next_index_ < store_.size()) ++next_index_;
            } else {
                joined = next_index_++;
                fresh = true;
            }
            // A new cluster's slot is written once, whole with its pixel
            // (two in five of the sheet's clustered pixels start one).
            if (fresh)
                store_.start_slot(joined, p, c_raw);
            else
                store_.join(joined, p, c_raw);
        }
        // What the next pixel reads as its left and upper-left neighbours.
        l = c;
        ul = u;
        cl_next = joined;
    }
    iteration_ += batch_size_;
    if (iteration_ >= pixel_count_) end_pixel_stage();
}

void Runner::end_pixel_stage() {
    store_.residue_ready = true;  // every residue starts as its sum
    // Areas are few (their distinct values sum to at most the pixel count),
    // so a map of groups stays small; members are listed by ascending index.
    small_groups_.assign(std::min<uint64_t>(pixel_count_ + 1, uint64_t{1} << 16), nullptr);
    for (uint32_t k = 0; k < store_.size(); ++k) {
        if ((k & 0xFFF) == 0 && stopping()) return;
        const uint64_t a = store_.area(k);
        if (a == 0) continue;
        Group& g = group_at(a);
        ++g.count;
        g.members.push_back(k);
    }
    seen_.assign(store_.size() / 64 + 1, 0);
    has_lifted_.assign(store_.size(), false);
    store_.start_lists();
    stage_ = 2;
    iteration_ = 0;
    next_area_ = groups_.empty() ? 0 : groups_.begin()->first;
}

std::vector<std::pair<uint64_t, uint64_t>> Runner::area_groups() const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& [area, g] : groups_) out.emplace_back(area, g.count);
    return out;
}

void Runner::group_step() {
    if (iteration_ >= groups_.size()) {
        stage_ = 3;
        iteration_ = 0;
        return;
    }
    const uint64_t todo = std::max<uint64_t>(iteration_ / 16, 1);
    for (uint64_t n = 0; n < todo && iteration_ < groups_.size(); ++n) {
        if (stopping()) return;
        // Groups are only ever inserted after the current one, so the group
        // at index `iteration_` is the first at or above next_area_.
        auto it = groups_.lower_bound(next_area_);
        if (it->second.count != 0) process_group(it->first, it->second);
        ++iteration_;
        it = groups_.upper_bound(next_area_);
        next_area_ = it == groups_.end() ? 0 : it->first;
    }
    if (iteration_ >= groups_.size()) {
        stage_ = 3;
        iteration_ = 0;
    }
}

void Runner::process_group(uint64_t area, Group& group) {
    // Groups come in rising area: from the first that reaches the listed
    // area on, every visit reads a list, so all are made at once.
    if (!all_listed_ && area >= listed_area_) {
        store_.list_all(stop_);
        all_listed_ = true;
        if (stopping()) return;
    }
    // Every cluster that has this area now reached it at some point and
    // joined the group then; areas only grow, and only to more than twice
    // this one while the group runs, so nobody joins the list meanwhile.
    std::vector<uint32_t> members = std::move(group.members);
    group.members.clear();
    if (!std::is_sorted(members.begin(), members.end())) {
        if (members.size() >= store_.size() / 1024) {
            // Beyond a few: marks in a bit per cluster, read back in order a
            // word at a time, cost less than sorting.
            member_marks_.assign(store_.size() / 64 + 1, 0);
            for (uint32_t k : members) member_marks_[k >> 6] |= uint64_t{1} << (k & 63);
            members.clear();
            for (size_t w = 0; w < member_marks_.size(); ++w)
                for (uint64_t bits = member_marks_[w]; bits != 0; bits &= bits - 1)
                    members.push_back(
                        static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
        } else {
            std::sort(members.begin(), members.end());
        }
    }
    members.erase(std::unique(members.begin(), members.end()), members.end());
    // Members lie far apart, so each visit starts with reads that miss the
    // cache: a member's slot is asked for well ahead of its visit, and once
    // it has come, the rows around the member's first pixel, or, once all
    // clusters have lists, its list record (through list_of) and then its
    // first segment's record. Hints only.
    constexpr size_t kSlotAhead = 16, kRowsAhead = 8, kSegmentAhead = 4;
    const uint32_t* ci = store_.cluster_indices.data();
    const uint32_t* next = store_.next.get();
    const uint32_t* list_of = store_.list_of.data();
    const uint64_t w = store_.width, n = pixel_count_;
    const size_t count = members.size();
    // A one-pixel visit reads no link; a chain of a few pixels mostly runs
    // on into the row below, whose links and lower neighbours are asked for
    // too.
    auto rows_ahead = [&](uint32_t k) {
        const uint32_t head = store_.first_pixel(k);  // kNoPixel once emptied
        if (head < n) {
            __builtin_prefetch(ci + head);
            if (head >= w) __builtin_prefetch(ci + head - w);
            if (head + w < n) __builtin_prefetch(ci + head + w);
            if (area > 1) {
                __builtin_prefetch(next + head);
                if (head + w < n) __builtin_prefetch(next + head + w);
                if (head + 2 * w < n) __builtin_prefetch(ci + head + 2 * w);
            }
        }
    };
    // Chains of a few pixels do not always run along the rows asked for
    // above (a pixel merged into its lower neighbour's cluster follows its
    // head): once the first links have come, a member still of this area
    // has its chain followed a few visits ahead, and the rows around each
    // pixel asked for.
    constexpr size_t kChainAhead = 3;
    auto chain_ahead = [&](uint32_t k) __attribute__((always_inline)) {
        if (store_.area(k) != area) return;
        uint32_t p = store_.first_pixel(k);
        for (uint64_t left = area;;) {
            __builtin_prefetch(ci + p);
            if (p >= w) __builtin_prefetch(ci + p - w);
            if (p + w < n) __builtin_prefetch(ci + p + w);
            if (--left == 0) break;
            p = next[p];
        }
    };
    // One loop for each kind of visit, so that neither asks which it is.
    auto visit = [&]<bool kListed>(std::bool_constant<kListed>) {
        for (size_t i = 0; i < count; ++i) {
            if ((i & 0x3F) == 0 && stopping()) return;
            if (i + kSlotAhead < count) {
                __builtin_prefetch(&store_.cells[members[i + kSlotAhead]]);
                if constexpr (kListed) __builtin_prefetch(list_of + members[i + kSlotAhead]);
            }
            if (i + kRowsAhead < count) {
                if constexpr (!kListed) {
                    rows_ahead(members[i + kRowsAhead]);
                } else if (const uint32_t l = list_of[members[i + kRowsAhead]]; l != 0) {
                    __builtin_prefetch(&store_.lists[l - 1]);
                }
            }
            if constexpr (!kListed) {
                if (area > 1 && i + kChainAhead < count) chain_ahead(members[i + kChainAhead]);
            }
            if constexpr (kListed) {
                if (i + kSegmentAhead < count) {
                    const uint32_t l = list_of[members[i + kSegmentAhead]];
                    if (l != 0 && store_.lists[l - 1].first != detail::ClusterStore::kNoSegment)
                        __builtin_prefetch(&store_.segments[store_.lists[l - 1].first]);
                }
            }
            const uint32_t k = members[i];
            if (store_.area(k) == area) process_cluster(k, area);
        }
    };
    if (all_listed_)
        visit(std::true_type{});
    else
        visit(std::false_type{});
}

const std::vector<uint32_t>& Runner::candidates_of(uint32_t k) {
    std::vector<uint32_t>& out = candidates_;
    out.clear();
    const uint32_t* ci = store_.cluster_indices.data();
    const uint64_t w = store_.width, n = pixel_count_;
    // The indices of p's neighbours inside the image: above, below, left,
    // right.
    auto each_neighbour = [&](uint32_t p, auto&& f) {
        const uint32_t x = store_.div.remainder(p);
        if (p >= w) f(ci[p - w]);
        if (p + w < n) f(ci[p + w]);
        if (x > 0) f(ci[p - 1]);
        if (x + 1 < w) f(ci[p + 1]);
    };
    if (store_.area(k) == 1 && !all_listed_) {
        // Most visits: one pixel, whose four neighbours are put in order
        // by a fixed network of min/max steps, with a mark above every
        // index standing for none, instead of shifting a vector's entries.
        const uint32_t p = store_.first_pixel(k);
        members_.assign(1, p);
        constexpr uint64_t kNone = ~uint64_t{0};
        uint64_t v[4] = {kNone, kNone, kNone, kNone};
        int found = 0;
        each_neighbour(p, [&](uint32_t c) { v[found++] = c == 0 || c == k ? kNone : uint64_t{c}; });
        auto order = [&v](int a, int b) {
            const uint64_t lo = std::min(v[a], v[b]), hi = std::max(v[a], v[b]);
            v[a] = lo;
            v[b] = hi;
        };
        order(0, 1);
        order(2, 3);
        order(0, 2);
        order(1, 3);
        order(1, 2);
        for (int i = 0; i < 4 && v[i] != kNone; ++i)
            if ((i == 0 || v[i] != v[i - 1]) && store_.area(static_cast<uint32_t>(v[i])) != 0)
                out.push_back(static_cast<uint32_t>(v[i]));
        return out;
    }
    // Small clusters are visited once or twice: their chain is followed (its
    // links mostly run along rows). Larger ones get a list, kept up to date
    // by merges, whose inner pixels are skipped.
    if (!all_listed_) {
        // A few pixels with a few distinct neighbours: those found so far
        // are looked through instead of marked, sparing a scattered stamp
        // read per neighbour. Neighbours are read while the chain is
        // followed, so that their reads overlap the wait for the next link.
        auto collect = [&](uint32_t c) {
            if (c == 0 || c == k || std::find(out.begin(), out.end(), c) != out.end()) return;
            out.push_back(c);
        };
        members_.clear();
        store_.for_each_pixel(k, [&](uint32_t p) {
            members_.push_back(p);
            each_neighbour(p, collect);
        });
        std::erase_if(out, [this](uint32_t j) { return store_.area(j) == 0; });
        sort_few(out);
        return out;
    }
    store_.sync(k);
    if (store_.area(k) == 0) return out;
    const uint32_t own = k;
    uint64_t* const seen = seen_.data();
    auto look = [&](uint32_t c) {
        const uint64_t bit = uint64_t{1} << (c & 63);
        if (c == 0 || c == own || (seen[c >> 6] & bit) != 0) return;
        seen[c >> 6] |= bit;
        out.push_back(c);
    };
    // What p is, after noting its neighbours: inner (every neighbour in k),
    // dead (the others all of index 0) or neither.
    enum Kind { kInner, kDead, kEdge };
    auto search = [&](uint32_t p) {
        const uint32_t x = store_.div.remainder(p);
        const uint32_t up = p >= w ? ci[p - w] : own;
        const uint32_t down = p + w < n ? ci[p + w] : own;
        const uint32_t left = x > 0 ? ci[p - 1] : own;
        const uint32_t right = x + 1 < w ? ci[p + 1] : own;
        if (up == own && down == own && left == own && right == own) return kInner;
        look(up);
        look(down);
        look(left);
        look(right);
        auto none = [own](uint32_t c) { return c == own || c == 0; };
        return none(up) && none(down) && none(left) && none(right) ? kDead : kEdge;
    };
    // Pixels found inner join the inner front of their segment, those
    // found dead the dead stretch after it. The pixels left are mostly
    // edge pixels far apart, whose rows above and below are asked for a
    // few pixels ahead.
    constexpr uint32_t kAhead = 8;
    const bool zeros_stay = store_.area(0) == 0;
    store_.for_each_segment(k, [&](uint32_t* e, detail::ClusterStore::Segment& s) {
        for (uint32_t i = s.inner + s.dead; i < s.size; ++i) {
            if (i + kAhead < s.size) {
                const uint32_t q = e[i + kAhead];
                if (q >= w) __builtin_prefetch(ci + q - w);
                if (q + w < n) __builtin_prefetch(ci + q + w);
            }
            const uint32_t p = e[i];
            const Kind kind = search(p);
            if (kind == kEdge || (kind == kDead && !zeros_stay)) continue;
            // Into its stretch, the first pixel of each later stretch
            // moving to that stretch's end.
            const uint32_t first_edge = s.inner + s.dead;
            e[i] = e[first_edge];
            if (kind == kDead) {
                e[first_edge] = p;
                ++s.dead;
            } else {
                e[first_edge] = e[s.inner];
                e[s.inner++] = p;
            }
        }
    });
    for (uint32_t c : out) seen[c >> 6] = 0;  // the marks only ever lie in words of found clusters
    std::erase_if(out, [this](uint32_t j) { return store_.area(j) == 0; });
    sort_few(out);
    return out;
}

uint64_t Runner::perimeter_of(uint32_t k) {
    // Key pixels have index 0 too without being pixels of slot 0, so its
    // mask cannot be read from the indices.
    if (k == 0) return cluster::perimeter(store_.materialize(0), store_.width);
    // Same count as cluster::perimeter for a k without holes, over the
    // pixels candidates_of(k) just read: its mask holds the pixels whose
    // cluster index is k.
    const uint32_t* ci = store_.cluster_indices.data();
    auto in_mask = [&](uint64_t q) { return ci[q] == k; };
    Rect r;
    if (all_listed_) {
        r = store_.list_record(k).rect;
    } else {
        for (uint32_t p : members_)
            r.add_pixel(static_cast<int32_t>(store_.div.remainder(p)),
                        static_cast<int32_t>(store_.div.quotient(p)));
    }
    const uint64_t w = store_.width;
    auto on_edge = [&](uint32_t p) {
        const int64_t x = store_.div.remainder(p), y = store_.div.quotient(p);
        return x == r.left || y == r.top || x == r.right - 1 || y == r.bottom - 1;
    };
    // Off the rectangle's edge every neighbour lies inside the image.
    auto counts = [&](uint32_t p) {
        return in_mask(p) &&
               (on_edge(p) || !in_mask(p - 1) || !in_mask(p + 1) || !in_mask(p - w) || !in_mask(p + w));
    };
    uint64_t n = 0;
    if (!all_listed_) {
        for (uint32_t p : members_) n += counts(p);
        return n;
    }
    // An inner pixel has every neighbour in the mask, and lies on the
    // rectangle's edge only where that is the image's. Every other pixel
    // counts: a dead pixel has a neighbour of index 0, and the search just
    // made leaves after the inner and dead stretches only pixels with a
    // neighbour inside the image that is not k's.
    const bool inner_edge = r.left == 0 || r.top == 0 || static_cast<uint64_t>(r.right) == w ||
                            static_cast<uint64_t>(r.bottom) == store_.height;
    store_.for_each_segment(k, [&](const uint32_t* e, const detail::ClusterStore::Segment& s) {
        if (inner_edge)
            for (uint32_t i = 0; i < s.inner; ++i) n += on_edge(e[i]);
        n += s.size - s.inner;
    });
    return n;
}

// Groups are looked up on every merge: small areas through a direct table,
// the few large ones through a hash map; both point into the ordered map,
// whose nodes never move.
Runner::Group* Runner::find_group(uint64_t area) {
    if (area < small_groups_.size()) return small_groups_[area];
    auto it = large_groups_.find(area);
    return it == large_groups_.end() ? nullptr : it->second;
}

Runner::Group& Runner::group_at(uint64_t area) {
    if (Group* g = find_group(area)) return *g;
    Group* g = &groups_[area];
    if (area < small_groups_.size())
        small_groups_[area] = g;
    else
        large_groups_.emplace(area, g);
    return *g;
}

void Runner::enter_group(uint32_t k) {
    Group& g = group_at(store_.area(k));  // a new one lands after the current group
    ++g.count;
    g.members.push_back(k);
}

void Runner::process_cluster(uint32_t k, uint64_t area) {
    const std::vector<uint32_t>& cands = candidates_of(k);
    if (cands.empty()) {
        if (iteration_ + 1 == groups_.size() || keyed()) output_.push_back(k);
        return;
    }

    // With one neighbour and an area that rules out promotion, no colour
    // needs comparing.
    const bool may_promote = min_area_ < area && area < max_area_;
    uint32_t target = cands.front();
    int64_t best_d = 0;
    if (cands.size() > 1 || may_promote) {
        // The candidates' mean colours read in place.
        const cluster::Target t = cluster::pick_target_of(
            store_.mean_rgb(k), std::span<const uint32_t>(cands), [](uint32_t j) { return j; },
            [this](uint32_t j) { return store_.mean_rgb(j); });
        target = t.index;
        best_d = t.difference;
    }

    // A cluster with holes needs no count: its holes are pixels of its area
    // (layers promoted inside it, at least one pixel each) that its
    // perimeter never counts, so its area is always the larger.
    const bool promote = may_promote && best_d > layer_difference_ &&
                         (min_area_ == 0 || store_.has_holes(k) || area > perimeter_of(k));

    Group* old_group = find_group(store_.area(target));
    if (!old_group) throw std::logic_error("colour clustering lost an area group");
    --old_group->count;

    if (promote) {
        output_.push_back(k);
        const uint32_t head = store_.first_pixel(k);
        const ColorSum own_sum = store_.sum(k);
        const size_t neighbour_count = cands.size();
        store_.merge(k, target, true);  // k keeps its pixel list, its entries shared with the target
        store_.freeze(k, head);
        store_.set_sum(k, own_sum);
        store_.lifted[target].add(own_sum);  // in the target's sum, not its residue
        has_lifted_[target] = true;
        if (neighbour_count <= hole_neighbour_limit_) store_.hole_layers[target].push_back(k);
    } else {
        // Residues add up: what was lifted out of k stays lifted in the target.
        if (has_lifted_[k]) {
            if (auto it = store_.lifted.find(k); it != store_.lifted.end()) {
                store_.lifted[target].add(it->second);
                store_.lifted.erase(k);
                has_lifted_[target] = true;
            }
            has_lifted_[k] = false;
        }
        store_.merge(k, target);
    }
    enter_group(target);
}

ClusterContainer Runner::result() && {
    if (stage_ != 3) throw std::logic_error("colour clustering result taken before it finished");
    std::erase_if(output_, [this](uint32_t k) { return store_.area(k) == 0; });
    return ClusterContainer(std::move(image_), std::move(store_), std::move(output_));
}

}  // namespace chromafold::color_clusters
