#!/usr/bin/env bash
# Flushes 100 queued messages of 50 KiB to the local SMTP test peer with Help_Zelvanni
# --flush-outbox, beside Python's smtplib sending the same files over one connection.
# HZ_BUILD_DIR picks the build folder (default build/default); arguments: [count] [KiB].
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${HZ_BUILD_DIR:-build/default}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target Help_Zelvanni -j2 >/dev/null
/usr/bin/python3 bench/mail/outbox_bench.py "$build/app/Help_Zelvanni" tests/peers/smtp_peer.py "$@"
