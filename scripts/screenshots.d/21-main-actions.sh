# The main window's actions: a batch running (toolbar progress bar, footer
# clock), its results (footer statistics), a batch export in progress, the
# suitability sheet for a noise image and the save-folder sheet on fresh
# settings. Sourced by scripts/screenshots.sh.

actions_out="$WORK/actions-out"
actions_export="$WORK/actions-export"
mkdir -p "$actions_out" "$actions_export"
actions_inputs=("$CORPUS"/lineart512/*.png "$CORPUS/large/emoji-sheet-4092.png")

# Running and finished, saving into a custom folder; exports start as Outline.
# Started in the export folder, where the folder panel opens.
pushd "$actions_export" >/dev/null
plumet_start actions saveLocation=custom "customSavePath=$actions_out" "customFolderURL=$actions_out" \
  suppressSuitabilityWarning=true exportProfile=outline -- "${actions_inputs[@]}"
popd >/dev/null
main_id="$(wait_window "Plumet")"
sleep 2.5
capture "$main_id" main-actions-processing
for _ in $(seq 1 1800); do
  saved=$(find "$actions_out" -name '*.svg' | wc -l)
  [ "$saved" -ge "${#actions_inputs[@]}" ] && break
  sleep 0.1
done
sleep 1.5
capture "$main_id" main-actions-results

# Export all with File > Export… (Ctrl+Shift+E), which calls the toolbar's export-all.
send_keys "$main_id" ctrl+shift+e
panel_id="$(wait_window "Choose a folder for the ${#actions_inputs[@]} exported SVGs")"
capture "$panel_id" main-actions-export-panel
# The panel shows the export folder; Return chooses it.
progress_id=""
for _ in 1 2 3; do
  xdotool key Return
  for _ in $(seq 1 30); do
    progress_id="$(xdotool search --onlyvisible --name "^Exporting " 2>/dev/null | head -n 1 || true)"
    [ -n "$progress_id" ] && break 2
    sleep 0.1
  done
done
if [ -n "$progress_id" ]; then
  sleep 0.5
  capture "$progress_id" main-actions-export-progress
else
  echo "screenshots: the export progress sheet did not appear" >&2
fi
plumet_quit

# A noise image is graded poor: the sheet holds the batch.
convert -size 640x420 xc:'rgb(128,128,128)' -type TrueColor +noise Random -depth 8 "$WORK/noise.png"
plumet_start actions-noise saveLocation=custom "customSavePath=$actions_out" "customFolderURL=$actions_out" \
  -- "$WORK/noise.png"
capture_title "This image won't trace well" main-actions-suitability-sheet
plumet_quit

# Fresh settings: no custom folder yet, so the save-folder sheet comes first.
plumet_start actions-fresh
capture_title "Save Location Permission Needed" main-actions-permission-sheet
plumet_quit
