#!/usr/bin/env bash
# The first run of a fresh clone: builds only the target that scripts/run.sh builds, with the
# default preset's settings, in a fresh folder (build-firstrun/), then checks that the program
# folder holds everything the program needs (the settings file, the font, Resource/ and every
# skin file skingen draws, byte for byte) and that the window's first paint is the skin: the
# program is started under Xvfb without a board and its window compared with the skin's
# bitmaps. The window grabber comes from the default build (built here when it is missing).
#   scripts/first-run-check.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc 2>/dev/null || echo 2)}
build=build-firstrun
program=$build/Vellumor

fail() {
  echo "first-run: FAIL: $*" >&2
  exit 1
}

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

rm -rf "$build"
cmake --preset default -B "$build" >/dev/null
# The same target as scripts/run.sh, and nothing else.
cmake --build "$build" -j "$jobs" --target Vellumor

# The program folder: every file the start-up checks and the skin need.
for name in Vellumor vellumor-window vellumord LED.ini VellumorFont.txt VellumorUnicodeFont.txt vellumor-pictures.so vellumor-voice-pulse.so vellumor-mqtt.so Resource UI; do
  [ -e "$program/$name" ] || fail "$program/$name is missing after building the Vellumor target"
done
cmp -s data/VellumorFont.txt "$program/VellumorFont.txt" || fail "$program/VellumorFont.txt differs from data/"
reference=$(mktemp -d)
work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill -- -"$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$reference" "$work"
}
trap cleanup EXIT
[ -n "$(ls -A "$program/UI")" ] || fail "$program/UI is empty after building the Vellumor target: the window would be black"
# The reference skin, drawn anew by the generator (built by now when the target depends on it).
cmake --build "$build" --target skingen >/dev/null
"$build/tools/skingen/skingen" "$reference" >/dev/null
skin_files=$(find "$reference" -type f | wc -l)
[ "$skin_files" -gt 0 ] || fail "skingen drew no files"
diff -r "$reference" "$program/UI" >/dev/null || fail "$program/UI is not the skin skingen draws: $(diff -rq "$reference" "$program/UI" | head -3)"

# The first paint: the program under Xvfb, with a home, a runtime folder and a board folder of
# its own (empty: no board, and never the real hardware).
grab=build/tests/e2e/vellumor_e2e_grab
if [ ! -x "$grab" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target vellumor_e2e_grab
fi
mkdir -p "$work/home" "$work/runtime" "$work/boards"
chmod 700 "$work/runtime"
exec 3> "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 2>"$work/xvfb.log" &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -1 "$work/display")"
run_env=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8
         DISPLAY="$display" QT_QPA_PLATFORM=xcb VELLUMOR_HID_SOCKETS="$work/boards")
setsid "${run_env[@]}" "$program/Vellumor" >"$work/program.log" 2>&1 &
app_pid=$!

window=
for _ in $(seq 100); do
  for id in $("${run_env[@]}" xdotool search --onlyvisible --name '^Vellumor$' 2>/dev/null); do
    if "${run_env[@]}" xdotool getwindowgeometry "$id" | grep -q 'Geometry: 420x512'; then
      window=$id
    fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the main window did not appear: $(cat "$work/program.log")"

# The background's top-left part (left of the title buttons) and the Add button are the skin's
# own pixels wherever the window has painted.
ui=$program/UI
result=
for _ in $(seq 50); do
  result=$("${run_env[@]}" "$grab" "$window" "$build/first-paint.png" \
             --compare 0 0 "$ui/Main - Background with text.bmp" 380 21 \
             --compare 18 35 "$ui/Main - Add.bmp" || true)
  read -r _ _ _ _ _ background add <<<"$result"
  [ "${background:-x}" = 0 ] && [ "${add:-x}" = 0 ] && break
  sleep 0.2
done
[ "${background:-x}" = 0 ] && [ "${add:-x}" = 0 ] ||
  fail "the first paint is not the skin (grab: $result; differing pixels: background ${background:-?}, Add ${add:-?})"
echo "first-run: OK: the Vellumor target alone lays out the program folder ($skin_files skin files) and the window paints the skin"
