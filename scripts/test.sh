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

# The compiler cache's counters before the builds: the end of the run says
# how much of this run's compiling the cache served.
ccache_counts() {
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null |
      awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ { h += $2 } $1 == "cache_miss" { m += $2 } END { print h + 0, m + 0 }'
  else
    echo 0 0
  fi
}
read -r hits_before misses_before < <(ccache_counts)

cmake --preset default >/dev/null
cmake --build --preset default -j "$JOBS"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
status=0
summary=""
# Runs one CTest pass; on failure it runs the failed tests once more with
# their output and keeps their names for the summary at the very end, where
# a log that is cut to its tail still shows them.
run_ctest() {
  local label=$1
  shift
  local log
  log=$(mktemp)
  if "$@" 2>&1 | tee "$log"; then
    rm -f "$log"
    return
  fi
  status=1
  summary+=$'\n'"== failed in the $label run:"$'\n'
  summary+=$(sed -n '/The following tests FAILED:/,$p' "$log")
  rm -f "$log"
  echo "== $label: failed tests once more, with their output"
  "$@" --rerun-failed --output-on-failure || true
}
run_ctest "GCC" ctest --preset default -j "$JOBS"
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 run_ctest "GCC de_DE" ctest --preset default -j "$JOBS"
# Sanitizers: every test, and each fuzz target briefly. clang 14's leak check
# guesses where a loaded library's thread-local block starts from the bytes
# before it whenever malloc put the block 16 bytes past a page boundary (as it
# may for libjpeg's, once Qt's JPEG plugin is loaded), and then dies scanning
# a made-up range. Not intercepting __tls_get_addr loses nothing: the blocks
# are heap blocks, reached through the thread's own descriptor.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "sanitizer" ctest --preset asan -j "$JOBS"
if command -v ccache >/dev/null; then
  read -r hits_after misses_after < <(ccache_counts)
  hits=$((hits_after - hits_before))
  calls=$((hits + misses_after - misses_before))
  echo "== compiler cache: ${hits} hits of ${calls} compilations ($((calls ? 100 * hits / calls : 0))%); ${SECONDS} s in all"
  ccache -s
fi
if [ $status -ne 0 ]; then
  printf '%s\n' "$summary"
fi
exit $status
