/*
 * Formats integers through the default locale, and cuts the two sides of a size to integers so
 * they go through the same formatter.
 */
#include "batch/CountText.h"

#include <QLocale>
#include <cmath>

namespace {

qint64 wholeSide(double value) {
    // Converting NaN or infinity to an integer is undefined, hence the check before the cast.
    return std::isfinite(value) ? static_cast<qint64>(std::trunc(value)) : 0;
}

}  // namespace

QString CountText::count(qint64 value) {
    return QLocale().toString(value);
}

QString CountText::pixelSize(QSizeF size) {
    return count(wholeSide(size.width())) + QStringLiteral(" \u00d7 ") + count(wholeSide(size.height()));
}
