#!/usr/bin/env bash
# Regenerates the keyboard model, the two skins and the mask under Resources/.
# The output is committed; run this only after changing the generator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -o "$work/make_keyboard_resources" "$root/tools/make_keyboard_resources.cpp"
"$work/make_keyboard_resources" "$root/Resources"
