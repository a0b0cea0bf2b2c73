#!/usr/bin/env bash
# Runs a command on a private Xvfb server inside a network namespace of its own
# (loopback only), so nothing it starts can reach the machine's networks, and a
# PID namespace of its own, so that Xvfb and whatever the command left behind
# end with it however it ends (killed by CTest's time-out included).
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  isolate=(unshare --net --pid --fork --kill-child --mount-proc --)
else
  isolate=(unshare --user --map-root-user --net --pid --fork --kill-child --mount-proc --)
fi
# xvfb-run is not the namespace's first process: the kernel would drop the
# signal by which Xvfb says it is ready.
exec "${isolate[@]}" sh -c 'xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"; exit $?' sh "$@"
