# The Settings window on each tab, opened with Ctrl+, from the main window; the
# Presets tab renaming and asking to delete (drawn by the widget test).
for tab in general presets optimization apps about; do
  plumet_start "settings-$tab" "settingsSelectedTab=$tab" "customFolderURL=$WORK" "customSavePath=$WORK"
  settings_main="$(wait_window "Plumet")"
  send_keys "$settings_main" ctrl+comma
  capture_title "Settings" "settings-$tab"
  plumet_quit
done
if [ -x "$ROOT/build/default/tests/test_ui" ]; then
  PLUMET_SCREENSHOT_DIR="$OUT" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/test-runtime" \
    "$ROOT/build/default/tests/test_ui" --gtest_filter='SettingsWindow.TabsRender' >/dev/null 2>&1
  rm -f "$OUT"/settings-tab-*.png
  ls "$OUT"/settings-presets-*.png
fi
