#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Widgets need a QApplication before any test runs; made once, offscreen
// unless a platform is set.
class WidgetApplication final : public testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "plumet-ui-test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new WidgetApplication);

}  // namespace
