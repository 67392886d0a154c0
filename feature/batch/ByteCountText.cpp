/*
 * Turns a byte count into text by working on the unsigned magnitude and putting the sign back in
 * front. The unit is picked from the value after rounding, not before, so a number that rounds up
 * to 1,000 of one unit moves on to the next. Integer arithmetic throughout keeps halves exact.
 */
#include "batch/ByteCountText.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// `units` / `scale` rounded half away from zero, in integer arithmetic.
quint64 roundedQuotient(quint64 value, quint64 scale) {
    // Comparing the remainder avoids adding half of `scale` to `value`, which could overflow. With
    // scale 1000, remainder 499 rounds down and 500 rounds up.
    return value / scale + (value % scale >= scale - scale / 2 ? 1 : 0);
}

// `scaled` holds `decimals` fraction digits; trailing zeros are dropped.
QString decimalText(const QLocale& locale, quint64 scaled, int decimals) {
    quint64 divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    QString text = locale.toString(static_cast<qulonglong>(scaled / divisor));
    quint64 fraction = scaled % divisor;
    int digits = decimals;
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    // Padding restores leading zeros lost in the integer: 105 with two decimals leaves fraction 5
    // and gives "1.05", while 150 gives "1.5".
    if (digits > 0) text += locale.decimalPoint() + QString::number(fraction).rightJustified(digits, u'0');
    return text;
}

}  // namespace

namespace ByteCountText {

QString file(qint64 bytes) {
    const QLocale locale;
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // Unsigned subtraction also handles the lowest qint64, whose signed negation would overflow.
    const quint64 n = bytes < 0 ? quint64(0) - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
    if (n == 1) return sign + u"1 byte"_s;
    if (n < 1000) return sign + locale.toString(static_cast<qulonglong>(n)) + u" bytes"_s;
    // 999,499 gives "999 KB"; 999,500 rounds to 1000 and falls through to "1 MB".
    if (const quint64 kb = roundedQuotient(n, 1000); kb < 1000)
        return sign + locale.toString(static_cast<qulonglong>(kb)) + u" KB"_s;
    if (const quint64 tenths = roundedQuotient(n, 100'000); tenths < 10'000)
        return sign + decimalText(locale, tenths, 1) + u" MB"_s;
    return sign + decimalText(locale, roundedQuotient(n, 10'000'000), 2) + u" GB"_s;
}

}  // namespace ByteCountText
