# What the intake tells: the alert listing items that could not be added (a
# missing path, a ZIP with an unsafe entry name and a text file, given on the
# command line beside one image), and the toolbar while a big archive is
# being unpacked, with its Cancel button. Sourced by scripts/screenshots.sh.
intake_in="$WORK/intake-in"
mkdir -p "$intake_in"
cp "$CORPUS/emoji64/1f340.png" "$intake_in/clover.png"
echo "notes" >"$intake_in/notes.txt"
# One empty entry named "../escaped.txt", stored: local header, central
# directory, end record.
{
  printf 'PK\003\004\024\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\016\000\000\000../escaped.txt'
  printf 'PK\001\002\024\000\024\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\016\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000../escaped.txt'
  printf 'PK\005\006\000\000\000\000\001\000\001\000\074\000\000\000\054\000\000\000\000\000'
} >"$intake_in/unsafe.zip"
intake_save="$WORK/intake-out"
mkdir -p "$intake_save"
plumet_start intake-refused saveLocation=custom "customSavePath=$intake_save" "customFolderURL=$intake_save" \
  -- "$intake_in/clover.png" "$intake_in/missing.png" "$intake_in/unsafe.zip" "$intake_in/notes.txt"
wait_window "Plumet" >/dev/null
sleep 1.5
capture_screen intake-refusal-alert
plumet_quit

# The toolbar while an archive unpacks (the widget, as its test drives it).
if [ -x "$ROOT/build/default/tests/test_ui" ]; then
  widget_shots intake-runtime 'MainViewTest.TheToolbarShowsALongExpansion*'
  ls "$OUT/main-expansion-progress.png"
fi
