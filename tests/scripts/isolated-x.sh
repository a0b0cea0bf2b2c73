#!/usr/bin/env bash
# Runs a command on a private Xvfb server inside a network namespace of its own
# (loopback only), so nothing it starts can reach the machine's networks.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  isolate=(unshare --net --)
else
  isolate=(unshare --user --map-root-user --net --)
fi
exec "${isolate[@]}" xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
