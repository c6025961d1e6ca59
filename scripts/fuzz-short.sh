#!/usr/bin/env bash
# Runs each fuzzer (cloud client, intake) briefly (about 20 s each) in the given sanitizer build folder.
set -euo pipefail
build="$(cd "${1:?usage: fuzz-short.sh <asan build dir>}" && pwd)"
seconds="${FUZZ_SECONDS:-20}"
status=0
for target in clouddb/clouddb_fuzz_{Values,Payloads,Envelope,Lines,RoundTrip} \
    server/intake/intake_fuzz_Message; do
  exe="$build/$target"
  name=$(basename "$target")
  if [ ! -x "$exe" ]; then
    echo "fuzzer missing: $exe" >&2
    exit 1
  fi
  work="$(mktemp -d)"
  echo "== $name (${seconds}s)"
  if ! (cd "$work" && "$exe" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work" 2>"$work/log"); then
    tail -n 40 "$work/log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/log" | tail -n 2 || true
  fi
  rm -rf "$work"
done
exit "$status"
