#!/usr/bin/env bash
# Renders every window of the program on the demo program folder, offscreen, into PNG files
# in docs/ (or in the folder given). The interventions window reads its rows from the reference
# server, started by the tool on a free port with the demo database.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
build="${HZ_BUILD_DIR:-build/default}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target hz_screenshot clouddb-server -j2
mkdir -p "$out"
# A fixed, neutral folder: the pictures show the path of the attached file.
run=/tmp/Help_Zelvanni-demo
rm -rf "$run"
mkdir -p "$run"
trap 'rm -rf "$run"' EXIT
cp -a demo/. "$run/"
# The demo's Server.ini asks for TLS and trusts tls/ca.crt: the same small authority as the demo.
scripts/make-tls-cert.sh "$run/tls" "$run/tls/clouddb"
QT_QPA_PLATFORM=offscreen "$build/app/hz_screenshot" "$run" "$out" \
  "$build/server/clouddb-server" server/demo/schema.sql server/demo/data.sql \
  "$run/tls/clouddb.crt" "$run/tls/clouddb.key"
# The main window again at 150 % display scale.
QT_SCALE_FACTOR=1.5 HZ_SHOT_MAIN_ONLY=main-window-150 QT_QPA_PLATFORM=offscreen \
  "$build/app/hz_screenshot" "$run" "$out"
