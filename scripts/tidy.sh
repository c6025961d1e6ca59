#!/usr/bin/env bash
# clang-tidy with the committed .clang-tidy over every source of the program, the kit, the cloud
# client and the code page, as the ci build compiles them (its compile_commands.json); any
# finding fails. Usage: scripts/tidy.sh [build folder, default build/ci] [files...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/ci}"
shift || true
if [ ! -f "$build/compile_commands.json" ]; then
  echo "manca $build/compile_commands.json: configurare prima il preset ci" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  mapfile -t files < <(git ls-files 'app/*.cpp' 'kit/*.cpp' 'clouddb/*.cpp' 'common/*.cpp' |
    grep -v '^clouddb/fuzz/')
else
  files=("$@")
fi
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2> >(grep -v ' generated\.$' >&2)
echo "clang-tidy: ${#files[@]} file senza rilievi"
