#!/usr/bin/env bash
# Installs what is missing, builds the normal configuration (GCC) and the
# sanitizer configuration (clang, with the fuzz targets) and runs every test
# (the normal build once more under a decimal-comma locale; each fuzz target
# for a bounded time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
JOBS=$(nproc)

# Unformatted sources fail the run before anything is built.
scripts/check-format.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$JOBS"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
status=0
ctest --preset default -j "$JOBS" || status=1
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ctest --preset default -j "$JOBS" || status=1
# Sanitizers: every test, and each fuzz target briefly.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$JOBS" || status=1
exit $status
