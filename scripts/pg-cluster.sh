#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on 127.0.0.1 for tests and benchmarks.
#   pg-cluster.sh start DIR   creates DIR (must not exist), starts a cluster in it on a free port
#                             with user "hz" (no password) and prints the port
#   pg-cluster.sh stop DIR    stops that cluster and removes DIR
# initdb refuses to run as root: as root the cluster runs as the "postgres" user.
set -euo pipefail
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "uso: $0 start|stop DIR" >&2; exit 2; }

pgbin=
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && pgbin=$d
done
if [ -z "$pgbin" ]; then
  echo "PostgreSQL non installato (pacchetto postgresql): initdb non trovato" >&2
  exit 1
fi
as_pg=()
if [ "$(id -u)" = 0 ]; then
  as_pg=(runuser -u postgres --)
fi

case "$cmd" in
start)
  mkdir "$dir"
  if [ ${#as_pg[@]} -gt 0 ]; then
    chown postgres "$dir"
    # The cluster's user must reach DIR through its parents.
    p=$(dirname "$(realpath "$dir")")
    while [ "$p" != / ]; do chmod o+x "$p" 2>/dev/null || true; p=$(dirname "$p"); done
  fi
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${as_pg[@]}" "$pgbin/initdb" -D "$dir/data" -U hz -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o \
    "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null || { cat "$dir/log" >&2; exit 1; }
  echo "$port"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    "${as_pg[@]}" "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "uso: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
