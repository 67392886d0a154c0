#pragma once

namespace plumet::test {

// Makes sure one QGuiApplication exists (offscreen unless a platform is set),
// for tests that need fonts or other GUI services. Safe to call repeatedly.
void ensureGuiApplication();

}  // namespace plumet::test
