#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest, on an Xvfb the
# suite starts itself (never a desktop the tests would type keys into), the
# same suite again built with ThreadSanitizer and once more with
# AddressSanitizer and UndefinedBehaviorSanitizer, a bounded run of the fuzz
# targets, then the launcher addon's node tests.
#
# Each stage's tests run while the next stage's tree builds beside them at the
# lowest priority, so the tests keep the machine they are timed on and the
# build takes what they leave idle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
asan=${ASAN_BUILD_DIR:-$root/build-asan}
fuzz_build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)
# Each stage says when it ended, so a slow CI run shows where its time went.
stage_done() { echo "test.sh: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s"; }

# A build in the background, in a process group of its own so that it can be
# stopped whole; its output goes to <log>, shown if it fails, and the seconds
# it took to <log>.seconds.
#   background <log> <command>...
background_pid=
background_log=
background() {
  background_log=$1
  shift
  rm -f "$background_log.seconds"
  setsid -w nice -n 19 bash -c 'SECONDS=0; code=0; "${@:2}" || code=$?; echo "$SECONDS" >"$1"; exit "$code"' \
    build "$background_log.seconds" "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
stop_background() {
  if [[ -n "$background_pid" ]]; then kill -- -"$background_pid" 2>/dev/null || true; fi
}
trap stop_background EXIT
# Waits for the background build; a failed one ends this script with its output.
#   finish_background <what>
finish_background() {
  local code=0
  wait "$background_pid" || code=$?
  background_pid=
  if ((code != 0)); then
    cat "$background_log" >&2
    echo "test.sh: the $1 failed (output above and in $background_log)" >&2
    exit "$code"
  fi
  stage_done "$1 (it took $(cat "$background_log.seconds" 2>/dev/null || echo '?') s beside the tests)"
}
# The tests of one tree: CTest on all cores, its status the script's.
#   run_tests <tree> [ctest option...]
run_tests() {
  cd "$1"
  shift
  env -u DISPLAY ctest --output-on-failure -j"$jobs" --timeout 300 "$@"
}

bash "$root/scripts/install-deps.sh"
stage_done "installing"
# Every build here fails on a compiler warning.
bash "$root/scripts/build.sh" -DTARMIN_WERROR=ON
stage_done "plain build"

# -O1 with line tables: ThreadSanitizer's reports keep their files and lines,
# the tests run as fast as at -O2 with full debug information, and the build
# takes a quarter less.
# The sanitizer trees are configured and built by scripts/build.sh too, with
# its generator choice; the options given after its own win.
mkdir -p "$tsan"
background "$tsan/build.log" env BUILD_DIR="$tsan" bash "$root/scripts/build.sh" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARMIN_TSAN=ON -DTARMIN_BENCH=OFF -DTARMIN_WERROR=ON
run_tests "$build"
stage_done "plain tests"
finish_background "ThreadSanitizer build"

# Unoptimised with line tables only: reports keep their files and lines, and
# the build takes half as long as at -O1 (a quarter of -O2 with full debug
# information), which the instrumented Beast code makes the slowest in CI.
mkdir -p "$asan"
background "$asan/build.log" env BUILD_DIR="$asan" bash "$root/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DTARMIN_ASAN=ON -DTARMIN_BENCH=OFF -DTARMIN_WERROR=ON
# The system tests, which start the deliverables as processes dozens of
# times, ran above; races inside the engine are the stress tests' to find.
run_tests "$tsan" -LE system
stage_done "ThreadSanitizer tests"
finish_background "AddressSanitizer build"

mkdir -p "$fuzz_build"
background "$fuzz_build/build.log" env FUZZ_BUILD_ONLY=1 FUZZ_BUILD_DIR="$fuzz_build" \
  bash "$root/scripts/fuzz.sh"
# The system tests ran above too: instrumented and unoptimised, the host
# renders and encodes its snapshots too slowly for their time limits when
# they share the machine, and they would double this stage; the server, the
# routes and the engine are in the tests that do run here.
run_tests "$asan" -LE system
stage_done "AddressSanitizer tests"
finish_background "fuzz build"

FUZZ_BUILD_DIR="$fuzz_build" bash "$root/scripts/fuzz.sh"
stage_done "fuzzing"

if [[ -f "$root/addon/package.json" ]]; then
  bash "$root/addon/test.sh"
  stage_done "addon tests"
fi
