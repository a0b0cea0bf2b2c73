#!/usr/bin/env bash
# Compiles the Windows side of the sources for x86_64 Windows with mingw-w64,
# syntax only: every Windows file (*_windows.cpp) and every shared
# file with a Windows branch (_WIN32, Q_OS_WIN). The Linux Qt headers stand in
# for Windows Qt's, which differ only in their configuration. Warnings from our
# own files fail the check; the headers of Qt, Asio and mingw are system headers.
# Usage: check-windows.sh [build folder holding generated/ (default build)].
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
CXX_WIN=x86_64-w64-mingw32-g++-posix
command -v "$CXX_WIN" >/dev/null || { echo "windows: $CXX_WIN missing (scripts/install-deps.sh)"; exit 1; }
[ -f "$build/generated/kestrovan/build_config.h" ] || { echo "windows: configure $build first"; exit 1; }

# Asio's own folder only: /usr/include as a whole would put glibc's headers before mingw's.
asio=$(mktemp -d)
trap 'rm -rf "$asio"' EXIT
ln -s /usr/include/asio.hpp /usr/include/asio "$asio"/
qt=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
includes=(-Isrc -I"$build/generated" -isystem "$asio" -isystem "$qt")
for m in QtCore QtNetwork QtGui QtWidgets QtSvg; do includes+=(-isystem "$qt/$m"); done
flags=(-std=c++20 -fcoroutines -fsyntax-only -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror
       -DASIO_STANDALONE -DASIO_NO_DEPRECATED -DQT_NO_KEYWORDS -DUNICODE -D_UNICODE)

mapfile -t files < <( (find src -name '*_windows.cpp';
                       grep -rlE '\b(_WIN32|Q_OS_WIN)\b' src --include='*.cpp') | sort -u)
logs=$(mktemp -d)
trap 'rm -rf "$asio" "$logs"' EXIT
compile() {  # compile FILE: its diagnostics into the logs folder; a marker when it fails
  local log="$logs/$(echo "$1" | tr / _)"
  "$CXX_WIN" "${flags[@]}" "${includes[@]}" "$1" >"$log" 2>&1 || echo "$1" >"$log.failed"
}
running=0
for f in "${files[@]}"; do
  compile "$f" &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=0
for f in "${files[@]}"; do
  log="$logs/$(echo "$f" | tr / _)"
  if [ -e "$log.failed" ]; then
    failed=$((failed + 1)); echo "windows: $f does not compile:"; head -40 "$log"
  elif [ -s "$log" ]; then
    cat "$log"
  fi
done
echo "windows: $(( ${#files[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
