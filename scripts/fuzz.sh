#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# short time: usage fuzz.sh [seconds-per-target].
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//')
if [ -z "$targets" ]; then
  echo "fuzz: no targets"
  exit 0
fi
# Asio detects C++20 coroutines for clang only with libc++; clang 14's function
# sanitizer cannot lay out split coroutine frames.
CLANG_COROUTINES="-DASIO_HAS_CO_AWAIT=1 -DASIO_HAS_STD_COROUTINE=1 -fno-sanitize=function"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrovan-ccache}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DKESTROVAN_FUZZ=ON \
  -DKESTROVAN_BUILD_TESTS=OFF -DKESTROVAN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined $CLANG_COROUTINES" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target $targets
passed=0; failed=0
for t in $targets; do
  corpus="fuzz/corpus/${t%_fuzz}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/fuzz/"$t" -max_total_time="$secs" -rss_limit_mb=2048 \
       -print_final_stats=0 "$work" >"build-fuzz/$t.log" 2>&1; then
    passed=$((passed+1))
  else
    failed=$((failed+1)); echo "fuzz: $t found a crash:"; tail -40 "build-fuzz/$t.log"
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
