#!/usr/bin/env bash
# Renders the main window on the demo program folder, offscreen, into a PNG
# (docs/main-window.png unless another path is given).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/main-window.png}"
cmake --preset default >/dev/null
cmake --build --preset default --target hz_screenshot
mkdir -p "$(dirname "$out")"
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
cp -a demo/. "$run/"
QT_QPA_PLATFORM=offscreen build/default/app/hz_screenshot "$run" "$out"
echo "$out"
