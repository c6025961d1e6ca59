#!/usr/bin/env bash
# Builds the two Debian packages, checks them with lintian, installs them and checks the
# installed programs, then removes them again. As root, and when neither package is already
# installed, they are installed on this machine with apt-get (dependencies and maintainer
# scripts included); otherwise, or with HZ_PACKAGES_UNPACK=1, they are unpacked into a
# throw-away root.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
tmp="$(mktemp -d)"
mode=unpacked
installed=0
client_pid=""
server_pid=""
cleanup() {
  for pid in "$client_pid" "$server_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
      help-zelvanni clouddb-server >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

scripts/package.sh >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log" >&2; exit 1; }
client_deb="$(ls "$PWD"/build/packages/help-zelvanni_*.deb)"
server_deb="$(ls "$PWD"/build/packages/clouddb-server_*.deb)"

passed=0
failed=0
check() {
  local name="$1"
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name" >&2
    failed=$((failed + 1))
  fi
}

no_lintian_error() {
  lintian --fail-on error --tag-display-limit 0 "$client_deb" "$server_deb" 2>&1 |
    grep -v 'root privileges' | tee "$tmp/lintian.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ]
}
check "lintian reports no error" no_lintian_error

already_installed() {
  dpkg-query -W -f='${Status}\n' help-zelvanni clouddb-server 2>/dev/null | grep -q ' installed$'
}
if [ "${HZ_PACKAGES_UNPACK:-0}" != 1 ] && [ "$(id -u)" -eq 0 ] && ! already_installed; then
  mode=machine
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$client_deb" "$server_deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; exit 1; }
  installed=1
  prefix=/usr
  etc=/etc
  units=/lib/systemd/system
else
  mkdir "$tmp/root"
  dpkg-deb -x "$client_deb" "$tmp/root"
  dpkg-deb -x "$server_deb" "$tmp/root"
  prefix="$tmp/root/usr"
  etc="$tmp/root/etc"
  units="$tmp/root/lib/systemd/system"
fi
echo "installed into: $mode"

# --- server ---
check "clouddb-server --help runs from the installed path" \
  sh -c "'$prefix/bin/clouddb-server' --help | grep -q -- '--config'"
check "the help desk's intake and release signer run from the installed path" \
  sh -c "'$prefix/bin/helpdesk-intake' --help | grep -q -- '--maildir' && '$prefix/bin/hz-release-sign' --help | grep -q keygen"

# The shipped accounts file is read by the server and holds no account until one is configured.
no_account() {
  ! "$prefix/bin/clouddb-server" --config "$etc/clouddb-server/clouddb-server.conf" \
    >/dev/null 2>"$tmp/conf.err" && grep -q 'account' "$tmp/conf.err"
}
check "the shipped configuration is read and has no account" no_account

