#include "ui/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include "shell/TaskPools.h"
#include "shell/views/WheelPolicy.h"
#include "support/GuiApplication.h"
#include "support/NetworkIdle.h"

namespace plumet::test {

void ensureWidgetApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    // The application's wheel rule holds in every widget test, as in Plumet.
    WheelPolicy::install();
    // Links the shared GUI test support (and its sanitizer suppressions).
    ensureGuiApplication();
}

namespace {

class WidgetEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ensureWidgetApplication(); }
    // Background jobs (SVG parsing, tiles, traces) and fetches must not run on into
    // process exit, where the libraries they use are already gone.
    void TearDown() override {
        plumet::test::waitForNetworkIdle();
        TaskPools::waitForAll();
        QThreadPool::globalInstance()->clear();
        QThreadPool::globalInstance()->waitForDone(30000);
    }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

}  // namespace

}  // namespace plumet::test
