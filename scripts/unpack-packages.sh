#!/usr/bin/env bash
# Unpacks files of Debian packages the build takes files from, without
# installing the packages, into /var/cache/kestrovan/packages/<package>; quick
# when all are there. Each argument is <package>=<file pattern>; the package's
# copyright file always comes along.
# A font package installed system-wide joins every program's font matching:
# fonts-noto-extra alone adds 1540 faces, of which the build takes three.
set -euo pipefail

ROOT=/var/cache/kestrovan/packages
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

candidate() { apt-cache policy "$1" | sed -n 's/^ *Candidate: //p'; }

for arg in "$@"; do
  p=${arg%%=*}
  pattern=${arg#*=}
  [ -e "$ROOT/$p/.unpacked" ] && [ "$(cat "$ROOT/$p/.unpacked")" = "$pattern" ] && continue
  version=$(candidate "$p")
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    $SUDO apt-get update -qq
    version=$(candidate "$p")
  fi
  work=$(mktemp -d)
  # A copy apt already holds is used before any download.
  deb=$(ls /var/cache/apt/archives/"${p}_${version//:/%3a}"_*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    (cd "$work" && apt-get download -qq "$p" >/dev/null)
    deb=$(ls "$work"/"${p}"_*.deb | head -n1)
  fi
  $SUDO rm -rf "$ROOT/$p"
  $SUDO mkdir -p "$ROOT/$p"
  dpkg-deb --fsys-tarfile "$deb" |
    $SUDO tar -x -C "$ROOT/$p" --wildcards "*/$pattern" "./usr/share/doc/$p/copyright"
  echo "$pattern" | $SUDO tee "$ROOT/$p/.unpacked" >/dev/null
  rm -rf "$work"
done
