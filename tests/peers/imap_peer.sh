#!/usr/bin/env bash
# A throw-away IMAP server for tests: Debian's dovecot, IMAPS only on 127.0.0.1, one mailbox.
#   imap_peer.sh start DIR   creates DIR (must not exist): a certificate for localhost and
#                            127.0.0.1 (DIR/cert.pem), the account "help" with password "segreta"
#                            whose messages are the files of DIR/home/help/Maildir/new/; starts
#                            the server on a free port and prints the port
#   imap_peer.sh stop DIR    stops that server and removes DIR
# Dovecot never hands a mailbox to uid 0: as root the mailbox belongs to "nobody".
set -euo pipefail
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "uso: $0 start|stop DIR" >&2; exit 2; }
dovecot=/usr/sbin/dovecot
[ -x "$dovecot" ] || { echo "dovecot non installato (pacchetto dovecot-imapd)" >&2; exit 1; }

case "$cmd" in
start)
  mkdir "$dir"
  dir=$(realpath "$dir")
  chmod 755 "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "help:{PLAIN}segreta" > "$dir/users"
  mkdir -p "$dir/home/help/Maildir/new" "$dir/home/help/Maildir/cur" "$dir/home/help/Maildir/tmp" \
    "$dir/run" "$dir/state"
  uid=$(id -u)
  gid=$(id -g)
  if [ "$uid" = 0 ]; then
    uid=$(id -u nobody)
    gid=$(id -g nobody)
    chown -R "$uid:$gid" "$dir/home"
    chmod 777 "$dir/home/help/Maildir/new"
  fi
  cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
auth_mechanisms = plain
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dir/home/%u
}
mail_location = maildir:~/Maildir
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $port
    ssl = yes
  }
}
CONF
  "$dovecot" -c "$dir/dovecot.conf" || { cat "$dir/dovecot.log" >&2; exit 1; }
  # Ready once the port accepts connections.
  for _ in $(seq 100); do
    if /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
      echo "$port"
      exit 0
    fi
    sleep 0.1
  done
  echo "dovecot non pronto dopo 10 s" >&2
  cat "$dir/dovecot.log" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/run/master.pid" ]; then
    pid=$(cat "$dir/run/master.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$dir"
  ;;
*)
  echo "uso: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
