// Linked into every test and fuzz executable of the sanitizer build: leaks
// that live inside system libraries (their own caches, freed never) are not
// ours to fix and must not fail a test.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"  // font cache kept by Qt's text layout
           "leak:libx265.so\n"        // encoder state of libheif's HEVC plug-in
           "leak:libglib-2.0.so\n";   // GLib state under Qt Core, found only at exit
}
