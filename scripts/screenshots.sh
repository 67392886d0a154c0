#!/usr/bin/env bash
# scripts/screenshots.sh OUT_DIR
#
# Builds Plumet, starts the real program under Xvfb and writes a PNG of each
# window in its main states into OUT_DIR. After its own shots it sources
# every scripts/screenshots.d/*.sh (in name order), so other areas add shots
# by adding a file there. Such a file may use:
#
#   $OUT, $ROOT, $PLUMET, $CORPUS   output folder, checkout, built program,
#                                   shared image corpus (all absolute)
#   plumet_start NAME [KEY=VALUE...] [-- ARG...]
#       Starts plumet with a fresh profile NAME: its own XDG_CONFIG_HOME,
#       XDG_RUNTIME_DIR, XDG_CACHE_HOME and TMPDIR under $WORK/NAME. Each
#       KEY=VALUE is written into the settings file before the start
#       ("true"/"false", numbers and plain text as the settings file keeps
#       them). ARGs are plumet's own arguments. Ends a plumet still running.
#       Sets PLUMET_PID and PLUMET_HOME.
#   plumet_run [ARG...]
#       A later launch with the same profile: hands its arguments to the
#       running plumet and waits until it has ended.
#   wait_window TITLE [SECONDS [OTHER_THAN]]
#       Waits (default 20 s) until a visible window titled exactly TITLE
#       exists, passing over the window id OTHER_THAN (one closed before:
#       the window opened again is a new one); prints its window id. Fails
#       when none appears.
#   wait_window_gone WINDOW_ID [SECONDS]
#       Waits (default 20 s) until that window is no longer shown. Fails
#       when it stays.
#   step TEXT
#       Names what the run is doing now; a run that fails says which step
#       failed (and the last picture it wrote). Each file sourced from
#       scripts/screenshots.d starts as a step named after the file.
#   capture WINDOW_ID NAME
#       Writes $OUT/NAME.png of that window (after a short settle).
#   capture_title TITLE NAME
#       wait_window, then capture.
#   send_keys WINDOW_ID KEY...
#       Sends xdotool key names to the window (e.g. ctrl+comma, Escape).
#   click WINDOW_ID X Y
#       Clicks at X,Y inside the window (e.g. a menu title).
#   capture_screen NAME
#       Writes $OUT/NAME.png of the whole screen (open menus are windows
#       of their own).
#   plumet_quit
#       Ends the running plumet through its normal quit and waits for it.
#   widget_shots NAME FILTER
#       Runs the widget tests that FILTER selects (a gtest filter) on this
#       display with their own runtime folder $WORK/NAME; they save their
#       pictures into $OUT. Does nothing without the test executable.
#   start_xvfb SIZE LOG
#       Starts an X server of this run's own (e.g. SIZE 1600x2000x24) and
#       sets XVFB_STARTED_DISPLAY and XVFB_STARTED_PID; cleanup ends it.
#       A file that switches DISPLAY to it sets DISPLAY_PID to its pid too,
#       and restores both afterwards.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: scripts/screenshots.sh OUT_DIR" >&2
  exit 2
fi
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
OUT="$(cd "$1" && pwd)"
CORPUS="$(cd "$ROOT/../shared/corpus" && pwd)"
PLUMET="$ROOT/build/default/app/plumet"

(
  cd "$ROOT"
  scripts/deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target plumet shapewell_tool shapewell_imageio optimize_tool test_ui >/dev/null
)

WORK="$(mktemp -d "${TMPDIR:-/tmp}/plumet-shots.XXXXXX")"
XVFB_PIDS=""
DISPLAY_PID=""
PLUMET_PID=""
PLUMET_HOME=""

SHOTS_STEP="start"
SHOTS_LAST=""
step() {
  SHOTS_STEP="$*"
}

