#pragma once

namespace plumet::test {

// Makes sure one QApplication exists (offscreen unless a platform is set).
// The widget test executable makes it before any test runs, so a test that
// asks for a QGuiApplication gets this one.
void ensureWidgetApplication();

}  // namespace plumet::test
