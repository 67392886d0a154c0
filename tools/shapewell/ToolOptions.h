// Command line of the shapewell tool: the options the application sends,
// mapped onto the engine's configuration record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plx.h"

namespace shapewell_tool {

struct ToolOptions {
    std::string input;
    std::string output;
    bool progress = false;
    bool help = false;
    // --max-memory: the most the trace may take, in MiB (at most
    // UINT64_MAX >> 20, so that the bytes fit); absent: what the system can
    // spare (plx_memory_budget).
    std::optional<uint64_t> maxMemoryMiB;
    PLXConfig config{};
};

struct UsageError {
    std::string message;  // one line, names the bad option
};

// Out-of-range numbers are clamped, never refused; values that begin with
// "-" are values. Absent --fit_gradients / --enable_color_quantization mean
// off, as the application omits them when off.
std::variant<ToolOptions, UsageError> parseArguments(const std::vector<std::string>& arguments);

const char* helpText();

}  // namespace shapewell_tool
