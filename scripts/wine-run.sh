#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet: the cross build's ctest and its test
# discovery call it with the program and its arguments (cmake/mingw-w64.cmake names it).
# The Wine prefix is WINEPREFIX, by default build-windows/wine; it is made on the first call
# (once, under a lock, since ctest runs several tests at once), without a display, without the
# Mono and Gecko installers, and every step is bounded so that a stuck Wine cannot hang a run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
run_limit="${VELLUMOR_WINE_TIMEOUT:-600}"

command -v wine >/dev/null || { echo "wine-run: wine is not installed" >&2; exit 1; }
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/.vellumor-ready" ]; then
  (
    flock -w 300 9 || { echo "wine-run: the Wine prefix stays locked" >&2; exit 1; }
    if [ ! -f "$WINEPREFIX/.vellumor-ready" ]; then
      timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wine-run: wineboot failed" >&2; exit 1; }
      timeout 60 wineserver -w || true
      touch "$WINEPREFIX/.vellumor-ready"
    fi
  ) 9>"$WINEPREFIX/.lock"
fi

exec timeout -k 10 "$run_limit" wine "$@"
