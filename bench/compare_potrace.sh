#!/usr/bin/env bash
# Black-and-white tracing speed against potrace, whole process against whole
# process, on the same bitmaps as PBM: the line-art corpus and the
# thresholded large sheet. The "start" row is bare process start-up
# (potrace --version against shapewell --help), 16 starts per run like the
# line-art set. Needs a release build (scripts/bench.sh does it).
#   bench/compare_potrace.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${1:-5}"
TOOL="$ROOT/build/release/tools/shapewell/shapewell"
CORPUS="$ROOT/../shared/corpus"
for p in potrace imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get install -y -qq "$p" >/dev/null; }
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/line" "$WORK/large"
for f in "$CORPUS"/lineart512/*.png; do
  convert "$f" -background white -flatten -threshold 50% "$WORK/line/$(basename "${f%.png}").pbm"
done
convert "$CORPUS/large/emoji-sheet-4092.png" -background white -flatten -threshold 50% "$WORK/large/sheet.pbm"

now() { date +%s%N; }
time_set() {  # name dir command-prefix...
  local dir="$1"; shift
  local start end
  start=$(now)
  for ((r = 0; r < RUNS; r++)); do
    for f in "$dir"/*.pbm; do "$@" "$f" "$WORK/out.svg"; done
  done
  end=$(now)
  echo $(( (end - start) / 1000000 ))
}
time_start() {  # command...
  local start end
  start=$(now)
  for ((r = 0; r < RUNS * 16; r++)); do "$@" >/dev/null; done
  end=$(now)
  echo $(( (end - start) / 1000000 ))
}
potrace_run() { potrace -s -o "$2" "$1"; }
shapewell_run() { "$TOOL" --input "$1" --output "$2" --colormode bw --mode spline --filter_speckle 2; }

report() {  # set potrace-ms shapewell-ms
  awk -v set="$1" -v p="$2" -v s="$3" -v r="$RUNS" \
    'BEGIN { printf "%-6s potrace %8.1f ms/run  shapewell %8.1f ms/run  ratio shapewell/potrace %.2f\n", set, p/r, s/r, s/p }'
}
report start "$(time_start potrace --version)" "$(time_start "$TOOL" --help)"
for set in line large; do
  p=$(time_set "$WORK/$set" potrace_run)
  s=$(time_set "$WORK/$set" shapewell_run)
  report "$set" "$p" "$s"
done
