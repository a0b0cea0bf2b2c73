#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, widget,
# lab and a short fuzz run). Lab tests need root and skip with a message otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# GCC 12 miscompiles some coroutine temporaries; clang is the project compiler.
export CXX="${CXX:-clang++}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
bash scripts/fuzz.sh "${KESTROVAN_FUZZ_SECONDS:-10}"
