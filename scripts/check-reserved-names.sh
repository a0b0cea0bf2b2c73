#!/usr/bin/env bash
# Checks that no name in src/ is one C++ reserves (an underscore and a capital
# letter, or two underscores): clang-tidy's bugprone-reserved-identifier over
# every src/ translation unit of the build's compile database, headers under
# src/ included, over each header of src/ that none of them includes, and over
# the Windows files, which the Linux database leaves out, compiled by clang for
# x86_64 Windows against mingw-w64's headers.
# Usage: check-reserved-names.sh [build folder holding compile_commands.json (default build)].
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="${KESTROVAN_JOBS:-$(nproc)}"
command -v clang-tidy >/dev/null || { echo "reserved-names: clang-tidy missing (scripts/install-deps.sh)"; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "reserved-names: configure $build first"; exit 1; }

src="$PWD/src"
tidy=(clang-tidy --quiet -checks='-*,bugprone-reserved-identifier' -warnings-as-errors='*'
      -header-filter="^$src/")
logs=$(mktemp -d)
asio=$(mktemp -d)
trap 'rm -rf "$logs" "$asio"' EXIT

# The Windows side, as scripts/check-windows.sh compiles it, but by clang.
ln -s /usr/include/asio.hpp /usr/include/asio "$asio"/
qt=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
gcc_win=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include
win_flags=(--target=x86_64-w64-mingw32 -std=c++20 -nostdinc++
           -isystem "$gcc_win/c++" -isystem "$gcc_win/c++/x86_64-w64-mingw32" -isystem "$gcc_win/c++/backward"
           -Isrc -I"$build/generated" -isystem "$asio" -isystem "$qt")
for m in QtCore QtNetwork QtGui QtWidgets QtSvg; do win_flags+=(-isystem "$qt/$m"); done
win_flags+=(-DASIO_STANDALONE -DASIO_NO_DEPRECATED -DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1
            -DQT_NO_KEYWORDS -DUNICODE -D_UNICODE)

mapfile -t linux_files < <(python3 - "$build/compile_commands.json" "$src/" <<'PY'
import json, sys
print('\n'.join(sorted({e['file'] for e in json.load(open(sys.argv[1])) if e['file'].startswith(sys.argv[2])})))
PY
)
mapfile -t windows_files < <( (find src -name '*_windows.cpp';
                               grep -rlE '\b(_WIN32|Q_OS_WIN)\b' src --include='*.cpp') | sort -u)
# A header that no file above includes, directly or through other headers, is
# checked on its own, with the flags clang-tidy takes from its nearest source.
mapfile -t lone_headers < <(python3 - "$src" "${linux_files[@]}" "${windows_files[@]}" <<'PY'
import glob, os, re, sys
src, files = sys.argv[1], sys.argv[2:]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
seen, todo = set(), [os.path.abspath(f) for f in files]
while todo:
    f = todo.pop()
    if f in seen or not os.path.isfile(f):
        continue
    seen.add(f)
    with open(f, encoding='utf-8', errors='replace') as text:
        for name in include.findall(text.read()):
            todo += [os.path.normpath(os.path.join(d, name)) for d in (src, os.path.dirname(f))]
headers = glob.glob(os.path.join(src, '**', '*.h'), recursive=True)
for h in sorted(os.path.relpath(h) for h in headers if os.path.abspath(h) not in seen):
    print(h)
PY
)
linux_files+=("${lone_headers[@]}")

check() {  # check linux|windows FILE: clang-tidy's findings into the logs folder; a marker when any
  local log="$logs/$1$(echo "$2" | tr / _)"
  if [ "$1" = linux ]; then
    "${tidy[@]}" -p "$build" "$2" >"$log" 2>&1 || echo "$2" >"$log.failed"
  else
    "${tidy[@]}" "$2" -- "${win_flags[@]}" >"$log" 2>&1 || echo "$2" >"$log.failed"
  fi
}
running=0
for entry in "${linux_files[@]/#/linux:}" "${windows_files[@]/#/windows:}"; do
  check "${entry%%:*}" "${entry#*:}" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=0
total=0
for entry in "${linux_files[@]/#/linux:}" "${windows_files[@]/#/windows:}"; do
  total=$((total + 1))
  log="$logs/${entry%%:*}$(echo "${entry#*:}" | tr / _)"
  if [ -e "$log.failed" ]; then
    failed=$((failed + 1))
    echo "reserved-names: ${entry#*:} (${entry%%:*}):"
    grep -E 'error:|warning:' "$log" | head -20
  fi
done
echo "reserved-names: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
