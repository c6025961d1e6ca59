#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs clang-tidy on the
# program, kit and cloud client sources and every test; checks the Debian packages and the
# Windows build of the cloud client; then runs the cloud database client and server tests, and a
# short fuzz run, under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The sources follow the committed .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
cmake --preset ci
cmake --build --preset ci
scripts/tidy.sh build/ci
ctest --preset ci
# The Debian packages, installed and removed again; the cloud client built for Windows, run
# under wine64 against the Linux server.
scripts/test-packages.sh
scripts/windows-cross.sh --check build/ci
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
if [ -x scripts/fuzz-short.sh ]; then
  scripts/fuzz-short.sh build/asan
fi