serves() {
  "$prefix/bin/clouddb-server" --host 127.0.0.1 --port 0 --db "$tmp/db.sqlite" \
    --init-sql server/demo/schema.sql >"$tmp/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    grep -q '^LISTENING [0-9]' "$tmp/server.log" && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
check "the installed server listens on 127.0.0.1" serves
kill "$server_pid" 2>/dev/null || true
server_pid=""

unit="$units/clouddb-server.service"
service_user="$(sed -n 's/^User=//p' "$unit")"
unit_hardened() {
  grep -q '^NoNewPrivileges=yes' "$unit" && grep -q '^ProtectSystem=strict' "$unit" &&
    grep -q '^StateDirectory=.' "$unit" &&
    { [ -n "$service_user" ] && [ "$service_user" != root ] || grep -q '^DynamicUser=yes' "$unit"; }
}
check "the unit runs hardened as its own user" unit_hardened

if [ "$mode" = machine ]; then
  check "the configuration file is a conffile" \
    sh -c "dpkg-query -W -f='\${Conffiles}' clouddb-server | grep -q ' /etc/clouddb-server/clouddb-server.conf '"
  if [ -n "$service_user" ]; then
    check "the service's system user $service_user exists" \
      sh -c "getent passwd '$service_user' >/dev/null"
  fi
  if command -v systemd-analyze >/dev/null; then
    check "systemd-analyze verifies the unit" \
      sh -c "systemd-analyze verify --man=no '$unit' 2>&1 | tee '$tmp/verify.txt' | { ! grep -q .; }"
  fi
fi

# --- client ---
check "the desktop entry is valid" \
  desktop-file-validate "$prefix/share/applications/example.zelvanni.HelpZelvanni.desktop"
metainfo_valid() {
  appstreamcli validate --no-net "$prefix/share/metainfo/example.zelvanni.HelpZelvanni.metainfo.xml" \
    >"$tmp/appstream.txt" 2>&1 || { cat "$tmp/appstream.txt" >&2; return 1; }
}
check "the AppStream metainfo is valid" metainfo_valid
check "the icon is there in every size" sh -c "[ \$(ls '$prefix'/share/icons/hicolor/*/apps/help-zelvanni.png | wc -l) -eq 8 ]"

# Starts the installed launcher offscreen with a fresh HOME (and XDG_DATA_HOME when given) and
# checks that the client runs, after 3 s, with the expected program folder as its working
# directory.
client_runs_in() {
  local folder="$1"
  shift
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" QT_QPA_PLATFORM=offscreen "$@" \
    "$prefix/bin/help-zelvanni" >"$tmp/client.log" 2>&1 &
  client_pid=$!
  sleep 3
  local ok=1
  if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "the client ended:" >&2
    cat "$tmp/client.log" >&2
    ok=0
  elif [ "$(readlink "/proc/$client_pid/cwd")" != "$folder" ] ||
       [ "$(basename "$(readlink "/proc/$client_pid/exe")")" != Help_Zelvanni ]; then
    echo "the client runs in $(readlink "/proc/$client_pid/cwd")" >&2
    ok=0
  fi
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
  [ "$ok" -eq 1 ]
}

mkdir -p "$tmp/home"
home_folder="$tmp/home/.local/share/Help_Zelvanni"
check "the client starts and makes its folder in a fresh HOME" client_runs_in "$home_folder"
check "the new folder is a copy of the template" \
  diff -r "$prefix/share/help-zelvanni/template" "$home_folder"

# A user's data survive the next start: the folder is made only once.
echo "IdAzienda=01234567890" >>"$home_folder/AssDefault.ini"
keeps_data() {
  client_runs_in "$home_folder" && grep -q '^IdAzienda=01234567890' "$home_folder/AssDefault.ini"
}
check "a second start keeps the user's folder" keeps_data

check "the client follows XDG_DATA_HOME" client_runs_in "$tmp/xdg/Help_Zelvanni" \
  XDG_DATA_HOME="$tmp/xdg"

# The installed program finds its transfer module beside itself: a queued request is tried
# against a mail port that refuses it, and what fails is the connection, not the module.
flushes_through_module() {
  local folder="$tmp/flush" port
  mkdir -p "$folder/Outbox"
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[Servers]\nSmtpHost=127.0.0.1\nSmtpPort=%s\n' "$port" >"$folder/Server.ini"
  printf 'From: a@b.example\r\nTo: c@d.example\r\nSubject: Prova del pacchetto\r\n\r\nTesto\r\n' \
    >"$folder/Outbox/prova.eml"
  printf '{"from": "a@b.example", "to": ["c@d.example"], "created": "2026-12-13T10:00:00", "attempts": 0, "lastError": ""}' \
    >"$folder/Outbox/prova.json"
  (cd "$folder" && env -i PATH=/usr/bin:/bin HOME="$tmp/home" QT_QPA_PLATFORM=offscreen \
    "$prefix/libexec/help-zelvanni/Help_Zelvanni" --flush-outbox) >"$tmp/flush.log" 2>&1 && return 1
  if ! grep -q '^Prova del pacchetto: non inviata (Impossibile collegarsi al server di posta' "$tmp/flush.log"; then
    cat "$tmp/flush.log" >&2
    return 1
  fi
}
check "the installed client sends through its transfer module" flushes_through_module

# --- removal ---
if [ "$mode" = machine ]; then
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
    help-zelvanni clouddb-server >"$tmp/apt.log" 2>&1 || cat "$tmp/apt.log" >&2
  installed=0
  removed() {
    [ ! -e /usr/bin/clouddb-server ] && [ ! -e /usr/bin/help-zelvanni ] &&
      [ ! -e /usr/libexec/help-zelvanni ] && [ ! -e /etc/clouddb-server ] && ! already_installed
  }
  check "both packages are purged" removed
fi

echo "package step: $(($(date +%s) - started)) s"
echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
