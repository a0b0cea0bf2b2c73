#!/usr/bin/env bash
# Installs what is needed and builds into build/: everything, or the targets
# named (build.sh kestrovan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# GCC 12 miscompiles some coroutine temporaries; clang is the project compiler.
export CXX="${CXX:-clang++}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
# KESTROVAN_BENCH=OFF leaves the benchmarks out.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_BUILD_BENCH="${KESTROVAN_BENCH:-ON}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "${KESTROVAN_JOBS:-$(nproc)}" "${targets[@]}"
