#!/usr/bin/env bash
# bench/drop_bench.sh BUILD_DIR [--runs N] [--bench-build RELEASE_DIR] [--only 1,2,3,4,5,6] [--cpus N]
#
# What a drop of large images does to the rest of the app, for the build in
# BUILD_DIR (its app/plumet; run it once per build to compare builds on one
# machine). Prints the median of N runs (default 3) with min-max of:
#   1. a 300-image batch's longest pause between saves once a later launch
#      drops forty 16-bit 4000x4000 PNGs, and the drop's first trace start,
#      first SVG and last SVG;
#   2. first trace start and first SVG of 40 and 120 3500x3500 8-bit BMP,
#      TIFF and WebP images dropped on an idle app;
#   3. seconds until `plumet --preview` shows its window when launched while
#      the 40 PNGs are graded (Xvfb and xdotool);
#   4. peak memory growth and wall time of grading and thumbnailing eight
#      16-bit PNGs, and six progressive 10000x10000 JPEGs, all at once
#      (bench/grading_peak_bench.cpp, from a Release build with benches:
#      RELEASE_DIR, default BUILD_DIR or its sibling release/);
#   5. while the batch of 1 saves and the 40 PNGs are dropped, `plumet
#      --preview` of a batch row saved before the drop, 0.5 s after the drop:
#      seconds until its window shows and until its comparison shows its
#      content (needs a build whose --preview opens a converted row and whose
#      preview logs "Preview of NAME shows its ..."; older builds measure
#      only with both added);
#   6. the whole app's peak memory given twelve small PNGs, and twelve
#      57-byte PNGs whose text chunk declares 2 GiB, until its queue is done.
# --cpus N pins every plumet to CPUs 0..N-1 (taskset), e.g. to compare 1 and
# 5 on two and on eight cores:
#   bench/drop_bench.sh build/release --only 1,5 --cpus 2
# The images are written once into ~/.cache/plumet-drop-bench by
# bench/drop_bench_images.cpp (same Release build). Every plumet runs with a
# temporary profile (QT_QPA_PLATFORM=offscreen, or its own Xvfb for 3) and
# is ended before the script returns. `--help` lists the other options.
set -euo pipefail
exec python3 "$(dirname "$0")/drop_bench.py" "$@"
