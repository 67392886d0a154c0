// Large buffers filled a band at a time, the trace's flag read between
// bands: the first touch of every page of a 100-megapixel map takes up to
// a second, more than a cancel should wait.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "session/stages.h"

namespace shapewell {

inline constexpr uint64_t kFillBand = uint64_t{1} << 22;  // entries

// v.resize(n, value); false, v unfinished, once `cancel` is set.
template <class T>
bool resize_until(std::vector<T>& v, uint64_t n, const T& value, const CancelFlag& cancel) {
    if (n <= v.size()) {
        v.resize(n);
        return true;
    }
    v.reserve(n);
    while (v.size() < n) {
        if (cancel.cancelled()) return false;
        v.resize(std::min<uint64_t>(n, v.size() + kFillBand), value);
    }
    return true;
}

// to.assign(from); false, `to` unfinished, once `cancel` is set.
template <class T>
bool copy_until(std::vector<T>& to, std::span<const T> from, const CancelFlag& cancel) {
    to.clear();
    to.reserve(from.size());
    for (uint64_t at = 0; at < from.size(); at += kFillBand) {
        if (cancel.cancelled()) return false;
        const uint64_t end = std::min<uint64_t>(from.size(), at + kFillBand);
        to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
                  from.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return true;
}

}  // namespace shapewell
