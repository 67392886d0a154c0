#pragma once
// The optimizer as a whole: bytes in, bytes out.

#include <QByteArray>
#include <QString>

#include "Options.h"

namespace optimize {

struct OptimizeResult final {
    QByteArray svg;  // empty on failure
    QString error;   // one line
};

OptimizeResult optimizeSvg(const QByteArray& input, const Options& options);

}  // namespace optimize
