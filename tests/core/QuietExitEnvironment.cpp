#include <gtest/gtest.h>

#include <QThreadPool>

#include "shell/TaskPools.h"
#include "support/NetworkIdle.h"

namespace {

// Work a test left running (fetches, pool jobs, traces on Qt's own pool) ends
// before the program does: at exit the libraries it uses are torn down.
class QuietExitEnvironment final : public ::testing::Environment {
public:
    void TearDown() override {
        plumet::test::waitForNetworkIdle();
        TaskPools::waitForAll();
        // None once a test's own application has gone.
        if (QThreadPool* global = QThreadPool::globalInstance()) {
            global->clear();
            global->waitForDone(30000);
        }
    }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QuietExitEnvironment);

}  // namespace
