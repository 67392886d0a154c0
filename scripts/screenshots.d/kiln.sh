# The What's New window (loaded from a local fixture server, and failed), the
# "More Apps from Harrowmark" menu, the apps page and both promotion banners,
# drawn on this display by the widget test executable. Sourced by
# scripts/screenshots.sh ($ROOT, $OUT, $WORK; DISPLAY and QT_QPA_PLATFORM set).
(cd "$ROOT" && cmake --build --preset default -j "$(nproc)" --target test_ui >/dev/null)
mkdir -p "$WORK/kiln/config" "$WORK/kiln/cache" "$WORK/kiln/runtime"
chmod 700 "$WORK/kiln/runtime"
XDG_CONFIG_HOME="$WORK/kiln/config" XDG_RUNTIME_DIR="$WORK/kiln/runtime" XDG_CACHE_HOME="$WORK/kiln/cache" \
  PLUMET_TEST_LOOPBACK_ORIGIN=http://127.0.0.1 PLUMET_SHOTS_DIR="$OUT" "$ROOT/build/default/tests/test_ui" --gtest_filter='KilnScreenshots.*' >"$WORK/kiln/shots.log" 2>&1
for shot in whats-new-loaded whats-new-failed apps-menu apps-tab promo-banners; do
  echo "$OUT/$shot.png"
done
