#pragma once

#include <QImage>
#include <QRgba64>
#include <QSize>
#include <cstdlib>
#include <memory>

// Reduces an image to a smaller size by area averaging, fed a row at a time
// (premultiplied 16-bit RGBA), so that the image itself never needs to be
// held whole: a reduced decode holds the rows the decoder gives it, the
// sums of the output rows they reach and the output. Every source pixel
// counts by the share of its area each output pixel covers, as Qt's smooth
// downscale does.
//
// Rows come in order, or, for a reduction made with `anyOrder` (the passes of
// an interlaced file), in any order, each pixel at most once; the latter
// keeps the sums of the whole output. The output has 16 bits a channel when
// `deep` (Format_RGBA64_Premultiplied), else 8 (Format_ARGB32_Premultiplied).
class BoxReduction final {
public:
    // `target` no larger than `source` on either side.
    BoxReduction(QSize source, QSize target, bool anyOrder, bool deep);
    ~BoxReduction();
    BoxReduction(const BoxReduction&) = delete;
    BoxReduction& operator=(const BoxReduction&) = delete;

    // False when the sizes are out of range or its memory could not be had.
    bool isValid() const { return m_sums != nullptr; }

    // Adds `count` pixels of source row `y`, at columns first, first + step,
    // ...; `pixel(i)` gives the i-th, premultiplied. Never throws.
    template <typename Pixel>
    void addRow(int y, int first, int step, int count, Pixel pixel);

    // The reduced image, once every source pixel is in; null when the
    // reduction is not valid.
    QImage result();

    // The bytes a reduction to `target` holds, its output included.
    static qint64 bytes(QSize target, bool anyOrder, bool deep);

    // A straight 16-bit pixel premultiplied, rounded (Qt 6.4's conversion of
    // Format_RGBA64 to its premultiplied form multiplies the alpha as well).
    static QRgba64 premultiplied(uint red, uint green, uint blue, uint alpha) {
        if (alpha == 65535) return qRgba64(quint16(red), quint16(green), quint16(blue), 65535);
        const auto times = [alpha](uint c) { return quint16((c * alpha + 32767) / 65535); };
        return qRgba64(times(red), times(green), times(blue), quint16(alpha));
    }

private:
    struct Sum {
        quint64 r, g, b, a;
    };
    Sum* sumRow(int outputRow);
    bool beginRow(int y);
    void endRow();
    void flushBefore(int outputRow);

    // The sums come from malloc: they cost the pages they use, which the
    // application's operator new would round up to huge pages.
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };

    const QSize m_source, m_target;
    const bool m_anyOrder;
    std::unique_ptr<Sum[], Free> m_sums;     // the held output rows' sums
    std::unique_ptr<Sum[], Free> m_rowSums;  // the current source row reduced across
    QImage m_output;                         // written as its rows complete
    int m_firstHeld = 0;                     // in order: the output row m_sums starts with
    int m_rowTop = 0;                        // the current source row's output rows and their weights
    quint64 m_topWeight = 0, m_bottomWeight = 0;
};

template <typename Pixel>
void BoxReduction::addRow(int y, int first, int step, int count, Pixel pixel) {
    if (!isValid() || y < 0 || y >= m_source.height() || count <= 0 || !beginRow(y)) return;
    // Column x spans [x * tw, (x + 1) * tw) and output column c spans
    // [c * sw, (c + 1) * sw): a column reaches at most two output columns.
    const quint64 sw = quint64(m_source.width()), tw = quint64(m_target.width());
    const quint64 advance = quint64(step) * tw;
    quint64 at = quint64(first) * tw;
    int column = int(at / sw);
    quint64 boundary = quint64(column + 1) * sw;
    Sum* sums = m_rowSums.get();
    for (int i = 0; i < count; ++i, at += advance) {
        while (at >= boundary) {
            ++column;
            boundary += sw;
        }
        const QRgba64 p = pixel(i);
        const quint64 left = std::min(tw, boundary - at);
        Sum& s = sums[column];
        s.r += left * p.red();
        s.g += left * p.green();
        s.b += left * p.blue();
        s.a += left * p.alpha();
        if (left < tw) {
            const quint64 right = tw - left;
            Sum& n = sums[column + 1];
            n.r += right * p.red();
            n.g += right * p.green();
            n.b += right * p.blue();
            n.a += right * p.alpha();
        }
    }
    endRow();
}
