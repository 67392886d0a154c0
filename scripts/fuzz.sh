#!/usr/bin/env bash
# Runs one fuzz target for longer than the test command does.
#   scripts/fuzz.sh TARGET [SECONDS]     (SECONDS defaults to 300)
# Builds the clang sanitizer configuration's target, then fuzzes from the
# committed seeds and the corpus earlier runs grew
# (build/asan/tests/fuzz/work/TARGET/corpus). A finding is written there as
# crash-*, leak-*, timeout-* or oom-*; rerun it with
#   build/asan/tests/fuzz/TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."
targets=$(cd tests/fuzz/corpus && ls -d fuzz_* | tr '\n' ' ')
if [ $# -lt 1 ] || [ ! -d "tests/fuzz/corpus/${1:-}" ] || [[ "$1" == */* ]]; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]" >&2
  echo "targets: $targets" >&2
  exit 2
fi
target=$1
seconds=${2:-300}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "SECONDS must be a whole number" >&2; exit 2; }

cmake --preset asan >/dev/null
cmake --build --preset asan --target "$target"
work=build/asan/tests/fuzz/work/$target
mkdir -p "$work/corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}  # as scripts/test.sh
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
exec "build/asan/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$target"
