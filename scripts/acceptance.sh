#!/usr/bin/env bash
# Builds everything and runs the acceptance walk alone: the real program on a
# namespace lab with a private X display. Needs root; skips otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CXX="${CXX:-clang++}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
exec ctest --test-dir build --output-on-failure --timeout 600 -L acceptance
