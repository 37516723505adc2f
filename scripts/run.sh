#!/usr/bin/env bash
# Installs what is missing, builds, and runs the runtime host on port 58960
# (or $PORT) with the simulated headset, the stand-in analytics client and
# the shipped resources, under a private Xvfb when there is no display. Pairs
# the keyboard with the simulated tracker through the control API, so the
# overlay's snapshot shows the keyboard at the tracker's pose. Ctrl+C asks the
# host to stop through the API ("/stopOverlay": the user settings are saved
# and the engine stops), then ends the Xvfb it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=${PORT:-58960}
# The tracked device the keyboard is fixed to; empty: no pairing, and the
# keyboard follows the headset.
tracker=${TRACKER-SIM-TRK-0042}
python=/usr/bin/python3  # Debian's, which python3-websockets belongs to

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# What a run writes (the log, the analytics lines, the snapshot) goes to
# build/run; the saved settings go to Resources beside the host, which a
# rebuild keeps.
run=$build/run
mkdir -p "$run/telemx"
cp "$build/tests/telemx_standin" "$run/telemx/telemx.exe"
export TARMIN_VR_SCENARIO=${TARMIN_VR_SCENARIO:-$root/platform/vr/sim/scenarios/default.json}
export TARMIN_VR_SNAPSHOT=${TARMIN_VR_SNAPSHOT:-$run/overlay-snapshot.png}

xvfb_pid=
host_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  # A session of its own, so Ctrl+C reaches this script only; the server
  # writes its display number to fd 3 once it accepts clients.
  display_file=$(mktemp)
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$display_file" ]] && break; sleep 0.1; done
  [[ -s "$display_file" ]] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  echo "No display: started Xvfb on $DISPLAY"
fi

# One request on a fresh connection to the control API, as a client would
# make it; retried while the host is still starting.
api() {
  "$python" - "$port" "$1" "$2" <<'PY'
import asyncio, sys
import websockets

async def main(port, path, text):
    for _ in range(300):
        try:
            async with websockets.connect(f"ws://127.0.0.1:{port}{path}") as ws:
                await ws.send(text)
                print(f"{path} {text} -> {await ws.recv()}", flush=True)
                return 0
        except OSError:
            await asyncio.sleep(0.1)
    print(f"Could not reach the control API on port {port}", flush=True)
    return 1

sys.exit(asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3])))
PY
}

stopping=
stop() {
  [[ -n "$stopping" ]] && return
  stopping=1
  echo
  echo "Stopping the runtime host..."
  api /stopOverlay null || kill "$host_pid" 2>/dev/null || true
}
trap stop INT TERM

cd "$run"
# Its own session too: Ctrl+C must not end it before it has stopped cleanly.
setsid "$build/bin/TarminOverlay_Runtime" "$port" &
host_pid=$!

echo "Runtime host (pid $host_pid) on port $port: ws://127.0.0.1:$port/<route>"
echo "Overlay snapshot: $TARMIN_VR_SNAPSHOT (the image submitted to the overlay, written about once a second)"
echo "Log: $run/logs, analytics lines: $run/telemx/received.txt, settings: $build/bin/Resources"
echo "Press Ctrl+C to stop."
if [[ -n "$tracker" ]]; then api /setKbdTrackerDeviceId "{\"id\":\"$tracker\"}" || true; fi

# wait returns early when a signal's trap runs; go on waiting for the host.
status=0
while kill -0 "$host_pid" 2>/dev/null; do
  wait "$host_pid" && status=0 || status=$?
done
echo "Runtime host exited with status $status"
exit "$status"
