#!/usr/bin/env bash
# Builds and runs every test: the normal build, the style and fault checks on its compile
# commands (scripts/lint.sh), the first-run check (scripts/first-run-check.sh: the run command's
# target alone, in a fresh folder, lays out the whole program folder and paints the skin), then
# the address+undefined and the thread sanitizer builds (the latter with clang, whose
# thread-safety analysis checks the lock annotations), then the Windows cross build of the
# libraries without Qt with their tests under Wine (docs/porting.md), then the Debian package
# check (scripts/package-test.sh). Give one or more of "default", "lint", "firstrun", "asan",
# "tsan", "windows", "package" to run only those.
# Installs the Debian packages it needs first (as root, or with sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(default lint firstrun asan tsan windows package)

# Both checks: every C++ file formatted (./scripts/lint.sh fix mends it) and clang-tidy clean.
lint_checks=all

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
  if [ "$preset" = lint ]; then
    echo "=== lint: ${lint_checks}"
    [ -f build/compile_commands.json ] || cmake --preset default >/dev/null
    ./scripts/lint.sh "$lint_checks"
    continue
  fi
  if [ "$preset" = firstrun ]; then
    echo "=== firstrun: the run command's target alone in a fresh folder"
    ./scripts/first-run-check.sh "$jobs"
    continue
  fi
  if [ "$preset" = windows ]; then
    echo "=== windows: MinGW-w64 cross build, tests under Wine"
    cmake --preset windows >/dev/null
    timeout 1800 cmake --build --preset windows -j "$jobs"
    # Bounded: a Wine that hangs must not hold the run (each test has its own limit as well).
    timeout 900 ctest --preset windows -j "$jobs"
    continue
  fi
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  # The sanitizer options and the leak suppressions come with the test presets.
  ctest --preset "$preset" -j "$jobs"
done
