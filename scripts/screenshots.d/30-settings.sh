# The Settings window on each tab, opened with Ctrl+, from the main window; the
# Our Apps tab again with a cached app list (the feed itself cannot be
# reached, so the cached rows stay, their icons as tiles); the Presets tab
# renaming and asking to delete and the Our Apps tab with loaded icons and
# busy (drawn by the widget tests).
settings_shot() {
  local name="$1"
  shift
  plumet_start "$name" "$@" "customFolderURL=$WORK" "customSavePath=$WORK"
  settings_main="$(wait_window "Plumet")"
  send_keys "$settings_main" ctrl+comma
  capture_title "Settings" "$name"
  plumet_quit
}
for tab in general presets optimization apps about; do
  settings_shot "settings-$tab" "settingsSelectedTab=$tab"
done
mkdir -p "$WORK/settings-apps-cached/cache/com.harrowmark.plumet"
cat >"$WORK/settings-apps-cached/cache/com.harrowmark.plumet/kiln-apps.json" <<'JSON'
{"schema":1,"apps":[
  {"slug":"plumet","name":"Plumet","url":"https://harrowmark.com/plumet","tagline":"Raster images to clean SVG"},
  {"slug":"pixmoth","name":"Pixmoth","url":"https://harrowmark.com/pixmoth","tagline":"Shrink large photos losslessly","icon":"http://127.0.0.1:9/pixmoth.png"},
  {"slug":"tagmoth","name":"Tagmoth","url":"https://harrowmark.com/tagmoth","tagline":"","description":"Read, edit and strip the metadata of your images before you share them"},
  {"slug":"mailmoth","name":"Mailmoth","url":"https://harrowmark.com/mailmoth","tagline":"Mail merge for the desktop"}]}
JSON
settings_shot settings-apps-cached "settingsSelectedTab=apps"
if [ -x "$ROOT/build/default/tests/test_ui" ]; then
  PLUMET_TEST_LOOPBACK_ORIGIN=http://127.0.0.1 PLUMET_SHOTS_DIR="$OUT" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/test-runtime" \
    "$ROOT/build/default/tests/test_ui" --gtest_filter='SettingsWindow.TabsRender:OurAppsTabTest.Renders' >/dev/null 2>&1
  rm -f "$OUT"/settings-tab-*.png
  ls "$OUT"/settings-presets-*.png "$OUT"/settings-apps-rows.png "$OUT"/settings-apps-busy.png
fi
