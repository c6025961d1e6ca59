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

if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || ! command -v psql >/dev/null; then
  echo "PostgreSQL non trovato: lo installo" >&2
  apt-get install -y postgresql >/dev/null
fi

if [ "$build" = build/bench ]; then
  cmake --preset bench >/dev/null
elif [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHZ_BUILD_BENCH=ON \
    -DHZ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target clouddb-server clouddb_query_bench -j2

tmp=$(mktemp -d)
server_pid=
pg_server_pid=
tls_server_pid=
pg_started=
cleanup() {
  for pid in $server_pid $pg_server_pid $tls_server_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -n "$pg_started" ]; then scripts/pg-cluster.sh stop "$tmp/pg"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Starts clouddb-server with the arguments, its output in $tmp/$1.*; prints its port.
start_server() {
  local name=$1
  shift
  "$build/server/clouddb-server" --host 127.0.0.1 --port 0 "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  echo $! >"$tmp/$name.pid"
  for _ in $(seq 600); do
    grep -q '^LISTENING ' "$tmp/$name.out" 2>/dev/null && break
    kill -0 "$(cat "$tmp/$name.pid")" 2>/dev/null || { cat "$tmp/$name.err" >&2; return 1; }
    sleep 0.2
  done
  sed -n 's/^LISTENING //p' "$tmp/$name.out"
}

# Cloud database server with the generated data (the SQLite file is built at its first start).
cloud_port=$(start_server sqlite --db "$tmp/bench.sqlite" \
  --init-sql server/demo/schema.sql --init-sql bench/clouddb/query-bench-data.sql)
server_pid=$(cat "$tmp/sqlite.pid")
[ -n "$cloud_port" ] || { echo "clouddb-server non avviato" >&2; exit 1; }

# A second server on the same file serving TLS only, with a certificate of a throw-away authority.
scripts/make-tls-cert.sh "$tmp/tls" "$tmp/tls/server"
tls_port=$(start_server tls-server --db "$tmp/bench.sqlite" \
  --tls-cert "$tmp/tls/server.crt" --tls-key "$tmp/tls/server.key")
tls_server_pid=$(cat "$tmp/tls-server.pid")
[ -n "$tls_port" ] || { echo "clouddb-server con TLS non avviato" >&2; exit 1; }

# PostgreSQL cluster of our own on a free loopback port.
pg_port=$(scripts/pg-cluster.sh start "$tmp/pg")
pg_started=1

export HZ_QB_PORT=$cloud_port HZ_QB_SQL="$root/tests/server/data/interventi.sql" HZ_QB_ROWS=100000
export HZ_QB_DB="$tmp/bench.sqlite" HZ_QB_TLS_PORT=$tls_port HZ_QB_CA_FILE="$tmp/tls/ca.crt"
export HZ_QB_PSQL=$(command -v psql) PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=hz PGDATABASE=postgres
export HZ_QB_SCHEMA="$root/server/demo/schema.sql"

bench="$build/bench/clouddb/clouddb_query_bench"
"$bench" --pg-load "$tmp/pg-load.sql"
psql -X -q -v ON_ERROR_STOP=1 -f "$tmp/pg-load.sql" >/dev/null

# The same data in a database of its own, behind a second clouddb-server on PostgreSQL.
psql -X -q -c 'CREATE DATABASE hz' >/dev/null
"$bench" --pg-tables "$tmp/pg-tables.sql"
psql -X -q -v ON_ERROR_STOP=1 -d hz -f "$tmp/pg-tables.sql" >/dev/null
export HZ_QB_PG_CONNINFO="host=127.0.0.1 port=$pg_port user=hz dbname=hz"
HZ_QB_PG_PORT=$(start_server postgres --postgres "$HZ_QB_PG_CONNINFO")
pg_server_pid=$(cat "$tmp/postgres.pid")
export HZ_QB_PG_PORT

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
def ratio(label, a, b, goal=None):
    if a in runs and b in runs:
        target = f" (obiettivo <= {goal})" if goal is not None else ""
        print(f"{label:48s} {runs[a]:8.1f} / {runs[b]:8.1f} ms = {runs[a] / runs[b]:.2f}{target}")
print("== rapporti (stessa esecuzione)")
# psql runs the same statement on the same tables (statement:1); beside it, psql reading a table
# that already holds the joined rows (statement:0), which skips the statement's own work.
ratio("etNone / psql, stessa istruzione (SQLite):", "BM_QueryOpen/mode:0/server:0", "BM_Psql/statement:1", 1)
ratio("etNone / psql, stessa istruzione (PostgreSQL):", "BM_QueryOpen/mode:0/server:1", "BM_Psql/statement:1", 1)
ratio("etNone / psql, tabella già unita (SQLite):", "BM_QueryOpen/mode:0/server:0", "BM_Psql/statement:0")
ratio("etNone / psql, tabella già unita (PostgreSQL):", "BM_QueryOpen/mode:0/server:1", "BM_Psql/statement:0")
if all(k in runs for k in ("BM_QueryOpen/mode:3/server:0", "BM_QueryOpen/mode:0/server:0", "BM_ZlibCompressInflate")):
    extra = runs["BM_QueryOpen/mode:3/server:0"] - runs["BM_QueryOpen/mode:0/server:0"]
    z = runs["BM_ZlibCompressInflate"]
    print(f"{'costo in più di etEncryptAndCompress / zlib:':46s} {extra:8.1f} / {z:8.1f} ms = {extra / z:.2f} (obiettivo <= 0.6)")
for mode in (0, 3):
    a, b = f"BM_QueryOpen/mode:{mode}/server:2", f"BM_QueryOpen/mode:{mode}/server:0"
    if a in runs and b in runs:
        print(f"{'mode ' + str(mode) + ' con TLS / senza TLS:':46s} {runs[a]:8.1f} / {runs[b]:8.1f} ms = {runs[a] / runs[b]:.2f}")
ratio("busta etEncryptAndCompress / zlib (senza rete):", "BM_EnvelopeRoundTrip", "BM_ZlibCompressInflate", 0.6)
stages = [runs.get(f"BM_ServerStage/stage:{k}") for k in range(4)]
if None not in stages[:3] and "BM_QueryOpen/mode:0/server:0" in runs:
    q, d, e, p = stages
    print(f"lavoro del server senza rete: istruzione {q:.1f} + scelta dei campi {d:.1f} + codifica {e:.1f}"
          f" = {q + d + e:.1f} ms ({(q + d + e) / runs['BM_QueryOpen/mode:0/server:0']:.0%} dell'apertura etNone)")
    if p is not None:
        print(f"istruzione: SQLite {q:.1f} ms, PostgreSQL {p:.1f} ms")
EOF
