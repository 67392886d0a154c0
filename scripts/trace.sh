#!/usr/bin/env bash
# Installs what is missing, builds, and converts an image to SVG with the
# shapewell tool: scripts/trace.sh [IMAGE] [OUTPUT.svg] [tool options...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target shapewell_tool >/dev/null
IN="${1:-$ROOT/../shared/corpus/emoji64/1f340.png}"
# Without an explicit output the SVG goes into the build folder, never next
# to the input (the corpus is read-only).
OUT="${2:-$ROOT/build/release/$(basename "${IN%.*}").svg}"
shift $(( $# > 2 ? 2 : $# ))
"$ROOT/build/release/tools/shapewell/shapewell" --input "$IN" --output "$OUT" "$@"
echo "$OUT"
