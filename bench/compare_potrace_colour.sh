#!/usr/bin/env bash
# Colour tracing speed against the potrace-layered8 anchor (8 colours, one
# potrace run per stacked layer), whole process against whole process, in
# the same run: the Balanced preset through ImageVectorizer as the
# application runs it (vectorizer_bench IN OUT) on lineart512/ and on the
# large sheet. The "start" row is bare process start-up: each program given
# a file that does not exist, 16 starts a pass. Times are the best of RUNS
# passes (the machine may be shared); peaks are the largest resident size of
# one process. Needs a
# release build (scripts/bench.sh does it) and the potrace package.
#   bench/compare_potrace_colour.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${1:-3}"
APP="$ROOT/build/release/bench/vectorizer_bench"
CORPUS="$ROOT/../shared/corpus"
ANCHOR="$("$ROOT/../shared/anchors/build.sh")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# One process on one file: the anchor or the application road.
run() {  # anchor|app IN OUT
  case "$1" in
    anchor) /usr/bin/time -f %M -o "$WORK/rss" "$ANCHOR" layered "$2" "$3" -k 8 ;;
    app) /usr/bin/time -f %M -o "$WORK/rss" "$APP" "$2" "$3" ;;
  esac
}
# Prints "milliseconds peak-KiB" for one pass over the files.
pass() {  # anchor|app files...
  local road="$1"; shift
  local start end peak=0 kib f
  start=$(date +%s%N)
  for f in "$@"; do
    run "$road" "$f" "$WORK/out.svg" >/dev/null
    kib=$(cat "$WORK/rss")
    ((kib > peak)) && peak=$kib
  done
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $peak"
}
# The best time of RUNS passes and the largest peak.
best() {  # anchor|app files...
  local best_ms="" peak=0 ms kib r
  for ((r = 0; r < RUNS; r++)); do
    read -r ms kib < <(pass "$@")
    if [[ -z "$best_ms" || $ms -lt $best_ms ]]; then best_ms=$ms; fi
    ((kib > peak)) && peak=$kib
  done
  echo "$best_ms $peak"
}
# Milliseconds of the best of RUNS passes of 16 bare starts.
best_start() {  # anchor|app
  local best_ms="" start end ms r i
  for ((r = 0; r < RUNS; r++)); do
    start=$(date +%s%N)
    for ((i = 0; i < 16; i++)); do
      run "$1" "$WORK/missing.png" "$WORK/out.svg" >/dev/null 2>&1 || true
    done
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [[ -z "$best_ms" || $ms -lt $best_ms ]]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
report() {  # set images anchor-ms anchor-KiB app-ms app-KiB
  awk -v set="$1" -v n="$2" -v a="$3" -v ak="$4" -v p="$5" -v pk="$6" 'BEGIN {
    printf "%-6s potrace-layered8 %8.1f ms/image %5.0f MiB   Balanced app road %8.1f ms/image %5.0f MiB   ratio app/anchor %.2f\n",
      set, a / n, ak / 1024, p / n, pk / 1024, p / a }'
}

mapfile -t line < <(ls "$CORPUS"/lineart512/*.png)
sheet="$CORPUS/large/emoji-sheet-4092.png"
echo "load before: $(uptime | sed 's/.*load average: //')"
a_ms=$(best_start anchor)
p_ms=$(best_start app)
awk -v a="$a_ms" -v p="$p_ms" 'BEGIN {
  printf "%-6s potrace-layered8 %8.1f ms/start              Balanced app road %8.1f ms/start              ratio app/anchor %.2f\n",
    "start", a / 16, p / 16, p / a }'
read -r a_ms a_kib < <(best anchor "${line[@]}")
read -r p_ms p_kib < <(best app "${line[@]}")
report line "${#line[@]}" "$a_ms" "$a_kib" "$p_ms" "$p_kib"
read -r a_ms a_kib < <(best anchor "$sheet")
read -r p_ms p_kib < <(best app "$sheet")
report sheet 1 "$a_ms" "$a_kib" "$p_ms" "$p_kib"
echo "load after: $(uptime | sed 's/.*load average: //')"