cleanup() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "screenshots: step failed: $SHOTS_STEP (last picture written: ${SHOTS_LAST:-none})" >&2
  fi
  if [ -n "$PLUMET_PID" ]; then kill "$PLUMET_PID" 2>/dev/null || true; fi
  for pid in $XVFB_PIDS; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb() {
  local size="$1" log="$2" n pid owner
  for n in $(seq 90 190); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    # -noreset: without it the server resets whenever its last client
    # goes (each plumet quit, each xdotool call) and, on a loaded machine,
    # drops a client connecting at that moment; plumet then aborts in Qt's
    # "could not connect to display". -r: no key repeat, so a key that a
    # busy machine holds down a moment too long is not typed again into the
    # window it opened.
    Xvfb ":$n" -screen 0 "$size" -nolisten tcp -noreset -r >"$log" 2>&1 &
    pid=$!
    XVFB_PIDS="$XVFB_PIDS $pid"
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      # Another run may have picked the same number at the same moment: the
      # server's lock file names the one that got it.
      owner="$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock" || true)"
      if [ "$owner" = "$pid" ] && DISPLAY=":$n" xdotool getmouselocation >/dev/null 2>&1; then
        XVFB_STARTED_DISPLAY=":$n"
        XVFB_STARTED_PID="$pid"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "screenshots: no X server of this run's own could be started (see $log)" >&2
  return 1
}

# A display of our own.
start_xvfb 1600x1000x24 "$WORK/xvfb.log"
export DISPLAY="$XVFB_STARTED_DISPLAY"
DISPLAY_PID="$XVFB_STARTED_PID"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

plumet_env() {
  # The maker's feeds point at a closed loopback port: shots never reach the network.
  ${PLUMET_EXEC:-} env HOME="$PLUMET_HOME/home" XDG_DATA_HOME="$PLUMET_HOME/data" KILN_APPS_FEED_URL="${KILN_APPS_FEED_URL:-http://127.0.0.1:9/apps.json}" \
    PLUMET_TEST_LOOPBACK_ORIGIN="${PLUMET_TEST_LOOPBACK_ORIGIN:-http://127.0.0.1}" \
    XDG_CONFIG_HOME="$PLUMET_HOME/config" XDG_RUNTIME_DIR="$PLUMET_HOME/runtime" \
    XDG_CACHE_HOME="$PLUMET_HOME/cache" TMPDIR="$PLUMET_HOME/tmp" "$@"
}

plumet_start() {
  plumet_quit
  if [ -n "$DISPLAY_PID" ] && ! kill -0 "$DISPLAY_PID" 2>/dev/null; then
    echo "screenshots: the X server of $DISPLAY has ended" >&2
    return 1
  fi
  local name="$1"
  shift
  PLUMET_HOME="$WORK/$name"
  mkdir -p "$PLUMET_HOME/config/Kiln" "$PLUMET_HOME/runtime" "$PLUMET_HOME/cache" "$PLUMET_HOME/tmp" \
    "$PLUMET_HOME/home/Downloads" "$PLUMET_HOME/data"
  chmod 700 "$PLUMET_HOME/runtime"
  local settings="$PLUMET_HOME/config/Kiln/Plumet.conf"
  echo "[General]" >"$settings"
  echo "MakerLinks.changelogFeed=http://127.0.0.1:9/plumet/changelog.json" >>"$settings"
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    echo "$1" >>"$settings"
    shift
  done
  [ "${1:-}" = "--" ] && shift
  # exec: PLUMET_PID is plumet itself, so plumet_quit ends it.
  (PLUMET_EXEC=exec plumet_env "$PLUMET" "$@") >"$PLUMET_HOME/plumet.log" 2>&1 &
  PLUMET_PID=$!
}

plumet_run() {
  plumet_env "$PLUMET" "$@" >>"$PLUMET_HOME/later.log" 2>&1
}

wait_window() {
  local title="$1" seconds="${2:-20}" except="${3:-}" id="" other=""
  if [ -n "$except" ]; then other=" other than $except"; fi
  for _ in $(seq 1 $((seconds * 10))); do
    id="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -vx "$except" | head -n 1 || true)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    if [ -n "$PLUMET_PID" ] && ! kill -0 "$PLUMET_PID" 2>/dev/null; then
      echo "screenshots: plumet ended before a window titled '$title'$other appeared:" >&2
      tail -n 20 "$PLUMET_HOME/plumet.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "screenshots: no window titled '$title'$other appeared" >&2
  return 1
}

