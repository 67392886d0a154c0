/*
 * Builds small test images in memory and hands them over as TraceInput. All painting goes through
 * set() into one packed byte buffer, four bytes per pixel and row after row with no padding; at()
 * reads an input back by the same layout.
 */
#pragma once

#include <QByteArray>
#include <array>
#include <functional>

#include "trace/records/TraceInput.h"

namespace plumet::test {

// A small RGBA image built in code, one pixel or one painter rule at a time.
class PixelCanvas final {
public:
    using Rgba = std::array<uchar, 4>;

    PixelCanvas(int width, int height, Rgba fill = {0, 0, 0, 0})
        : m_width(width), m_height(height), m_bytes(qsizetype(width) * height * 4, '\0') {
        paint([&](int, int) { return fill; });
    }

    void set(int x, int y, Rgba colour) {
        uchar* p = pixel(x, y);
        for (int c = 0; c < 4; ++c) p[c] = colour[size_t(c)];
    }
    // Repaints every pixel with rule(x, y).
    void paint(const std::function<Rgba(int, int)>& rule) {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) set(x, y, rule(x, y));
    }
    // x1 and y1 are exclusive: (0, 0, 2, 1) paints two pixels. Nothing is clipped, so the
    // rectangle must lie inside the canvas.
    void fillRect(int x0, int y0, int x1, int y1, Rgba colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, colour);
    }

    TraceInput input(bool premultiplied = false) const {
        return TraceInput(m_bytes, m_width, m_height, premultiplied);
    }

    static Rgba at(const TraceInput& input, int x, int y) {
        const auto* p =
            reinterpret_cast<const uchar*>(input.rgba().constData()) + (qsizetype(y) * input.width() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static uchar alphaAt(const TraceInput& input, int x, int y) { return at(input, x, y)[3]; }

private:
    // At width 5, pixel (2, 1) starts at byte (1 * 5 + 2) * 4 = 28. data() detaches the buffer
    // from any QByteArray still sharing it.
    uchar* pixel(int x, int y) {
        return reinterpret_cast<uchar*>(m_bytes.data()) + (qsizetype(y) * m_width + x) * 4;
    }

    int m_width;
    int m_height;
    QByteArray m_bytes;
};

}  // namespace plumet::test
