#pragma once

#include <QSizeF>
#include <QString>
#include <QtGlobal>

// Counts as people read them, grouped in the user's locale (`QLocale()`):
// every place that shows the same number says it the same way.
namespace CountText {

QString count(qint64 value);
// "1,920 × 1,080": each side cut toward zero; a side that is not a finite
// number counts as 0.
QString pixelSize(QSizeF size);

}  // namespace CountText
