#!/usr/bin/env bash
# Makes a small certificate authority (once) and a server certificate signed by it, for TLS on
# a help desk's own servers, the demo and the tests.
#   make-tls-cert.sh CA_DIR OUT_PREFIX [SUBJECT_ALT_NAMES]
# CA_DIR/ca.crt and CA_DIR/ca.key are created when missing and reused otherwise; the server's
# certificate and private key go to OUT_PREFIX.crt and OUT_PREFIX.key. The names default to
# DNS:localhost,IP:127.0.0.1; a server reached as db.example.it needs DNS:db.example.it.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "Uso: $0 CARTELLA_CA PREFISSO_USCITA [NOMI_ALTERNATIVI]" >&2
  exit 2
fi
ca_dir=$1
out=$2
names=${3:-DNS:localhost,IP:127.0.0.1}
mkdir -p "$ca_dir" "$(dirname "$out")"
if [ ! -f "$ca_dir/ca.crt" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -subj "/CN=Help_Zelvanni autorità locale" -keyout "$ca_dir/ca.key" -out "$ca_dir/ca.crt" \
    2>/dev/null
  chmod 600 "$ca_dir/ca.key"
fi
ext=$(mktemp)
csr=$(mktemp)
trap 'rm -f "$ext" "$csr"' EXIT
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" >"$ext"
cn=${names%%,*}
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=${cn#*:}" \
  -keyout "$out.key" -out "$csr" 2>/dev/null
openssl x509 -req -in "$csr" -CA "$ca_dir/ca.crt" -CAkey "$ca_dir/ca.key" -CAcreateserial \
  -days 825 -extfile "$ext" -out "$out.crt" 2>/dev/null
chmod 600 "$out.key"
