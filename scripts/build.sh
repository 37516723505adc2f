#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR); arguments go
# to the configure step, after its own (scripts/test.sh builds its three
# trees with it, each with -DTARMIN_WERROR=ON and the sanitizer trees' options).
#   scripts/build.sh [-D<option>=<value>...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# A new tree is built with Ninja where it is installed: it compiles a
# library's sources while the libraries below it still build, which make
# does not, and the build takes a fifth less. A tree configured before keeps
# its generator.
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
