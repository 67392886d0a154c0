/*
 * Turns two byte counts into a kind and a whole percentage, once in the constructor, and words
 * them for display and for accessibility.
 */
#include "batch/SizeChange.h"

#include <cmath>

using namespace Qt::StringLiterals;

SizeChange::SizeChange(qint64 originalSize, qint64 vectorSize) {
    if (originalSize < 1) return;
    // Converted to double before subtracting, so extreme sizes cannot overflow qint64. Going from
    // 1000 to 1300 bytes gives 30.
    const double p = std::abs(double(vectorSize) - double(originalSize)) / double(originalSize) * 100.0;
    // Tested before rounding, so 1.9 stays about the same instead of becoming 2.
    if (!(p >= 2.0)) return;  // also NaN
    // Limited before the cast, because converting a double outside int's range is undefined.
    int n = p >= 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(std::round(p));
    // Going from 1000 to 4 bytes is 99.6, rounded to 100 and cut to 99, so an SVG with content is
    // not reported as 100% smaller.
    if (vectorSize > 0 && n > 99) n = 99;
    m_kind = originalSize < vectorSize ? Kind::larger : Kind::smaller;
    m_percent = n;
}

QString SizeChange::label() const {
    switch (m_kind) {
        case Kind::smaller:
            return QString::number(m_percent) + u"% smaller"_s;
        case Kind::larger:
            return QString::number(m_percent) + u"% larger"_s;
        case Kind::aboutTheSame:
            break;
    }
    return u"about the same size"_s;
}

QString SizeChange::accessibilityLabel() const {
    switch (m_kind) {
        case Kind::smaller:
            return QString::number(m_percent) + u" percent smaller"_s;
        case Kind::larger:
            return QString::number(m_percent) + u" percent larger"_s;
        case Kind::aboutTheSame:
            break;
    }
    return u"about the same size"_s;
}

QString SizeChange::photoHint() {
    return u"Vector tracing a photograph often produces a larger file. Try the Logo preset or a lower color precision."_s;
}
