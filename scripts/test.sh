#!/usr/bin/env bash
# Builds and runs every test: the normal build, the first-run check (scripts/first-run-check.sh:
# the run command's target alone, in a fresh folder, lays out the whole program folder and paints
# the skin), then the address+undefined and the thread sanitizer builds. Give one or
# more of "default", "firstrun", "asan", "tsan" to run only those.
# Installs the Debian packages it needs first (as root, or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(default firstrun asan tsan)

for preset in "${builds[@]}"; do
  if [ "$preset" = firstrun ]; then
    echo "=== firstrun: the run command's target alone in a fresh folder"
    ./scripts/first-run-check.sh "$jobs"
    continue
  fi
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  # The sanitizer options and the leak suppressions come with the test presets.
  ctest --preset "$preset" -j "$jobs"
done
