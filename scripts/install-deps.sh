#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need.
# Idempotent and quiet: does nothing when every package is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libglm-dev libglew-dev libgl-dev libgl1-mesa-dri libx11-dev libxi-dev libxtst-dev
  libstb-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev ninja-build
  xvfb xauth xdotool x11-utils python3-websockets
  locales unzip
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A newer Node.js from another Debian-format source may provide node and npm
# under one package name; accept it when both commands work.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

# The addon builds against installed Node headers with node-gyp. Debian's own
# Node ships those in separate packages; a Node that bundles them needs neither.
[[ -f /usr/include/node/node.h ]] || missing+=(libnode-dev)
if ! [[ -f /usr/lib/node_modules/npm/node_modules/node-gyp/bin/node-gyp.js ||
        -f /usr/share/nodejs/node-gyp/bin/node-gyp.js ]] && ! command -v node-gyp >/dev/null; then
  missing+=(node-gyp)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The number writers are tested under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The OpenVR SDK's header and client library, into the checkout's .deps/.
bash "$(dirname "$0")/fetch-openvr.sh"
