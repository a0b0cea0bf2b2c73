#!/usr/bin/env bash
# The program's window on a real X server, with no network: WM_CLASS is
# "kestrovan", "Kestrovan" (so the desktop entry's StartupWMClass matches), the
# window carries _NET_WM_ICON, and the desktop entry validates.
# Usage: x11_identity_test.sh PROGRAM DESKTOP_FILE
set -euo pipefail
prog=$1
desktop=$2

if [ "${3:-}" != --inside ]; then
  desktop-file-validate "$desktop"
  grep -x 'StartupWMClass=Kestrovan' "$desktop" >/dev/null
  # Loopback only: the program must never see the machine's network. A PID
  # namespace of its own: when the test ends in any way, killed by CTest's
  # time-out included, the kernel ends Xvfb and the program with it.
  isolate=(--net --pid --fork --kill-child --mount-proc)
  if unshare "${isolate[@]}" -- true 2>/dev/null; then exec unshare "${isolate[@]}" -- bash "$0" "$prog" "$desktop" --inside; fi
  if unshare -r "${isolate[@]}" -- true 2>/dev/null; then
    exec unshare -r "${isolate[@]}" -- bash "$0" "$prog" "$desktop" --inside
  fi
  echo "SKIP: no network namespace available"; exit 77
fi

work=$(mktemp -d)
xvfb_pid=; prog_pid=
cleanup() {
  if [ -n "$prog_pid" ]; then kill -KILL "$prog_pid" 2>/dev/null || true; wait "$prog_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill -KILL "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 400); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"

mkdir -m 700 "$work/run"
LOCALAPPDATA="$work/data" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$prog" >"$work/prog.log" 2>&1 &
prog_pid=$!
wid=
for _ in $(seq 600); do  # up to 30 s on a loaded machine
  # The top-level window; Qt's helper windows carry no class.
  wid=$(xwininfo -root -tree 2>/dev/null | awk '/"Kestrovan": \("/ {print $1; exit}')
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || { echo "no Kestrovan window"; cat "$work/prog.log"; exit 1; }

class=$(xprop -id "$wid" WM_CLASS)
echo "$class"
[ "$class" = 'WM_CLASS(STRING) = "kestrovan", "Kestrovan"' ]
icon=$(xprop -id "$wid" _NET_WM_ICON)  # no `| head`: under pipefail its early exit fails the pipe
icon=${icon:0:120}
case "$icon" in
  "_NET_WM_ICON(CARDINAL) = "*) echo "_NET_WM_ICON set" ;;
  *) echo "no _NET_WM_ICON: $icon"; exit 1 ;;
esac
