#!/bin/sh
# Starts the demo's update server in the background: FTP on 127.0.0.1:2121 with the client's
# update account, serving the current release (HZ_DEMO_NEW_RELEASE=1: a newer one, so the client
# fetches it and starts the stand-in update program).
# Usage: ftp.sh <run folder>. The server's pid goes to <run folder>/ftp.pid.
set -eu
run="${1:?uso: ftp.sh <cartella di esecuzione>}"
here="$(cd "$(dirname "$0")" && pwd)"
python="${HZ_PYTHON:-/usr/bin/python3}"
log="$run/ftp.log"
: > "$log"
"$python" "$here/ftp_demo.py" "$run" >> "$log" 2>&1 &
echo $! > "$run/ftp.pid"
tries=0
until grep -q '^PORT ' "$log"; do
  if ! kill -0 "$(cat "$run/ftp.pid")" 2>/dev/null; then
    echo "server FTP non avviato:" >&2
    cat "$log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "server FTP non pronto dopo 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
if [ "${HZ_DEMO_NEW_RELEASE:-}" = "1" ]; then
  echo "server FTP: 127.0.0.1:2121, nuova release"
else
  echo "server FTP: 127.0.0.1:2121, release attuale"
fi
