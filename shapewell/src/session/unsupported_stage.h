// Raised by a stage that this build does not provide, from the stage
// interfaces that return no Result. session::run turns it into
// TraceError::unsupported(kind), not into a fault.
#pragma once

#include <stdexcept>
#include <string>

namespace shapewell::session {

class UnsupportedStage : public std::logic_error {
public:
    explicit UnsupportedStage(const std::string& kind)
        : std::logic_error("unsupported: " + kind), kind_(kind) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

}  // namespace shapewell::session
