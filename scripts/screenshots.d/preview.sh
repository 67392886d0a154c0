# The preview window of a traced corpus image (sourced by scripts/screenshots.sh).
cp "$CORPUS/emoji64/1f340.png" "$WORK/preview-clover.png"
# A stored save location: no first-start sheet holds back the save the preview waits for.
plumet_start preview saveLocation=downloads -- --preview "$WORK/preview-clover.png"
capture_title "preview-clover.svg" preview-default
plumet_quit
