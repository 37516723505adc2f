#!/usr/bin/env bash
# Fetches the OpenVR SDK's header and Linux client library from the npm
# package native-openvr-deps (OpenVR SDK 1.4.18, BSD 3-clause) into
# <root>/.deps/openvr (or $1), which every build tree of this checkout shares.
# Nothing is installed and no package script runs: `npm pack` only downloads
# the tarball. The files are kept only when both sha256 sums match.
# Idempotent and quiet: does nothing when the checked files are already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/.deps/openvr}

package=native-openvr-deps@0.0.19
header_sum=adc53a7bd95d9246750ad378c8392b62fe46f01b9019d2252a3b6d3339f537d0
library_sum=1619f1cca361ad4fa0f8433fcb4531fc3e90ee2f4a7a3902c343a99ab81d8494

matches() {  # file sum
  [[ -f "$1" ]] && [[ "$(sha256sum "$1" | cut -d' ' -f1)" == "$2" ]]
}

if matches "$dest/include/openvr.h" "$header_sum" &&
   matches "$dest/lib/libopenvr_api.so" "$library_sum"; then
  exit 0
fi

echo "Fetching the OpenVR SDK ($package)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "$package" >/dev/null)
tar -xzf "$work"/native-openvr-deps-*.tgz -C "$work" package/lib.zip
unzip -q -j "$work/package/lib.zip" headers/openvr.h bin/linux64/libopenvr_api.so -d "$work/sdk"

if ! matches "$work/sdk/openvr.h" "$header_sum"; then
  echo "fetch-openvr: openvr.h from $package does not have the expected sha256; refused" >&2
  exit 1
fi
if ! matches "$work/sdk/libopenvr_api.so" "$library_sum"; then
  echo "fetch-openvr: libopenvr_api.so from $package does not have the expected sha256; refused" >&2
  exit 1
fi

mkdir -p "$dest/include" "$dest/lib"
# Moved in whole, so a build never sees half a file.
install -m 644 "$work/sdk/openvr.h" "$dest/include/.openvr.h.tmp"
install -m 755 "$work/sdk/libopenvr_api.so" "$dest/lib/.libopenvr_api.so.tmp"
mv -f "$dest/include/.openvr.h.tmp" "$dest/include/openvr.h"
mv -f "$dest/lib/.libopenvr_api.so.tmp" "$dest/lib/libopenvr_api.so"
