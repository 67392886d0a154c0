#include "trace/input/BoxReduction.h"

#include <algorithm>
#include <cstring>

namespace {

// Each sum adds a 16-bit value weighted by source width x source height
// units at most (the whole weight an output pixel gathers): below 2^64 as
// long as that product stays below 2^47.
constexpr qint64 kMaxWeight = qint64(1) << 47;

bool reductionSizesValid(QSize source, QSize target) {
    return target.width() >= 1 && target.height() >= 1 && target.width() <= source.width() &&
           target.height() <= source.height() && qint64(source.width()) * source.height() < kMaxWeight;
}

}  // namespace

BoxReduction::BoxReduction(QSize source, QSize target, bool anyOrder, bool deep)
    : m_source(source), m_target(target), m_anyOrder(anyOrder) {
    if (!reductionSizesValid(source, target)) return;
    const size_t width = size_t(target.width());
    const size_t rows = anyOrder ? size_t(target.height()) : 2;
    m_output =
        QImage(target, deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
    m_rowSums.reset(static_cast<Sum*>(std::calloc(width, sizeof(Sum))));
    if (m_output.isNull() || !m_rowSums) return;
    m_sums.reset(static_cast<Sum*>(std::calloc(width * rows, sizeof(Sum))));
}

BoxReduction::~BoxReduction() = default;

qint64 BoxReduction::bytes(QSize target, bool anyOrder, bool deep) {
    const qint64 rows = anyOrder ? target.height() : 2;
    return qint64(target.width()) * (rows + 1) * qint64(sizeof(Sum)) +
           qint64(target.width()) * target.height() * (deep ? 8 : 4);
}

BoxReduction::Sum* BoxReduction::sumRow(int outputRow) {
    const int held = m_anyOrder ? outputRow : (outputRow - m_firstHeld);
    return m_sums.get() + size_t(held) * size_t(m_target.width());
}

// False for a row that comes too late, its output rows written already.
bool BoxReduction::beginRow(int y) {
    const quint64 sh = quint64(m_source.height()), th = quint64(m_target.height());
    const quint64 at = quint64(y) * th;
    m_rowTop = int(at / sh);
    if (!m_anyOrder && m_rowTop < m_firstHeld) return false;
    m_topWeight = std::min(th, quint64(m_rowTop + 1) * sh - at);
    m_bottomWeight = th - m_topWeight;
    if (!m_anyOrder) flushBefore(m_rowTop);
    std::memset(static_cast<void*>(m_rowSums.get()), 0, sizeof(Sum) * size_t(m_target.width()));
    return true;
}

void BoxReduction::endRow() {
    const int width = m_target.width();
    const auto add = [&](Sum* into, quint64 weight) {
        const Sum* from = m_rowSums.get();
        for (int c = 0; c < width; ++c) {
            into[c].r += from[c].r * weight;
            into[c].g += from[c].g * weight;
            into[c].b += from[c].b * weight;
            into[c].a += from[c].a * weight;
        }
    };
    add(sumRow(m_rowTop), m_topWeight);
    if (m_bottomWeight > 0) add(sumRow(m_rowTop + 1), m_bottomWeight);
}

// In order: the output rows above `outputRow` have all their sources in;
// they are written out and their sums make room for the rows below.
void BoxReduction::flushBefore(int outputRow) {
    const int width = m_target.width();
    const quint64 total = quint64(m_source.width()) * quint64(m_source.height());
    const bool deep = m_output.depth() == 64;
    // 8-bit averages straight from the sums: one rounding, not two.
    const quint64 divisor = deep ? total : total * 257;
    const auto average = [divisor](quint64 sum) { return uint((sum + divisor / 2) / divisor); };
    const auto write = [&](int row) {
        Sum* sums = m_anyOrder ? sumRow(row) : m_sums.get();
        uchar* line = m_output.scanLine(row);
        for (int c = 0; c < width; ++c) {
            const Sum& s = sums[c];
            if (deep)
                reinterpret_cast<QRgba64*>(line)[c] = qRgba64(quint16(average(s.r)), quint16(average(s.g)),
                                                              quint16(average(s.b)), quint16(average(s.a)));
            else
                reinterpret_cast<QRgb*>(line)[c] =
                    qRgba(int(average(s.r)), int(average(s.g)), int(average(s.b)), int(average(s.a)));
        }
        if (!m_anyOrder) {
            // The second held row moves up.
            std::memmove(static_cast<void*>(sums), sums + width, sizeof(Sum) * size_t(width));
            std::memset(static_cast<void*>(sums + width), 0, sizeof(Sum) * size_t(width));
        }
    };
    if (m_anyOrder) {
        for (int row = 0; row < outputRow; ++row) write(row);
        return;
    }
    for (; m_firstHeld < std::min(outputRow, m_target.height()); ++m_firstHeld) write(m_firstHeld);
}

QImage BoxReduction::result() {
    if (!isValid()) return QImage();
    flushBefore(m_target.height());
    m_sums.reset();
    m_rowSums.reset();
    return std::move(m_output);
}
