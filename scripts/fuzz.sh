#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build (clang, ASan + UBSan) and
# runs each for a short time: usage fuzz.sh [seconds-per-target].
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-10}"
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//')
if [ -z "$targets" ]; then
  echo "fuzz: no targets"
  exit 0
fi
# The sanitizer build (ASan + UBSan, libFuzzer's coverage hooks) holds the
# targets beside the test suite.
bash scripts/build-sanitized.sh $targets
passed=0; failed=0
for t in $targets; do
  corpus="fuzz/corpus/${t%_fuzz}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if ASAN_OPTIONS=detect_leaks=0 ./build-san/fuzz/"$t" -max_total_time="$secs" -rss_limit_mb=2048 \
       -print_final_stats=0 "$work" >"build-san/$t.log" 2>&1; then
    passed=$((passed+1))
  else
    failed=$((failed+1)); echo "fuzz: $t found a crash:"; tail -40 "build-san/$t.log"
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
