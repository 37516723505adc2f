#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest under Xvfb,
# then the launcher addon's node tests when the addon is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 300
if [[ -f "$root/addon/package.json" ]]; then
  bash "$root/addon/test.sh"
fi
