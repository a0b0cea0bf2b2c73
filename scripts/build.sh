#!/usr/bin/env bash
# Installs what is needed and builds into build/: everything, or the targets
# named (build.sh kestrovan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# GCC 12 miscompiles some coroutine temporaries; clang is the project compiler.
export CXX="${CXX:-clang++}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
