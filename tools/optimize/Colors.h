#pragma once
// Colour values in their shortest equivalent text.

#include <QString>

namespace optimize {

// The shortest of #rgb, #rrggbb and the colour keyword for the same opaque
// colour; rgb() forms are converted. Anything else (none, currentColor, url(),
// rgba(), hsl(), unknown words) comes back unchanged.
QString minifyColor(const QString& value);

}  // namespace optimize
