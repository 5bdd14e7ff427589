#!/usr/bin/env bash
# Builds the soak program with the address and undefined sanitizers (in build-soak/, without Qt)
# and runs it for MINUTES (default 60): playback at 0 ms per step against a simulated board,
# with unplug/replug cycles every 5 minutes. Samples go to build-soak/soak.csv, the summary to
# the standard output; the leak checker runs at exit.
#   scripts/soak.sh [MINUTES] [extra vellumor_soak options]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
shift || true
cmake -S . -B build-soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMOR_SANITIZE=address,undefined -DVELLUMOR_BUILD_GUI=OFF -DVELLUMOR_BUILD_TESTS=OFF \
  -DVELLUMOR_BUILD_BENCH=ON >/dev/null
cmake --build build-soak -j 8 --target vellumor_soak
# A small quarantine: the sanitizer keeps freed blocks this long before reusing them, and the
# default 256 MB would take most of the run to fill, reading as slow growth.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:quarantine_size_mb=8" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  build-soak/bench/soak/vellumor_soak --minutes "$minutes" --csv build-soak/soak.csv "$@"
