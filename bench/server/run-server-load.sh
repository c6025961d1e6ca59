#!/usr/bin/env bash
# Server load figures in one command, on 127.0.0.1 only and bounded in count and time: builds the
# bench preset, starts clouddb-server on the demo database with a short handshake time-out, then
#   1. 50 clients, each a process of its own, open the interventions query 20 times;
#   2. 1000 links connect (from 127.0.1.x, 25 an address) and stay silent, and the same 50
#      clients run again beside them;
#   3. the silent links are waited for until the server closes them at their time-out.
# It prints p50 and p99 of the opens in 1 and 2 and their ratio, how many silent links were
# closed and when, and the server's peak resident memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${HZ_BENCH_BUILD:-build/bench}
clients=${HZ_LOAD_CLIENTS:-50}
repeats=${HZ_LOAD_REPEATS:-20}
silent=${HZ_LOAD_SILENT:-1000}
handshake=${HZ_LOAD_HANDSHAKE_S:-20}

if [ "$build" = build/bench ]; then
  cmake --preset bench >/dev/null
elif [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHZ_BUILD_BENCH=ON \
    -DHZ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target clouddb-server server_load -j2 >/dev/null
load=$build/bench/server/server_load

# Each link is a descriptor, on both sides.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
ulimit -n 8192 2>/dev/null || true

tmp=$(mktemp -d)
server_pid=
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# 50 workstations from one office share an address: the per-address limit is raised to match.
"$build/server/clouddb-server" --host 127.0.0.1 --port 0 --db "$tmp/load.sqlite" \
  --init-sql server/demo/schema.sql --init-sql server/demo/data.sql \
  --handshake-timeout-s "$handshake" --idle-timeout-s 60 --max-clients-per-address 64 \
  >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 300); do
  grep -q '^LISTENING ' "$tmp/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.err" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/^LISTENING //p' "$tmp/server.out")
[ -n "$port" ] || { echo "clouddb-server non avviato" >&2; exit 1; }
sql=tests/server/data/interventi.sql

run_clients() { # $1: folder for the times
  mkdir -p "$1"
  local pids=()
  for k in $(seq "$clients"); do
    timeout 120 "$load" client "$port" "$repeats" "$sql" "$1/$k.txt" &
    pids+=($!)
  done
  local failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
  [ "$failed" = 0 ] || { echo "$failed clients failed" >&2; exit 1; }
}

"$load" client "$port" 3 "$sql" "$tmp/warmup.txt" # the database's pages, once
run_clients "$tmp/alone"

started=$(date +%s%N)
timeout 180 "$load" silent "$port" "$silent" $((handshake + 60)) "$tmp/ready" "$tmp/silent.txt" &
silent_pid=$!
for _ in $(seq 600); do
  [ -f "$tmp/ready" ] && break
  kill -0 "$silent_pid" 2>/dev/null || { echo "silent links failed" >&2; exit 1; }
  sleep 0.05
done
run_clients "$tmp/beside"
busy_ms=$((($(date +%s%N) - started) / 1000000))
wait "$silent_pid" || true

echo "server_load: $clients clients x $repeats opens of the interventions query (demo database)"
a=$("$load" summary "alone" "$tmp"/alone/*.txt)
b=$("$load" summary "beside $silent silent links" "$tmp"/beside/*.txt)
echo "$a"
echo "$b"
p99a=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' <<<"$a")
p99b=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' <<<"$b")
awk -v a="$p99a" -v b="$p99b" 'BEGIN { printf "p99 ratio (beside / alone): %.2f\n", b / a }'
echo "silent links up and clients running: ${busy_ms} ms (handshake time-out ${handshake} s)"
cat "$tmp/silent.txt"
echo "server peak resident memory: $(sed -n 's/^VmHWM:[[:space:]]*//p' /proc/$server_pid/status)"
