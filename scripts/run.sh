#!/usr/bin/env bash
# Builds the program and starts it from its program folder, build/Vellumor/.
# Arguments are passed on ("minimize" starts it in the tray).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target Vellumor
exec ./build/Vellumor/Vellumor "$@"
