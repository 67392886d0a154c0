// Small label maps written as text: one string per row, '.' for no region,
// 'a' .. 'z' for regions 0 .. 25; and solid block regions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mosaic/label_map.h"

namespace shapewell::fixture {

inline mosaic::LabelMap label_map(const std::vector<std::string>& rows, uint32_t region_count = 0) {
    mosaic::LabelMap m;
    m.height = static_cast<uint32_t>(rows.size());
    m.width = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
    uint32_t highest = 0;
    for (const std::string& row : rows) {
        for (char c : row) {
            if (c == '.') {
                m.labels.push_back(mosaic::kNoLabel);
            } else {
                const uint32_t l = static_cast<uint32_t>(c - 'a');
                m.labels.push_back(l);
                if (l + 1 > highest) highest = l + 1;
            }
        }
    }
    const uint32_t n = region_count > highest ? region_count : highest;
    for (uint32_t i = 0; i < n; ++i)
        m.paints.push_back(
            Paint::solid({static_cast<uint8_t>(40 * i), static_cast<uint8_t>(255 - 30 * i), 7, 255}));
    return m;
}

// A w x h block of set pixels at (x, y), painted (tag, 0, 0).
inline Region block_region(int32_t x, int32_t y, uint64_t w, uint64_t h, uint8_t tag = 0) {
    Region r;
    r.origin_x = x;
    r.origin_y = y;
    r.mask = chromafold::BinaryImage(w, h);
    for (uint64_t my = 0; my < h; ++my)
        for (uint64_t mx = 0; mx < w; ++mx) r.mask.set(mx, my);
    r.paint = Paint::solid({tag, 0, 0, 255});
    return r;
}

inline std::vector<std::string> label_rows(const mosaic::LabelMap& m) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < m.height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < m.width; ++x) {
            const uint32_t l = m.at(x, y);
            row.push_back(l == mosaic::kNoLabel ? '.' : static_cast<char>('a' + l));
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace shapewell::fixture
