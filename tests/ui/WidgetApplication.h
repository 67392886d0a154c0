#pragma once

#include <QApplication>

namespace plumet::test {

// Makes sure one QApplication exists for widget tests (offscreen unless a
// platform is set). Safe to call repeatedly.
inline QApplication* ensureWidgetApplication() {
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace plumet::test
