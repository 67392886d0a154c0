#pragma once

#include <QString>

// Number texts of the external tools' arguments. Locale-independent.

// Decimal, "-" for negatives, no padding.
QString toolIntegerText(qint64 value);

// The shortest text that reads back as the same double. Plain notation for
// magnitudes from 1e-4 up to (not including) 1e16, with ".0" for whole
// values ("4.0", "0.5", "0.005"); outside that range exponent form with at
// least two exponent digits ("1e-05", "1.5e+16"). "nan", "inf", "-inf".
QString toolDoubleText(double value);
