#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the address+undefined and the thread
# sanitizer builds, then the Debian package check. Give one or more of "default", "asan", "tsan",
# "package" to run only those.
# Installs the Debian packages it needs first (as root, or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(default asan tsan package)

# The .deb built, installed, run by an unprivileged user and removed again (needs root).
package_check() {
  echo "=== package: build, install, run, remove"
  ./scripts/package-test.sh
}

for preset in "${builds[@]}"; do
  if [ "$preset" = package ]; then
    package_check
    continue
  fi
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  # The sanitizer options and the leak suppressions come with the test presets.
  ctest --preset "$preset" -j "$jobs"
done
