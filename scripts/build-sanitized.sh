#!/usr/bin/env bash
# Builds the sanitizer build into build-san/ (clang, AddressSanitizer with
# LeakSanitizer, UndefinedBehaviorSanitizer, libFuzzer's coverage hooks): the
# test suite and the libFuzzer targets share it. Builds the targets named
# (build-sanitized.sh mac_fuzz), else everything but the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Asio detects C++20 coroutines for clang only with libc++; clang 14's function
# sanitizer cannot lay out split coroutine frames.
CLANG_COROUTINES="-DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1 -fno-sanitize=function"
# Every report ends the process: no check goes on after its first finding.
SANITIZE="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTROVAN_FUZZ=ON -DKESTROVAN_BUILD_TESTS=ON -DKESTROVAN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$SANITIZE $CLANG_COROUTINES" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-san --parallel "${KESTROVAN_JOBS:-$(nproc)}" "${targets[@]}"
