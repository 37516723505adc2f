#!/usr/bin/env bash
# The X display of a CTest run without one: "start" starts an Xvfb when
# DISPLAY is unset and writes its display name and pid to <state file>, which
# cmake/with_display.sh reads for every test; "stop" ends that server. With
# DISPLAY set, start only removes a state file an earlier run left behind.
#   x_display.sh start|stop <state file>
set -euo pipefail
action=$1
state=$2

stop() {
  [[ -f $state ]] || return 0
  local pid
  pid=$(sed -n 2p "$state")
  rm -f "$state"
  # Only the server started here: the pid may have been reused since.
  if [[ -n $pid && $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]]; then
    kill "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case $action in
stop) stop ;;
start)
  stop
  [[ -n ${DISPLAY:-} ]] && exit 0
  if ! command -v Xvfb >/dev/null; then
    echo "x_display: DISPLAY is unset and Xvfb is not installed" >&2
    exit 1
  fi
  number=$state.number
  rm -f "$number"
  # The server picks a free display itself and writes its number and a
  # newline to fd 3 once it accepts connections. A session of its own and
  # no tie to this script's output, so CTest neither waits for it nor ends it
  # with this test.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$number" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    if [[ $(wc -l <"$number") -ge 1 ]]; then
      printf ':%s\n%s\n' "$(head -n 1 "$number")" "$pid" >"$state.tmp"
      mv "$state.tmp" "$state"
      rm -f "$number"
      echo "x_display: Xvfb on $(head -n 1 "$state") (pid $pid)"
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  rm -f "$number"
  echo "x_display: Xvfb did not start" >&2
  exit 1
  ;;
*)
  echo "usage: x_display.sh start|stop <state file>" >&2
  exit 2
  ;;
esac
