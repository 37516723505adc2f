#!/usr/bin/env bash
# Installs what is missing, builds, and starts the runtime host on port 58960.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=${PORT:-58960}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build/bin"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./TarminOverlay_Runtime "$port"
fi
exec ./TarminOverlay_Runtime "$port"
