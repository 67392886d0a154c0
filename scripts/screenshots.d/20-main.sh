# The main window: empty, with the drop highlight over a list, while a batch
# is tracing, and with finished results. A custom save folder is set through
# the settings before each launch. Sourced by scripts/screenshots.sh.
MAIN_OUT="$WORK/main-out"
mkdir -p "$MAIN_OUT"
MAIN_SAVE=("saveLocation=custom" "customFolderURL=$MAIN_OUT" "customSavePath=$MAIN_OUT" "autoSaveEnabled=true")
MAIN_FILES=()
for name in 1f340 1f388 1f36f; do MAIN_FILES+=("$CORPUS/emoji64/$name.png"); done
for name in filled-cloud-computing filled-send-2; do MAIN_FILES+=("$CORPUS/lineart512/$name.png"); done

# Captures once the window has painted (a first start may map the window
# before its first paint).
main_capture() {
  local id="$1" name="$2" mean=0
  for _ in $(seq 1 40); do
    capture "$id" "$name" >/dev/null
    mean="$(convert "$OUT/$name.png" -format '%[fx:int(mean*100)]' info:)"
    [ "$mean" -gt 5 ] && break
  done
  echo "$OUT/$name.png"
}

plumet_start main-empty "${MAIN_SAVE[@]}"
main_capture "$(wait_window "Plumet")" main-empty

plumet_start main-dropping "${MAIN_SAVE[@]}" "debugShowDropOverlay=true" -- "${MAIN_FILES[@]:0:2}"
main_capture "$(wait_window "Plumet")" main-dropping

# One worker: the large sheet traces while the others wait. The sheet is
# graded poor; its warning has a picture of its own (main-actions).
plumet_start main-processing "${MAIN_SAVE[@]}" "maxConcurrentOperations=1" "suppressSuitabilityWarning=true" -- \
  "$CORPUS/large/emoji-sheet-4092.png" "${MAIN_FILES[@]}"
id="$(wait_window "Plumet")"
sleep 2
main_capture "$id" main-processing

rm -f "$MAIN_OUT"/*
plumet_start main-results "${MAIN_SAVE[@]}" -- "${MAIN_FILES[@]}"
id="$(wait_window "Plumet")"
for _ in $(seq 1 600); do
  [ "$(find "$MAIN_OUT" -name '*.svg' | wc -l)" -ge "${#MAIN_FILES[@]}" ] && break
  sleep 0.1
done
main_capture "$id" main-results
plumet_quit

# The finished results again with large system fonts (1.5×): each row takes
# the height its title, status and hint lines need.
rm -f "$MAIN_OUT"/*
QT_FONT_DPI=144 plumet_start main-results-large-font "${MAIN_SAVE[@]}" -- "${MAIN_FILES[@]}"
id="$(wait_window "Plumet")"
for _ in $(seq 1 600); do
  [ "$(find "$MAIN_OUT" -name '*.svg' | wc -l)" -ge "${#MAIN_FILES[@]}" ] && break
  sleep 0.1
done
main_capture "$id" main-results-large-font
plumet_quit
