/*
 * Formats byte counts for QLocale's default locale, in steps of 1000.
 */
#include "preview/PreviewTexts.h"

#include <QLocale>

namespace PreviewTexts {

QString fileSize(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace PreviewTexts
