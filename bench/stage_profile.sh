#!/usr/bin/env bash
# Where the time of one trace goes, stage by stage: samples the shapewell
# tool under perf in a Release build with frame pointers and prints each
# stage's share of the whole process. Defaults to the large corpus sheet in
# the engine's default configuration (gradients on).
#   bench/stage_profile.sh [IMAGE] [tool options...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
IMAGE="${1:-$ROOT/../shared/corpus/large/emoji-sheet-4092.png}"
shift || true
[ $# -eq 0 ] && set -- --fit_gradients true
BUILD="$ROOT/build/profile"
command -v perf >/dev/null || {
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq linux-perf >/dev/null; }
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer" \
  -DPLUMET_BUILD_TESTS=OFF -DPLUMET_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target shapewell_tool >/dev/null
TOOL="$BUILD/tools/shapewell/shapewell"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

start=$(date +%s%N)
"$TOOL" --input "$IMAGE" --output "$WORK/out.svg" "$@"
end=$(date +%s%N)
echo "whole process: $(( (end - start) / 1000000 )) ms (without perf)"

perf record -q -F 1000 --call-graph fp -o "$WORK/perf.data" "$TOOL" --input "$IMAGE" --output "$WORK/out.svg" "$@" 2>/dev/null
perf report -i "$WORK/perf.data" --no-children --stdio --sort comm 2>/dev/null |
  awk -v total_ms=$(( (end - start) / 1000000 )) '/^ +[0-9.]+%/ {
      share = $1; sub("%", "", share)
      name = $2 == "shapewell" ? "main thread: decode, copies, write" : "thread " $2
      printf "%-70s %6.1f%%  ~%6.0f ms\n", name, share, share * total_ms / 100 }'
echo "stages of the trace thread:"
perf report -i "$WORK/perf.data" --children --stdio -g none --sort comm,sym --percent-limit 0.3 2>/dev/null |
  awk -v total_ms=$(( (end - start) / 1000000 )) '
    /^ +[0-9.]+%/ {
      share = $1; sub("%", "", share)
      line = $0
      sym = substr(line, index(line, "[.] ") + 4)
      sub(/ +$/, "", sym)
      name = ""
      if (line ~ /segment_reporting|segment_watershed_directly|segment_with_session_basins/) name = "segmentation: " sym
      else if (line ~ /Pass::apply/) name = "pass: " sym
      else if (line ~ /fit_per_cluster|fit_mosaic/) name = "fitting: " sym
      else if (line ~ /svg::write_document/) name = "svg writer"
      else if (line ~ /stats::scan/) name = "statistics scan"
      if (name != "" && !(name in seen)) {
        seen[name] = 1
        printf "%-70s %6.1f%%  ~%6.0f ms\n", name, share, share * total_ms / 100
      }
    }'
