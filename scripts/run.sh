#!/usr/bin/env bash
# Installs what is missing, builds, and opens the given images in Plumet:
# scripts/run.sh [IMAGE...]. A Plumet already running gets them instead.
# To convert an image without a display, use scripts/trace.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/run.sh: no display to show Plumet on; to convert an image without one, use scripts/trace.sh IMAGE [OUTPUT.svg]" >&2
  exit 1
fi
(
  cd "$ROOT"
  scripts/deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target plumet shapewell_tool shapewell_imageio optimize_tool >/dev/null
)
# Relative image paths are taken from the caller's folder.
exec "$ROOT/build/default/app/plumet" "$@"
