#!/bin/sh
# Runs a test program, with DISPLAY set to the X server the CTest fixture
# started (cmake/x_display.sh) when the run has no display of its own.
#   with_display.sh <state file> <program> [argument...]
state=$1
shift
if [ -z "${DISPLAY:-}" ] && [ -f "$state" ]; then
  DISPLAY=$(sed -n 1p "$state")
  export DISPLAY
fi
exec "$@"
