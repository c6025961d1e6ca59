#!/usr/bin/env bash
# Cross-compiles the cloud database library and clouddb-cli for 64-bit Windows with MinGW-w64
# into build/windows/clouddb-cli.exe.
#
#   scripts/windows-cross.sh                      build only
#   scripts/windows-cross.sh --check BUILD_DIR    build, then run the executable under wine64
#       against the Linux clouddb-server of BUILD_DIR on 127.0.0.1 and compare the interventions
#       statement in all four traffic modes with the Linux clouddb-cli of the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/install-deps.sh

check=""
if [ "${1:-}" = "--check" ]; then
  check="${2:?uso: windows-cross.sh --check <cartella di build Linux>}"
fi

out="$root/build/windows"
mkdir -p "$out/asio-include"
# asio is header-only and the same for every target; only its headers may be taken from the
# host, never the rest of /usr/include.
asio="$(dirname "$(find /usr/include -maxdepth 1 -name asio.hpp | head -n 1)")"
ln -sfn "$asio/asio.hpp" "$out/asio-include/asio.hpp"
ln -sfn "$asio/asio" "$out/asio-include/asio"

cmake -S . -B "$out/cmake" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DHZ_BUILD_GUI=OFF -DHZ_BUILD_TESTS=OFF -DHZ_BUILD_SERVER=OFF -DHZ_WERROR=ON \
  -DASIO_INCLUDE_DIR="$out/asio-include" >/dev/null
nice cmake --build "$out/cmake" --target clouddb-cli -j2
cp "$out/cmake/clouddb/clouddb-cli.exe" "$out/clouddb-cli.exe"
echo "build/windows/clouddb-cli.exe"

[ -n "$check" ] || exit 0

case "$check" in
  /*) ;;
  *) check="$root/$check" ;;
esac
server="$check/server/clouddb-server"
cli="$check/clouddb/clouddb-cli"
wine=/usr/lib/wine/wine64
for f in "$server" "$cli" "$wine"; do
  [ -x "$f" ] || { echo "manca $f" >&2; exit 1; }
done

tmp="$(mktemp -d)"
server_pid=""
export WINEPREFIX="$tmp/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$server" --host 127.0.0.1 --port 0 --db "$tmp/db.sqlite" \
  --init-sql server/demo/schema.sql --init-sql server/demo/data.sql >"$tmp/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^LISTENING ' "$tmp/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.log" >&2; exit 1; }
  sleep 0.1
done
port="$(awk '/^LISTENING /{print $2}' "$tmp/server.log")"
[ -n "$port" ] || { echo "server non pronto" >&2; exit 1; }

# The statement of the interventions window, for the demo company.
sed "s/@pivacli@/'01234567890'/" tests/server/data/interventi.sql >"$tmp/interventi.sql"
args=(--host 127.0.0.1 --port "$port" --user help_zelvanni --password '%91!~~Rm'
      --database Help_Zelvanni --sql-file "$tmp/interventi.sql")

start=$(date +%s%N)
passed=0
failed=0
for mode in 0 1 2 3; do
  "$cli" "${args[@]}" --mode "$mode" >"$tmp/linux-$mode.txt"
  # Windows' C runtime ends text lines with CR LF; the content must be the same.
  "$wine" "$out/clouddb-cli.exe" "${args[@]}" --mode "$mode" 2>"$tmp/wine-$mode.err" |
    sed 's/\r$//' >"$tmp/windows-$mode.txt"
  rows=$(grep -vc '^#' "$tmp/linux-$mode.txt" || true)
  if [ "$rows" -gt 0 ] && cmp -s "$tmp/linux-$mode.txt" "$tmp/windows-$mode.txt"; then
    echo "mode $mode: same output ($rows rows)"
    passed=$((passed + 1))
  else
    echo "mode $mode: DIFFERENT output (Linux $rows rows)" >&2
    diff "$tmp/linux-$mode.txt" "$tmp/windows-$mode.txt" | head -n 20 >&2 || true
    cat "$tmp/wine-$mode.err" >&2
    failed=$((failed + 1))
  fi
done
echo "wine64: $(( ($(date +%s%N) - start) / 1000000 )) ms for the four modes, wine's first start included"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
