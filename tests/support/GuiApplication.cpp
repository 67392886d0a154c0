#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace plumet::test {

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace plumet::test

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps caches that it never frees once a GUI application has
// looked up fonts; they are not ours to fix.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
