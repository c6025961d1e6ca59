#!/bin/sh
# Starts the demo's update server in the background: FTP with TLS on 127.0.0.1:2121 with the
# client's update account, serving the current release, signed (HZ_DEMO_NEW_RELEASE=1: a newer one, so the client
# fetches it and starts the stand-in update program).
# Usage: ftp.sh <run folder>. The server's pid goes to <run folder>/ftp.pid.
# The signing tool is taken from $HZ_BUILD_DIR (default build/default); nothing is built.
set -eu
run="${1:?uso: ftp.sh <cartella di esecuzione>}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${HZ_BUILD_DIR:-build/default}"
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
sign="$build/app/update/hz-release-sign"
if [ ! -x "$sign" ]; then
  echo "programma di firma non trovato: $sign (compilare prima il progetto)" >&2
  exit 1
fi
if [ ! -f "$run/tls/ftp.crt" ]; then
  "$root/scripts/make-tls-cert.sh" "$run/tls" "$run/tls/ftp"
fi
python="${HZ_PYTHON:-/usr/bin/python3}"
log="$run/ftp.log"
: > "$log"
"$python" "$here/ftp_demo.py" "$run" "$sign" >> "$log" 2>&1 &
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
  echo "server FTP con TLS: 127.0.0.1:2121, nuova release firmata"
else
  echo "server FTP con TLS: 127.0.0.1:2121, release attuale firmata"
fi
