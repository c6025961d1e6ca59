#!/bin/sh
# Starts the help desk's intake in the background: every 3 s it turns the messages the demo's
# mail server received (<run folder>/mail-ricevute/) into interventions and activities of the
# demo database, so a request sent from the demo shows up in "Richieste Interventi Attive" the
# next time the window opens. Needs the demo database, made by clouddb.sh.
# Usage: intake.sh <run folder>. Its pid goes to <run folder>/intake.pid, its lines (one per
# message) to <run folder>/intake.log.
# The program is taken from $HZ_BUILD_DIR (default build/default); nothing is built.
set -eu
run="${1:?uso: intake.sh <cartella di esecuzione>}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${HZ_BUILD_DIR:-build/default}"
case "$build" in
  /*) ;;
  *) build="$root/$build" ;;
esac
intake="$build/server/intake/helpdesk-intake"
if [ ! -x "$intake" ]; then
  echo "helpdesk-intake non trovato: $intake (compilare prima il progetto)" >&2
  exit 1
fi
db="$run/Help_Zelvanni.sqlite"
if [ ! -f "$db" ]; then
  echo "database della demo non trovato: $db (avviare prima clouddb.sh)" >&2
  exit 1
fi
mkdir -p "$run/mail-ricevute"
"$intake" --db "$db" --maildir "$run/mail-ricevute" --allegati "$run/allegati-interventi" \
  --watch 3 > "$run/intake.log" 2>&1 &
echo $! > "$run/intake.pid"
echo "intake dell'help desk: ogni 3 s da $run/mail-ricevute/ al database della demo"
