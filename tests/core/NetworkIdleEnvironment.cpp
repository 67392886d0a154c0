#include <gtest/gtest.h>

#include "support/NetworkIdle.h"

namespace {

// Fetches a test left running end before the program does.
class NetworkIdleEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { plumet::test::waitForNetworkIdle(); }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new NetworkIdleEnvironment);

}  // namespace
