#!/bin/sh
# Starts the demo's cloud database server in the background on 127.0.0.1:10660, TLS only, naming
# months in Italian, with the demo database built afresh from server/demo/*.sql in the run
# folder. The certificate is <run folder>/tls/clouddb.crt, signed by the demo's authority
# <run folder>/tls/ca.crt; both are made here when the demo has not made them yet.
# Usage: clouddb.sh <run folder>. The server's pid goes to <run folder>/clouddb.pid.
# The server program is taken from $HZ_BUILD_DIR (default build/default); nothing is built.
set -eu
run="${1:?uso: clouddb.sh <cartella di esecuzione>}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${HZ_BUILD_DIR:-build/default}"
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
server="$build/server/clouddb-server"
if [ ! -x "$server" ]; then
  echo "server del database cloud non trovato: $server (compilare prima il progetto)" >&2
  exit 1
fi
mkdir -p "$run"
if [ ! -f "$run/tls/clouddb.crt" ]; then
  "$root/scripts/make-tls-cert.sh" "$run/tls" "$run/tls/clouddb"
fi
db="$run/Help_Zelvanni.sqlite"
rm -f "$db"
log="$run/clouddb.log"
: > "$log"
"$server" --host 127.0.0.1 --port 10660 --db "$db" \
  --init-sql "$root/server/demo/schema.sql" --init-sql "$root/server/demo/data.sql" \
  --tls-cert "$run/tls/clouddb.crt" --tls-key "$run/tls/clouddb.key" --language italiano \
  --log > "$log" 2>&1 &
echo $! > "$run/clouddb.pid"
tries=0
until grep -q '^LISTENING ' "$log"; do
  if ! kill -0 "$(cat "$run/clouddb.pid")" 2>/dev/null; then
    echo "server del database cloud non avviato:" >&2
    cat "$log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "server del database cloud non pronto dopo 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
echo "server del database cloud: 127.0.0.1:10660 con TLS, database Help_Zelvanni ($db)"
