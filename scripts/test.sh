#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest under Xvfb,
# the same suite again built with ThreadSanitizer, then the launcher addon's
# node tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 300

tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARMIN_TSAN=ON -DTARMIN_BENCH=OFF >/dev/null
cmake --build "$tsan" -j"$(nproc)"
cd "$tsan"
# The system tests, which start the deliverables as processes dozens of
# times, ran above; races inside the engine are the stress tests' to find.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 300 -LE system

if [[ -f "$root/addon/package.json" ]]; then
  bash "$root/addon/test.sh"
fi
