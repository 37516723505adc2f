#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR); arguments go
# to the configure step (scripts/test.sh passes -DTARMIN_WERROR=ON).
#   scripts/build.sh [-D<option>=<value>...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
