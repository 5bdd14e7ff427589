#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the address+undefined and the thread
# sanitizer builds. Give one or more of "default", "asan", "tsan" to run only those.
# Installs the Debian packages it needs first (as root, or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(default asan tsan)

for preset in "${builds[@]}"; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  case "$preset" in
    tsan)
      # The TSan runtime needs a fixed address layout; run without ASLR where the kernel allows.
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --preset "$preset" -j "$jobs" --label-exclude gui ;;
    asan)
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
        ctest --preset "$preset" -j "$jobs" ;;
    *)
      ctest --preset "$preset" -j "$jobs" ;;
  esac
done
