#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; does nothing when all are there.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev libfontconfig-dev libxcb1-dev
  libcurl4-openssl-dev libssl-dev curl libasio-dev zlib1g-dev libsqlite3-dev sqlite3 libdeflate-dev
  postgresql libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-aiosmtpd python3-pyftpdlib python3-openssl dovecot-imapd openssl ca-certificates
  fonts-dejavu-core xvfb xauth
  dpkg-dev fakeroot file lintian appstream desktop-file-utils
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
