#!/usr/bin/env bash
# Installs what is missing, builds, and runs the runtime host on port 58960
# (or $PORT) with the simulated headset, the stand-in analytics client and
# the shipped resources, under a private Xvfb when there is no display. Pairs
# the keyboard with the simulated tracker through the control API, so the
# overlay's snapshot shows the keyboard at the tracker's pose. Ctrl+C asks the
# host to stop through the API ("/stopOverlay": the user settings are saved
# and the engine stops); a second one only says to wait, a third ends the
# host at once. The Xvfb it started ends after the host, and the script ends
# with the host's status. The build is quiet: its output goes to
# build/run-build.log and is shown only when it fails. NO_BUILD=1 skips
# installing and building and runs what BUILD_DIR holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
default_port=58960
port=${PORT:-$default_port}
# The tracked device the keyboard is fixed to; empty: no pairing, and the
# keyboard follows the headset.
tracker=${TRACKER-SIM-TRK-0042}
python=/usr/bin/python3  # Debian's, which python3-websockets belongs to

# What a run writes (the log, the analytics lines, the snapshot) goes to
# build/run (build/run-<port> for another port, so runs on two ports can go
# on side by side); the saved settings go to Resources beside the host, which
# a rebuild keeps.
run=$build/run
[[ "$port" == "$default_port" ]] || run=$build/run-$port
mkdir -p "$run/telemx"
# Held by this script and what it starts, for as long as the run goes on: a
# second run here would replace the analytics client under the first.
lock=$run/run.lock
exec 9>>"$lock"
if ! flock -n 9; then
  echo "A run is already going on port $port from $run (run.sh pid $(cat "$lock" 2>/dev/null))." >&2
  echo "Stop it with Ctrl+C in its terminal, or start this one on another port: PORT=$((port < 65533 ? port + 1 : port - 1)) bash scripts/run.sh" >&2
  exit 1
fi
echo "$$" >"$lock"

if [[ "${NO_BUILD:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh"
  # The build's own lines go to a log, shown only when it fails: what a user
  # reads here is the host's, after one line about the build.
  mkdir -p "$build"
  build_log=$build/run-build.log
  printf 'Building... '
  started=$SECONDS
  if ! BUILD_DIR=$build bash "$root/scripts/build.sh" >"$build_log" 2>&1; then
    echo
    cat "$build_log" >&2
    echo "The build failed (output above and in $build_log)" >&2
    exit 1
  fi
  # Resources are copied on every build; a compile or a link is real work.
  if grep -qE 'Building (C|CXX) object|Linking ' "$build_log"; then
    echo "built in $((SECONDS - started)) s (output in $build_log)"
  else
    echo "up to date"
  fi
fi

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
# make it; retried while the host is still starting, never after it ended.
api() {
  "$python" - "$port" "$1" "$2" "$host_pid" <<'PY'
import asyncio, os, sys
import websockets

async def main(port, path, text, host):
    for _ in range(300):
        try:
            async with websockets.connect(f"ws://127.0.0.1:{port}{path}") as ws:
                await ws.send(text)
                print(f"{path} {text} -> {await ws.recv()}", flush=True)
                return 0
        except OSError:
            try:
                os.kill(host, 0)
            except ProcessLookupError:
                break
            await asyncio.sleep(0.1)
    print(f"Could not reach the control API on port {port}", flush=True)
    return 1

try:
    sys.exit(asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]))))
except KeyboardInterrupt:  # the script's Ctrl+C, which its trap answers
    sys.exit(130)
PY
}

interrupts=0
on_interrupt() {
  interrupts=$((interrupts + 1))
  case $interrupts in
    1)
      # In the background and deaf to Ctrl+C: a second one must not cut the
      # request, and with it the orderly stop, short. Started while this
      # script ignores SIGINT, so that it never has a moment without that (a
      # quick second Ctrl+C could end it before it ignored the signal itself,
      # and the host would never be asked to stop).
      trap '' INT
      { api /stopOverlay null || kill "$host_pid" 2>/dev/null || true; } &
      trap on_interrupt INT
      echo
      echo "Stopping the runtime host..."
      ;;
    2) echo "stopping, please wait (Ctrl+C once more ends the runtime host at once)" ;;
    *)
      echo "Ending the runtime host at once: the user settings are not saved"
      kill -KILL "$host_pid" 2>/dev/null || true
      ;;
  esac
}

cd "$run"
# Its own session too: Ctrl+C must not end it before it has stopped cleanly.
setsid "$build/bin/TarminOverlay_Runtime" "$port" &
host_pid=$!
trap on_interrupt INT TERM

echo "Runtime host (pid $host_pid) on port $port: ws://127.0.0.1:$port/<route>"
echo "Overlay snapshot: $TARMIN_VR_SNAPSHOT (the image submitted to the overlay, written about once a second)"
echo "Log: $run/logs, analytics lines: $run/telemx/received.txt, settings: $build/bin/Resources"
echo "Press Ctrl+C to stop."
# In the background, waited for by the wait builtin, which a Ctrl+C cuts
# short so its trap runs at once: in the foreground the trap would wait for
# the client to end, which takes as long as the host takes to answer the
# closing handshake (some 20 s when it hangs right after its reply).
if [[ -n "$tracker" ]]; then
  api /setKbdTrackerDeviceId "{\"id\":\"$tracker\"}" &
  wait $! || true
fi

# wait returns early when a signal's trap runs, without the host's status;
# -p names the host only when it has ended.
status=
while [[ -z "$status" ]]; do
  ended=
  wait -n -p ended "$host_pid" && code=0 || code=$?
  [[ -n "${ended:-}" ]] && status=$code
done
echo "Runtime host exited with status $status"
exit "$status"
