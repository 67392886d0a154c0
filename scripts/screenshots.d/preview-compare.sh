# The preview's comparison (movable and angled divider), side by side, a deep
# zoom with the navigator, and the trace inspector's tabs (sourced by
# scripts/screenshots.sh). Each shot opens the preview of a traced corpus
# image from a stored view state (--preview-state).
cp "$CORPUS/emoji64/1f388.png" "$WORK/balloon.png"

# The preview window of the running plumet: the newest visible window of
# that title (an earlier launch can leave an unmapped one behind).
preview_window() {
  wait_window "balloon.svg" 30 >/dev/null || return 1
  # The window sizes itself to the picture once it is decoded.
  sleep 3
  xdotool search --onlyvisible --name "^balloon.svg\$" | tail -n 1
}

preview_state_shot() {
  local name="$1" state="$2"
  shift 2
  printf '%s\n' "$state" >"$WORK/$name.json"
  plumet_start "$name" saveLocation=downloads "$@" -- --preview "$WORK/balloon.png" --preview-state "$WORK/$name.json"
  capture "$(preview_window)" "$name"
  plumet_quit
}

preview_state_shot preview-compare '{"previewMode": "comparison", "dividerPosition": 0.5}'
preview_state_shot preview-compare-angled \
  '{"comparisonLayoutMode": "angled", "angledTopHandleX": 0.7, "angledTopHandleY": 0, "angledBottomHandleX": 0.3, "angledBottomHandleY": 1}'
preview_state_shot preview-side-by-side '{"previewMode": "sideBySide"}'
preview_state_shot preview-deep-zoom \
  '{"previewMode": "comparison", "zoomLevel": 16, "offsetWidth": -3700, "offsetHeight": 300, "dividerPosition": 0.78}'

# The inspector's shots want a tall screen: a second display of 1600 × 2000.
MAIN_DISPLAY="$DISPLAY"
MAIN_DISPLAY_PID="$DISPLAY_PID"
start_xvfb 1600x2000x24 "$WORK/xvfb-tall.log"
TALL_PID="$XVFB_STARTED_PID"
export DISPLAY="$XVFB_STARTED_DISPLAY"
DISPLAY_PID="$TALL_PID"

inspector_shot() {
  local name="$1"
  shift
  plumet_start "$name" saveLocation=downloads previewInspectorVisible=true "$@" -- --preview "$WORK/balloon.png" \
    --preview-state "$WORK/preview-compare.json"
  local id
  id="$(preview_window)"
  xdotool windowsize "$id" 1400 1880 windowmove "$id" 100 40
  sleep 2
  capture "$id" "$name"
  plumet_quit
}

inspector_shot inspector-custom-preset conversionPreset="Studio Logo" \
  'CustomPresets="@ByteArray({\"Studio Logo\":{\"removeBackground\":true,\"backgroundTolerance\":24,\"filterSpeckle\":8,\"colorPrecision\":6}})"'
inspector_shot inspector-info previewInspectorTab=info
inspector_shot inspector-cutout-advanced conversionPreset=Cutout previewInspectorAdvancedCurves=true \
  autoOptimizeEnabled=true svgOptimizationPreset=aggressive

# A result saved with a value its preset does not have (Denoise Strong): the
# view that the save rebuilds, and the preview opened again from the main
# window, show the saved value with Reset enabled.
inspector_saved_shots() {
  step "inspector-saved: the preview opened"
  plumet_start inspector-saved saveLocation=downloads previewInspectorVisible=true \
    -- --preview "$WORK/balloon.png" --preview-state "$WORK/preview-compare.json"
  local id main closed
  id="$(preview_window)"
  xdotool windowsize "$id" 1400 1880 windowmove "$id" 100 40
  sleep 2
  step "inspector-saved: Denoise Strong saved"
  # Denoise's "Strong" segment in the inspector column at this window size.
  click "$id" 1348 412
  # The new settings are traced, then saved; the save rebuilds the view.
  sleep 4
  send_keys "$id" ctrl+s
  sleep 4
  id="$(preview_window)"
  xdotool windowsize "$id" 1400 1880 windowmove "$id" 100 40
  sleep 2
  capture "$id" inspector-saved-after-save
  step "inspector-saved: the saved preview closed (window $id)"
  closed="$id"
  send_keys "$closed" Escape
  wait_window_gone "$closed" 20
  step "inspector-saved: the preview reopened from the main window"
  main="$(wait_window "Plumet")"
  # The result's row in the main window.
  xdotool mousemove --window "$main" 60 85 click --repeat 2 --delay 80 1
  id="$(wait_window "balloon.svg" 30 "$closed")"
  echo "inspector-saved-reopened: closed preview window $closed, reopened preview window $id"
  # The window sizes itself to the picture once it is decoded.
  sleep 3
  xdotool windowsize "$id" 1400 1880 windowmove "$id" 100 40
  sleep 2
  capture "$id" inspector-saved-reopened
  plumet_quit
}
inspector_saved_shots

kill "$TALL_PID" 2>/dev/null || true
export DISPLAY="$MAIN_DISPLAY"
DISPLAY_PID="$MAIN_DISPLAY_PID"
