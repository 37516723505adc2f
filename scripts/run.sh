#!/usr/bin/env bash
# Installs what is missing, builds, and starts the runtime host on port 58960.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=${PORT:-58960}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build/bin"
# The simulated headset, its tracker and camera; images submitted to the
# overlay go to a PNG.
export TARMIN_VR_SCENARIO=${TARMIN_VR_SCENARIO:-$root/platform/vr/scenarios/default.json}
export TARMIN_VR_SNAPSHOT=${TARMIN_VR_SNAPSHOT:-$build/overlay-snapshot.png}
echo "Overlay snapshot: $TARMIN_VR_SNAPSHOT (written about once a second while images are submitted)"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./TarminOverlay_Runtime "$port"
fi
exec ./TarminOverlay_Runtime "$port"
