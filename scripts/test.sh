#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest, on an Xvfb the
# suite starts itself (never a desktop the tests would type keys into), the
# same suite again built with ThreadSanitizer and once more with
# AddressSanitizer and UndefinedBehaviorSanitizer, a bounded run of the fuzz
# targets, then the launcher addon's node tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# Each stage says when it ended, so a slow CI run shows where its time went.
stage_done() { echo "test.sh: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s"; }
bash "$root/scripts/install-deps.sh"
stage_done "installing"
# Every build here fails on a compiler warning.
bash "$root/scripts/build.sh" -DTARMIN_WERROR=ON
stage_done "plain build"
cd "$build"
env -u DISPLAY ctest --output-on-failure -j"$(nproc)" --timeout 300
stage_done "plain tests"

tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARMIN_TSAN=ON -DTARMIN_BENCH=OFF \
  -DTARMIN_WERROR=ON >/dev/null
cmake --build "$tsan" -j"$(nproc)"
stage_done "ThreadSanitizer build"
cd "$tsan"
# The system tests, which start the deliverables as processes dozens of
# times, ran above; races inside the engine are the stress tests' to find.
env -u DISPLAY ctest --output-on-failure -j"$(nproc)" --timeout 300 -LE system
stage_done "ThreadSanitizer tests"

# Unoptimised with line tables only: reports keep their files and lines, and
# the build takes half as long as at -O1 (a quarter of -O2 with full debug
# information), which the instrumented Beast code makes the slowest in CI.
asan=${ASAN_BUILD_DIR:-$root/build-asan}
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DTARMIN_ASAN=ON -DTARMIN_BENCH=OFF -DTARMIN_WERROR=ON >/dev/null
cmake --build "$asan" -j"$(nproc)"
stage_done "AddressSanitizer build"
cd "$asan"
# The system tests ran above too: instrumented and unoptimised, the host
# renders and encodes its snapshots too slowly for their time limits when
# they share the machine, and they would double this stage; the server, the
# routes and the engine are in the tests that do run here.
env -u DISPLAY ctest --output-on-failure -j"$(nproc)" --timeout 300 -LE system
stage_done "AddressSanitizer tests"

bash "$root/scripts/fuzz.sh"
stage_done "fuzzing"

if [[ -f "$root/addon/package.json" ]]; then
  bash "$root/addon/test.sh"
  stage_done "addon tests"
fi
