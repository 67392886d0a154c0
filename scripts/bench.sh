#!/usr/bin/env bash
# Release build, then the engine speed benchmark, the quality benchmark,
# the potrace comparisons (black and white; colour against the
# potrace-layered8 anchor through the application's road), the Balanced
# preset through ImageVectorizer with its memory figures, and the batch
# queue's scaling. Extra arguments go to the engine benchmark (for example
# --benchmark_filter=large).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/bench/engine_bench "$@"
build/release/bench/quality_bench --large
bench/compare_potrace.sh
bench/compare_potrace_colour.sh
build/release/bench/vectorizer_bench
build/release/bench/vectorizer_bench preview
build/release/bench/batch_bench
