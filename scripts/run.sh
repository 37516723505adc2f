#!/usr/bin/env bash
# Installs what is missing, builds, starts the runtime host on port 58960 and
# pairs the keyboard with the simulated tracker through the control API.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=${PORT:-58960}
# The tracked device the keyboard is fixed to; empty: no pairing, and the
# keyboard follows the headset.
tracker=${TRACKER-SIM-TRK-0042}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "$build/bin"
# The simulated headset, its tracker and camera; images submitted to the
# overlay go to a PNG.
export TARMIN_VR_SCENARIO=${TARMIN_VR_SCENARIO:-$root/platform/vr/scenarios/default.json}
export TARMIN_VR_SNAPSHOT=${TARMIN_VR_SNAPSHOT:-$build/overlay-snapshot.png}
echo "Overlay snapshot: $TARMIN_VR_SNAPSHOT (the image submitted to the overlay, written about once a second)"

# Sends {"id": tracker} to "/setKbdTrackerDeviceId" once the server answers,
# as a client application would.
pair_tracker() {
  /usr/bin/python3 - "$port" "$tracker" <<'PY'
import asyncio, json, sys
import websockets

async def main(port, serial):
    for _ in range(300):
        try:
            async with websockets.connect(f"ws://127.0.0.1:{port}/setKbdTrackerDeviceId") as ws:
                await ws.send(json.dumps({"id": serial}))
                print(f"Paired the keyboard with tracker {serial}: {await ws.recv()}", flush=True)
                return
        except OSError:
            await asyncio.sleep(0.1)
    print(f"Could not reach the control API on port {port} to pair the keyboard", flush=True)

asyncio.run(main(int(sys.argv[1]), sys.argv[2]))
PY
}

# Detached, so the host can take over this shell's process and its Ctrl+C.
[[ -n "$tracker" ]] && ( (pair_tracker || true) & )
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ./TarminOverlay_Runtime "$port"
fi
exec ./TarminOverlay_Runtime "$port"
