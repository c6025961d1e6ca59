#!/usr/bin/env bash
# Intake throughput on both databases: builds the bench preset, processes COUNT (default 10000)
# request messages of about 20 KiB into a fresh SQLite file and into a throw-away PostgreSQL
# cluster, and prints messages per second beside the parse-only figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
count="${1:-10000}"
cmake --preset bench >/dev/null
cmake --build --preset bench --target intake_bench
bench="$root/build/bench/bench/intake/intake_bench"
work="$(mktemp -d)"
cluster="$work/pg"
trap 'scripts/pg-cluster.sh stop "$cluster" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export HZ_SOURCE_DIR="$root"
"$bench" sqlite "$work/intake.sqlite" "$count"
port="$(scripts/pg-cluster.sh start "$cluster")"
"$bench" postgres "host=127.0.0.1 port=$port user=hz dbname=postgres" "$count"
