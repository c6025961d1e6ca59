#!/bin/sh
# Starts Help_Zelvanni in the user's program folder, since every file of the program lives
# there. On first start the folder is made as a copy of the packaged template.
set -eu
here="$(dirname "$(readlink -f "$0")")"
prefix="$(dirname "$here")"
template="$prefix/share/help-zelvanni/template"
program="$prefix/libexec/help-zelvanni/Help_Zelvanni"

if [ -z "${XDG_DATA_HOME:-}" ] && [ -z "${HOME:-}" ]; then
  echo "help-zelvanni: né XDG_DATA_HOME né HOME sono impostate: non so dove tenere i file del programma." >&2
  exit 1
fi
data="${XDG_DATA_HOME:-$HOME/.local/share}"
folder="$data/Help_Zelvanni"

if [ ! -d "$folder" ]; then
  mkdir -p "$data"
  # Copied beside the folder and renamed in one step, so a copy cut short is never taken for
  # the program folder and two starts at once leave one folder.
  copy="$(mktemp -d "$folder.XXXXXX")"
  trap 'rm -rf "$copy"' EXIT
  cp -R "$template/." "$copy/"
  chmod -R u+w "$copy"
  mv -T "$copy" "$folder" 2>/dev/null || true
  rm -rf "$copy"
  trap - EXIT
  if [ ! -d "$folder" ]; then
    echo "help-zelvanni: impossibile creare la cartella del programma $folder." >&2
    exit 1
  fi
fi

cd "$folder"
exec "$program" "$@"
