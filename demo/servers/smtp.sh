#!/bin/sh
# Starts the demo's mail server in the background: STARTTLS on 127.0.0.1:2525, the help-desk
# account of the demo, each received message kept in <run folder>/mail-ricevute/.
# Usage: smtp.sh <run folder>. The server's pid goes to <run folder>/smtp.pid.
set -eu
run="${1:?uso: smtp.sh <cartella di esecuzione>}"
here="$(cd "$(dirname "$0")" && pwd)"
python="${HZ_PYTHON:-/usr/bin/python3}"
mkdir -p "$run/mail-ricevute"
log="$run/smtp.log"
: > "$log"
"$python" "$here/smtp_demo.py" "$run" >> "$log" 2>&1 &
echo $! > "$run/smtp.pid"
# Ready when it has printed its port (the certificate is made first).
tries=0
until grep -q '^PORT ' "$log"; do
  if ! kill -0 "$(cat "$run/smtp.pid")" 2>/dev/null; then
    echo "server di posta non avviato:" >&2
    cat "$log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "server di posta non pronto dopo 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
echo "server di posta: 127.0.0.1:2525, messaggi in $run/mail-ricevute/"
