# The large emoji sheet's preview in SVG mode (sourced by scripts/screenshots.sh):
# its Balanced trace has paths far longer than Qt SVG's parser takes in one
# piece, so this shows whether every colour is drawn.
cp "$CORPUS/large/emoji-sheet-4092.png" "$WORK/sheet.png"
printf '%s\n' '{"previewMode": "svg"}' >"$WORK/preview-sheet-svg.json"
plumet_start preview-sheet saveLocation=downloads -- --preview "$WORK/sheet.png" --preview-state "$WORK/preview-sheet-svg.json"
SHEET_ID="$(wait_window "sheet.svg" 120)"
# The window sizes itself and draws its tiles once the SVG is decoded.
sleep 8
SHEET_ID="$(xdotool search --onlyvisible --name '^sheet.svg$' | tail -n 1)"
capture "$SHEET_ID" preview-sheet-svg
plumet_quit
