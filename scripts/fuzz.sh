#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) and runs one of them.
#   scripts/fuzz.sh                 lists the targets
#   scripts/fuzz.sh NAME [SECONDS]  runs fuzz_NAME for SECONDS (default 600) on all cores but one
# The corpus grows in build-fuzz/corpus/NAME, seeded from tests/fuzz/seeds/NAME when present;
# crashing inputs land in build-fuzz/artifacts/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"
if [ $# -eq 0 ]; then
  ls build-fuzz/fuzz | sed 's/^fuzz_//'
  exit 0
fi
name=$1
seconds=${2:-600}
corpus=build-fuzz/corpus/$name
artifacts=build-fuzz/artifacts/$name
mkdir -p "$corpus" "$artifacts"
seeds=()
[ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
workers=$(( $(nproc 2>/dev/null || echo 2) - 1 ))
[ "$workers" -ge 1 ] || workers=1
# A small stack (1 MiB instead of the usual 8), so that an input that makes a reader recurse
# deeply ends the run here instead of a worker thread with less stack in the field.
ulimit -s 1024
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -jobs="$workers" -workers="$workers" -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
