#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) and runs all of them at
# once for MINUTES (default 10), WORKERS processes each (default 2), so the machine stays usable.
#   scripts/fuzz-all.sh [MINUTES] [WORKERS]
# Corpora grow in build-fuzz/corpus/NAME (seeded from tests/fuzz/seeds/NAME), crashing inputs land
# in build-fuzz/artifacts/NAME, each run's log in build-fuzz/logs/NAME.log. At the end a line per
# target: executions, corpus files, and the crashing inputs found (none expected).
# The single-target form is scripts/fuzz.sh NAME SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
workers=${2:-2}
seconds=$(( minutes * 60 ))
./scripts/install-deps.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 8
mkdir -p build-fuzz/logs
# A small stack (1 MiB instead of the usual 8), so that an input that makes a reader recurse
# deeply ends the run here instead of a worker thread with less stack in the field.
ulimit -s 1024
names=()
pids=()
for binary in build-fuzz/fuzz/fuzz_*; do
  name=${binary##*/fuzz_}
  corpus=build-fuzz/corpus/$name
  artifacts=build-fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  # With -jobs each worker writes fuzz-N.log in the current folder: run from the log folder.
  mkdir -p "build-fuzz/logs/$name"
  ( cd "build-fuzz/logs/$name" &&
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "../../fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -jobs="$workers" -workers="$workers" -artifact_prefix="../../artifacts/$name/" \
      "../../corpus/$name" "${seeds[@]/#/../../../}" ) >"build-fuzz/logs/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || status=1
done
printf '%-10s %14s %8s %s\n' target executions corpus crashes
for name in "${names[@]}"; do
  execs=0
  for log in build-fuzz/logs/$name/fuzz-*.log; do
    # The last status line of each worker carries its execution count ("#N ...").
    n=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    execs=$(( execs + ${n:-0} ))
  done
  corpus=$(find "build-fuzz/corpus/$name" -type f | wc -l)
  crashes=$(find "build-fuzz/artifacts/$name" -type f | wc -l)
  printf '%-10s %14s %8s %s\n' "$name" "$execs" "$corpus" "$crashes"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
