#pragma once

#include <QApplication>
#include <QCoreApplication>

#include "support/GuiApplication.h"

namespace plumet::test {

// Makes sure one QApplication exists (offscreen unless a platform is set),
// for widget tests. Safe to call repeatedly.
inline void ensureWidgetApplication() {
    if (QCoreApplication::instance()) {
        Q_ASSERT(qobject_cast<QApplication*>(QCoreApplication::instance()));
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    (void)app;
    // Returns at once; links the support file with its sanitizer settings
    // (fontconfig's caches are not ours to free).
    ensureGuiApplication();
}

}  // namespace plumet::test
