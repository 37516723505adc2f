#!/usr/bin/env bash
# Builds the launcher addon against the installed Node headers (no header
# download) and runs its tests with Node's own test runner. The runtime host
# test uses the CMake build's programs: the host from $TARMIN_BIN_DIR (else
# build/bin), the analytics stand-in from $TARMIN_TEST_DIR (else build/tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$here"

# Install scripts would run node-gyp without --nodedir and try to download.
npm ci --ignore-scripts --no-audit --no-fund --prefer-offline

# node-gyp as npm bundles it, or as the distribution installs it.
gyp=()
for candidate in \
  "$(npm root -g 2>/dev/null)/npm/node_modules/node-gyp/bin/node-gyp.js" \
  /usr/lib/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js \
  /usr/share/nodejs/node-gyp/bin/node-gyp.js; do
  if [[ -f "$candidate" ]]; then gyp=(node "$candidate"); break; fi
done
if ((${#gyp[@]} == 0)); then
  command -v node-gyp >/dev/null || { echo "addon/test.sh: node-gyp not found" >&2; exit 1; }
  gyp=(node-gyp)
fi
"${gyp[@]}" rebuild --nodedir=/usr

export TARMIN_BIN_DIR=${TARMIN_BIN_DIR:-${BUILD_DIR:-$root/build}/bin}
export TARMIN_TEST_DIR=${TARMIN_TEST_DIR:-${BUILD_DIR:-$root/build}/tests}
# An empty OpenVR config home: a runtime host the tests start reaches no
# SteamVR installed on the machine.
no_vr_config_home=$(mktemp -d)
trap 'rm -rf "$no_vr_config_home"' EXIT
XDG_CONFIG_HOME=$no_vr_config_home node --test test/*.test.js
