#!/usr/bin/env bash
# Query figures in one command: builds the bench preset, starts clouddb-server on 127.0.0.1 with
# 100 000 generated interventions and a throw-away PostgreSQL cluster in a temporary folder, runs
# clouddb_query_bench, prints the figures and the ratios, and stops everything it started.
# Extra arguments go to the benchmark (e.g. --benchmark_min_time=1).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${HZ_BENCH_BUILD:-build/bench}
py=${HZ_PYTHON:-/usr/bin/python3}

pgbin=
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && pgbin=$d
done
if [ -z "$pgbin" ] || ! command -v psql >/dev/null; then
  echo "PostgreSQL non trovato: lo installo" >&2
  apt-get install -y postgresql >/dev/null
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && pgbin=$d
  done
fi

if [ "$build" = build/bench ]; then
  cmake --preset bench >/dev/null
elif [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHZ_BUILD_BENCH=ON \
    -DHZ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target clouddb-server clouddb_query_bench -j2

tmp=$(mktemp -d)
server_pids=()
pg_started=
as_pg=()
cleanup() {
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$pg_started" ]; then "${as_pg[@]}" "$pgbin/pg_ctl" -D "$tmp/pg/data" -m fast -w stop >/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# start_server NAME ARGS...: clouddb-server on a free loopback port; prints the port once it
# listens (the first start may take a while: it builds the SQLite file).
start_server() {
  local name=$1
  shift
  "$build/server/clouddb-server" --host 127.0.0.1 --port 0 "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.err" &
  local pid=$!
  server_pids+=("$pid")
  for _ in $(seq 600); do
    grep -q '^LISTENING ' "$tmp/$name.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$tmp/$name.err" >&2; return 1; }
    sleep 0.2
  done
  sed -n 's/^LISTENING //p' "$tmp/$name.out"
}

# Cloud database server with the generated data, and a second one on the same file serving TLS
# only, with a certificate of a throw-away authority.
start_server server --db "$tmp/bench.sqlite" \
  --init-sql server/demo/schema.sql --init-sql bench/clouddb/query-bench-data.sql >"$tmp/port"
cloud_port=$(cat "$tmp/port")
[ -n "$cloud_port" ] || { echo "clouddb-server non avviato" >&2; exit 1; }
scripts/make-tls-cert.sh "$tmp/tls" "$tmp/tls/server"
start_server tls-server --db "$tmp/bench.sqlite" \
  --tls-cert "$tmp/tls/server.crt" --tls-key "$tmp/tls/server.key" >"$tmp/port"
tls_port=$(cat "$tmp/port")
[ -n "$tls_port" ] || { echo "clouddb-server con TLS non avviato" >&2; exit 1; }

# PostgreSQL cluster of our own on a free loopback port; initdb refuses to run as root.
mkdir -p "$tmp/pg"
if [ "$(id -u)" = 0 ]; then
  chown postgres "$tmp/pg"
  chmod 755 "$tmp"
  as_pg=(runuser -u postgres --)
fi
pg_port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$pgbin/initdb" -D "$tmp/pg/data" -U bench -A trust -E UTF8 --no-sync >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$tmp/pg/data" -l "$tmp/pg/log" -w \
  -o "-p $pg_port -k $tmp/pg -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
pg_started=1

export HZ_QB_PORT=$cloud_port HZ_QB_SQL="$root/tests/server/data/interventi.sql" HZ_QB_ROWS=100000
export HZ_QB_DB="$tmp/bench.sqlite" HZ_QB_TLS_PORT=$tls_port HZ_QB_CA_FILE="$tmp/tls/ca.crt"
export HZ_QB_PSQL=$(command -v psql) PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=bench PGDATABASE=postgres

bench="$build/bench/clouddb/clouddb_query_bench"
"$bench" --pg-load "$tmp/pg-load.sql"
psql -X -q -v ON_ERROR_STOP=1 -f "$tmp/pg-load.sql" >/dev/null

echo "== memoria (un'apertura per processo)"
"$bench" --memory 0
"$bench" --memory 3

echo "== tempi"
"$bench" --benchmark_out="$tmp/result.json" --benchmark_out_format=json "$@"

"$py" - "$tmp/result.json" <<'EOF'
import json, sys
# Every benchmark here reports in milliseconds; keys drop the min_time and real_time suffixes.
runs = {"/".join(p for p in b["name"].split("/") if not p.startswith(("min_time", "real_time"))):
        b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type") == "iteration"}
def ratio(label, a, b, goal):
    if a in runs and b in runs:
        print(f"{label:46s} {runs[a]:8.1f} / {runs[b]:8.1f} ms = {runs[a] / runs[b]:.2f} (obiettivo <= {goal})")
print("== rapporti (stessa esecuzione)")
ratio("etNone / psql:", "BM_QueryOpen/mode:0/tls:0", "BM_Psql", 1)
ratio("etEncryptAndCompress / zlib compress+inflate:", "BM_QueryOpen/mode:3/tls:0", "BM_ZlibCompressInflate", 1.2)
for mode in (0, 3):
    a, b = f"BM_QueryOpen/mode:{mode}/tls:1", f"BM_QueryOpen/mode:{mode}/tls:0"
    if a in runs and b in runs:
        print(f"{'mode ' + str(mode) + ' con TLS / senza TLS:':46s} {runs[a]:8.1f} / {runs[b]:8.1f} ms = {runs[a] / runs[b]:.2f}")
stages = [runs.get(f"BM_ServerStage/stage:{k}") for k in range(3)]
if None not in stages and "BM_QueryOpen/mode:0/tls:0" in runs:
    q, d, e = stages
    print(f"lavoro del server senza rete: istruzione {q:.1f} + scelta dei campi {d:.1f} + codifica {e:.1f}"
          f" = {q + d + e:.1f} ms ({(q + d + e) / runs['BM_QueryOpen/mode:0/tls:0']:.0%} dell'apertura etNone)")
EOF
