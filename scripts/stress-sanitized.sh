#!/usr/bin/env bash
# Runs the sanitizer build's unit and interface tests (ctest -LE lab, in a
# network namespace of its own as scripts/test.sh runs them) RUNS times (default
# 5) while busy loops keep every core saturated, to bring out the races and
# lifetime faults that a quiet machine hides. No rerun: every failure counts.
# Each run's ctest log and sanitizer reports (named by test, symbolized) land
# in build-san/stress/run-N/; the closing summary names the runs, the tests
# that failed and in how many runs, and every report with its test.
# Usage: stress-sanitized.sh [RUNS]
#   KESTROVAN_STRESS_TESTS   a ctest -R regular expression (default: every test)
#   KESTROVAN_STRESS_LOAD    busy loops (default: one per core)
#   KESTROVAN_STRESS_BUILD=0 use build-san/ as it is
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
load="${KESTROVAN_STRESS_LOAD:-$(nproc)}"
[ "${KESTROVAN_STRESS_BUILD:-1}" = 0 ] || bash scripts/build-sanitized.sh
export QT_QPA_PLATFORM=offscreen
if unshare -n -- true 2>/dev/null; then NO_NET=(unshare -n --); else NO_NET=(unshare -rn --); fi
select=()
[ -n "${KESTROVAN_STRESS_TESTS:-}" ] && select=(-R "$KESTROVAN_STRESS_TESTS")

out="$PWD/build-san/stress"
rm -rf "$out"; mkdir -p "$out"
busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$load"); do
  (trap - EXIT INT TERM; while :; do :; done) &
  busy+=($!)
done
echo "stress: $runs run(s) with $load busy loop(s) on $(nproc) cores"

failed_tests() {  # failed_tests CTEST_LOG...: the names under ctest's "The following tests FAILED:"
  awk '/The following tests FAILED:/ {f = 1; next}
       f && /^[\t ]+[0-9]+ - / {sub(/^[\t ]+[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print}' "$@"
}
source tests/sanitizers/options.sh
for i in $(seq "$runs"); do
  dir="$out/run-$i"
  mkdir -p "$dir"
  (
    sanitizer_options "$dir/sanitizer-logs"
    "${NO_NET[@]}" sh -c 'ip link set lo up && exec "$@"' sh \
      ctest --test-dir build-san --output-on-failure --parallel "$(nproc)" --timeout 600 -LE lab "${select[@]}" \
      >"$dir/ctest.log" 2>&1
  ) || true
  python3 scripts/sanitizer_reports.py symbolize "$dir/sanitizer-logs" >/dev/null || true
  reports=$(find "$dir/sanitizer-logs" -type f | wc -l)
  echo "stress: run $i: $(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$dir/ctest.log" || echo 'no ctest summary'); $reports report(s)"
done
stop_load

# ---- the closing summary -----------------------------------------------------
echo "stress: $runs run(s), logs in $out"
status=0
summary=$(for log in "$out"/run-*/ctest.log; do failed_tests "$log"; done | sort | uniq -c | sort -rn)
if [ -n "$summary" ]; then
  status=1
  echo "stress: failed tests (runs failed, test):"
  echo "$summary"
else
  echo "stress: no test failed"
fi
by_test=$(find "$out"/run-*/sanitizer-logs -type f | sed 's|.*/[a-z]*san\.||; s|\.[^.]*\.[0-9]*$||; s|~|/|g' | sort | uniq -c | sort -rn)
[ -z "$by_test" ] || { echo "stress: reports (reports, test):"; echo "$by_test"; }
python3 scripts/sanitizer_reports.py summary "$out"/run-*/sanitizer-logs || status=1
exit $status
