// PLXConfig -> EngineConfig: the version and enumeration checks, then every
// numeric field clamped or repaired into its working range.
#pragma once

#include <string>
#include <variant>

#include "plx.h"
#include "session/engine_config.h"

namespace plx {

// The EngineConfig, or the message of the first failed check.
std::variant<shapewell::session::EngineConfig, std::string> convert_config(const PLXConfig& config);

}  // namespace plx
