#!/usr/bin/env bash
# Builds everything and runs the acceptance walk alone: the real program on a
# namespace lab with a private X display. Needs root; skips otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ctest --test-dir build --output-on-failure --timeout 600 -L acceptance