wait_window_gone() {
  local id="$1" seconds="${2:-20}"
  for _ in $(seq 1 $((seconds * 10))); do
    # All of grep's input read: an early exit would fail xdotool under pipefail.
    if ! xdotool search --onlyvisible --name '' 2>/dev/null | grep -x "$id" >/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots: window $id is still shown after ${seconds} s" >&2
  return 1
}

capture() {
  # Let the window finish painting.
  sleep 0.7
  import -window "$1" "png:$OUT/$2.png"
  SHOTS_LAST="$2"
  echo "$OUT/$2.png"
}

capture_title() {
  local id
  id="$(wait_window "$1")"
  capture "$id" "$2"
}

send_keys() {
  local id="$1"
  shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" >/dev/null 2>&1 || true
  if ! xdotool key --window "$id" "$@" 2>/dev/null; then
    # A key that closes the window (Escape) leaves its release nowhere to
    # go: that is no failure once the window is gone.
    if xdotool search --onlyvisible --name '' 2>/dev/null | grep -x "$id" >/dev/null; then
      echo "screenshots: keys $* not delivered to window $id" >&2
      return 1
    fi
  fi
}

click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

capture_screen() {
  sleep 0.7
  import -window root "png:$OUT/$1.png"
  SHOTS_LAST="$1"
  echo "$OUT/$1.png"
}

plumet_quit() {
  if [ -n "$PLUMET_PID" ]; then
    kill -TERM "$PLUMET_PID" 2>/dev/null || true
    wait "$PLUMET_PID" 2>/dev/null || true
    PLUMET_PID=""
  fi
}

widget_shots() {  # NAME FILTER
  [ -x "$ROOT/build/default/tests/test_ui" ] || return 0
  mkdir -p "$WORK/$1"
  chmod 700 "$WORK/$1"
  PLUMET_SHOTS_DIR="$OUT" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/$1" \
    "$ROOT/build/default/tests/test_ui" --gtest_filter="$2" >/dev/null 2>&1
}

# The main window, opened with two corpus images, then a third handed over by
# a later launch.
step "main window"
cp "$CORPUS/emoji64/1f340.png" "$WORK/clover.png"
cp "$CORPUS/emoji64/1f388.png" "$WORK/balloon.png"
cp "$CORPUS/emoji64/1f36f.png" "$WORK/honey.png"
# A save folder is set, so no save-folder sheet holds the window.
mkdir -p "$WORK/main-saved"
plumet_start main saveLocation=custom "customSavePath=$WORK/main-saved" "customFolderURL=$WORK/main-saved" \
  -- "$WORK/clover.png" "$WORK/balloon.png"
capture_title "Plumet" main-opened-with-two
plumet_run "$WORK/honey.png"
capture_title "Plumet" main-third-from-later-launch

# The menus of the main window, and Settings opened with its shortcut.
step "menus and Settings"
main_id="$(wait_window "Plumet")"
for menu in "Plumet:22" "File:70" "Edit:112" "Help:152"; do
  click "$main_id" "${menu#*:}" 10
  capture_screen "menu-${menu%%:*}"
  xdotool key Escape
done
send_keys "$main_id" ctrl+comma
capture_title "Settings" settings-from-shortcut
plumet_quit

# What's New after an update: another version was seen last.
step "What's New"
plumet_start whats-new "KilnChangelog.LastSeenVersion=0.0.1"
capture_title "What's New in Plumet" whats-new
plumet_quit

# The install-location notice in its three states, and the shared small views.
step "install-location notice"
if [ -x "$ROOT/build/default/tests/test_ui" ]; then
  widget_shots test-runtime 'InstallLocationNoticeTest.*:SharedViews.*'
  ls "$OUT"/install-notice-*.png "$OUT"/shared-views.png
fi

shopt -s nullglob
for extra in "$ROOT"/scripts/screenshots.d/*.sh; do
  step "$(basename "$extra")"
  # shellcheck source=/dev/null
  source "$extra"
done
plumet_quit
