# The preview window of a traced corpus image (sourced by scripts/screenshots.sh).
cp "$CORPUS/emoji64/1f340.png" "$WORK/preview-clover.png"
plumet_start preview -- --preview "$WORK/preview-clover.png"
capture_title "preview-clover.svg" preview-default
plumet_quit
