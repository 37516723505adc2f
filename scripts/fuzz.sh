#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer included) into build-fuzz/ (or $FUZZ_BUILD_DIR),
# then runs them side by side, each for $FUZZ_SECONDS seconds (30 by default)
# from its committed seeds. Fails when a target crashes, leaks, hits undefined
# behaviour or breaks one of its expectations; the input that did it is kept
# in build-fuzz/artifacts/. New inputs go to build-fuzz/corpus/, never into
# the source tree. Without clang++-14 it says so and builds nothing.
# FUZZ_BUILD_ONLY=1 builds the targets and runs none (scripts/test.sh builds
# them while other tests run, and runs them later).
#   scripts/fuzz.sh [target...]    (default: every target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}

if ! command -v clang++-14 >/dev/null || ! command -v clang-14 >/dev/null; then
  echo "fuzz: clang-14 is not installed, fuzz targets skipped"
  exit 0
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$root"/fuzz/*_fuzzer.cpp; do targets+=("$(basename "$src" _fuzzer.cpp)"); done
fi

# -O1 with line tables: fast enough to fuzz, and half the build time of -O2.
# Ninja compiles a library's sources while the libraries below it still build,
# which the few targets here gain the most from.
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARMIN_FUZZ=ON -DBUILD_TESTING=OFF -DTARMIN_BENCH=OFF -DTARMIN_WERROR=ON >/dev/null
if (($# == 0)); then
  cmake --build "$build" -j"$(nproc)" --target fuzzers
else
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"
fi
[[ "${FUZZ_BUILD_ONLY:-}" == 1 ]] && exit 0

mkdir -p "$build/artifacts"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name"
  dict=()
  [[ -f "$root/fuzz/$name.dict" ]] && dict=(-dict="$root/fuzz/$name.dict")
  # The first folder receives new inputs; the seeds are only read.
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "${dict[@]}" \
    "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$name.log" | grep -o '[0-9]*$' || true)
    echo "fuzz: $name clean after ${runs:-?} inputs in ${seconds}s"
  else
    failed=1
    echo "fuzz: $name FAILED; its output ($build/$name.log) ends:"
    tail -n 60 "$build/$name.log"
  fi
done
exit "$failed"
