#!/usr/bin/env bash
# Pictures of the What's New window (loaded from a local fixture server, and
# failed), the "More Apps from Harrowmark" menu, the apps page and both
# promotion banners, drawn under Xvfb: scripts/screenshots-kiln.sh OUT_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$(mkdir -p "${1:?usage: $0 OUT_DIR}" && cd "$1" && pwd)"
cd "$ROOT"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target test_ui >/dev/null
# Its own settings, runtime and cache folders; no network beyond 127.0.0.1.
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -m 700 "$SCRATCH/runtime"
XDG_CONFIG_HOME="$SCRATCH/config" XDG_RUNTIME_DIR="$SCRATCH/runtime" XDG_CACHE_HOME="$SCRATCH/cache" \
  QT_QPA_PLATFORM=xcb PLUMET_SHOTS_DIR="$OUT" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/build/default/tests/test_ui" --gtest_filter='KilnScreenshots.*' >/dev/null
ls "$OUT"/whats-new-*.png "$OUT"/apps-*.png "$OUT"/promo-banners.png
