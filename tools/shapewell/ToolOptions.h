// Command line of the shapewell tool: the options the application sends,
// mapped onto the engine's configuration record.
#pragma once

#include <QString>
#include <QStringList>
#include <variant>

#include "plx.h"

namespace shapewell_tool {

struct ToolOptions {
    QString input;
    QString output;
    bool progress = false;
    bool help = false;
    PLXConfig config{};
};

struct UsageError {
    QString message;  // one line, names the bad option
};

// Out-of-range numbers are clamped, never refused; values that begin with
// "-" are values. Absent --fit_gradients / --enable_color_quantization mean
// off, as the application omits them when off.
std::variant<ToolOptions, UsageError> parseArguments(const QStringList& arguments);

QString helpText();

}  // namespace shapewell_tool
