#!/usr/bin/env bash
# Builds the Debian packages of the client (help-zelvanni) and of the server (clouddb-server)
# into build/packages/: installs what is missing, builds the release preset "package", runs CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset package >/dev/null
cmake --build --preset package
rm -rf build/packages
(cd build/package && cpack -G DEB -B "$PWD/../packages" >/dev/null)
rm -rf build/packages/_CPack_Packages
ls build/packages/*.deb
