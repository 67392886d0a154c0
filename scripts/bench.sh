#!/usr/bin/env bash
# Release build, then the engine speed benchmark, the quality benchmark and
# the potrace comparison. Extra arguments go to the engine benchmark
# (for example --benchmark_filter=large).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/bench/engine_bench "$@"
build/release/bench/quality_bench --large
bench/compare_potrace.sh
