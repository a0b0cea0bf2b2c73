#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: unit tests, the
# namespace-lab tests, the acceptance walk, the self-check of the built program and a short fuzz run.
# Lab tests and the walk need root and skip otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen

status=0
# The program runs only in a network namespace of its own (loopback alone).
if unshare -n -- true 2>/dev/null; then NO_NET=(unshare -n --); else NO_NET=(unshare -rn --); fi
run_logged() {  # run_logged LOG COMMAND...: tee the output, keep the command's status
  local log=$1; shift
  set +e
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" -eq 0 ] || status=1
}
# The built program finds everything it ships beside itself.
run_logged build/selfcheck.log "${NO_NET[@]}" build/run_kestrovan --selfcheck build/selfcheck.json
# A few unit tests time threads and child processes; on a loaded machine one
# rerun absorbs a scheduling hiccup, never a steady failure.
# Unit and UI tests need no more than loopback: they run in a network namespace
# of their own (loopback up), so no test can reach the machine's networks.
run_logged build/unit-tests.log "${NO_NET[@]}" sh -c 'ip link set lo up && exec "$@"' sh \
  ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 -LE lab --repeat until-pass:2
# Lab tests time real pings and ARP on veth links: a few at a time keeps the CPU
# from starving them; one rerun absorbs a scheduling hiccup, never a steady failure.
run_logged build/lab-tests.log \
  ctest --test-dir build --output-on-failure --parallel 4 --timeout 600 -L lab -LE acceptance --repeat until-pass:2
# The acceptance walk: the real program started by run.sh on a lab, alone.
run_logged build/acceptance-tests.log \
  ctest --test-dir build --output-on-failure --timeout 600 -L acceptance
run_logged build/fuzz.log bash scripts/fuzz.sh "${KESTROVAN_FUZZ_SECONDS:-10}"

# One closing line over all the runs.
passed=0; failed=0
for log in build/unit-tests.log build/lab-tests.log build/acceptance-tests.log; do
  line=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    f=$(echo "$line" | awk '{print $1}'); t=$(echo "$line" | awk '{print $NF}')
    passed=$((passed + t - f)); failed=$((failed + f))
  else
    failed=$((failed + 1))
  fi
done
if grep -E '^  "ok": true$' build/selfcheck.log >/dev/null; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
line=$(grep -oE 'fuzz: [0-9]+ passed, [0-9]+ failed' build/fuzz.log | tail -n 1 || true)
if [ -n "$line" ]; then
  passed=$((passed + $(echo "$line" | awk '{print $2}'))); failed=$((failed + $(echo "$line" | awk '{print $4}')))
fi
echo "all: $passed passed, $failed failed"
exit $status
