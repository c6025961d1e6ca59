#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client on a fresh copy of the demo program
# folder (build/demo-run), together with every local demo server in demo/servers/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target Help_Zelvanni clouddb-server hz-release-sign helpdesk-intake

run="$root/build/demo-run"
rm -rf "$run"
mkdir -p "$run"
cp -a demo/. "$run/"
rm -rf "$run/servers" "$run/ftp"
# The demo's own certificate authority, made afresh for each run; Server.ini trusts its
# certificate (CloudDbCaFile=tls/ca.crt) and the cloud database server serves TLS with a
# certificate it signed.
scripts/make-tls-cert.sh "$run/tls" "$run/tls/clouddb"

# Each server script starts its server in the background and leaves <name>.pid in the run folder.
stop_servers() {
  for pidfile in "$run"/*.pid; do
    [ -f "$pidfile" ] || continue
    kill "$(cat "$pidfile")" 2>/dev/null || true
  done
}
trap stop_servers EXIT
for server in demo/servers/*.sh; do
  [ -x "$server" ] || continue
  "$server" "$run"
done

# The program folder is the working directory.
cd "$run"
"$root/build/default/app/Help_Zelvanni"
