#!/usr/bin/env bash
# The style and fault checks CI runs: every C++ file formatted as .clang-format says, and
# clang-tidy clean (.clang-tidy) on the program's sources, clang's thread-safety analysis
# included, so the lock annotations are checked in the Qt code too (the clang build that makes
# them errors, the tsan preset, builds no Qt). Needs a configured build folder for clang-tidy's
# compile commands (default: build/, from `cmake --preset default`).
#   ./scripts/lint.sh            both checks
#   ./scripts/lint.sh format     only the format check
#   ./scripts/lint.sh tidy       only clang-tidy
#   ./scripts/lint.sh fix        reformat every file in place
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case "$what" in
  all | format | tidy | fix) ;;
  *) echo "usage: $0 [all|format|tidy|fix]" >&2; exit 2 ;;
esac
build=${VELLUMOR_LINT_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# The machine may be shared: at most six clang-tidy processes at once.
[ "$jobs" -le 6 ] || jobs=6

mapfile -t sources < <(git ls-files '*.cpp' '*.h')

if [ "$what" = fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

if [ "$what" = all ] || [ "$what" = format ]; then
  echo "=== lint: clang-format"
  if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: files above are not formatted; run ./scripts/lint.sh fix" >&2
    exit 1
  fi
fi

if [ "$what" = all ] || [ "$what" = tidy ]; then
  echo "=== lint: clang-tidy"
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
    exit 1
  fi
  # The sources of other systems (Windows, macOS, systems without hidraw) are not built here.
  mapfile -t program < <(git ls-files 'src/*.cpp' | grep -v 'Windows\.cpp$\|Mac\.cpp$\|Other\.cpp$')
  printf '%s\n' "${program[@]}" |
    xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wthread-safety 2>/dev/null > "$build/clang-tidy.log" || true
  if grep -q 'error:\|warning:' "$build/clang-tidy.log"; then
    grep -A3 'error:\|warning:' "$build/clang-tidy.log" >&2
    echo "lint: clang-tidy found the faults above" >&2
    exit 1
  fi
fi
echo "=== lint: clean"
