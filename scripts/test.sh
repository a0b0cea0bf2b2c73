#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the self-check of the
# built program, the unit and interface tests, the namespace-lab tests and the
# acceptance walk in the normal build; the unit, interface and lab tests again
# in the sanitizer build (AddressSanitizer, LeakSanitizer, UBSan), which also
# runs a short fuzz of every libFuzzer target; the Windows sources compiled
# for Windows; and clang-tidy's check that no name in src/ is reserved. Lab
# tests and the walk need root and skip otherwise; under CI=true any skipped
# test fails the run unless tests/expected-skips.txt lists it with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
# The run builds what it runs: no benchmarks.
KESTROVAN_BENCH=OFF bash scripts/build.sh
bash scripts/build-sanitized.sh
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
# Unit and UI tests need no more than loopback: they run in a network namespace
# of their own (loopback up), so no test can reach the machine's networks. A
# failed test is run once more, and the closing line names every test that
# passed only then.
unit_tests() {  # unit_tests BUILD LOG
  run_logged "$2" "${NO_NET[@]}" sh -c 'ip link set lo up && exec "$@"' sh \
    ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 600 -LE lab --repeat until-pass:2
}
# Lab tests time real pings and ARP on veth links: a few at a time keeps the CPU
# from starving them.
lab_tests() {  # lab_tests BUILD LOG
  run_logged "$2" ctest --test-dir "$1" --output-on-failure --parallel 4 --timeout 600 -L lab -LE acceptance \
    --repeat until-pass:2
}

# ---- the normal build --------------------------------------------------------
# The built program finds everything it ships beside itself.
run_logged build/selfcheck.log "${NO_NET[@]}" build/run_kestrovan --selfcheck build/selfcheck.json
unit_tests build build/unit-tests.log
lab_tests build build/lab-tests.log
# The acceptance walk: the real program started by run.sh on a lab, alone.
run_logged build/acceptance-tests.log \
  ctest --test-dir build --output-on-failure --timeout 600 -L acceptance

# ---- the Windows sources -----------------------------------------------------
run_logged build/windows.log bash scripts/check-windows.sh build

# ---- no reserved names in src/ ----------------------------------------------
run_logged build/reserved-names.log bash scripts/check-reserved-names.sh build

# ---- the sanitizer build -----------------------------------------------------
# Each report in a file of its own under build-san/sanitizer-logs, named by its
# test, written unsymbolized and symbolized after the run
# (tests/sanitizers/options.sh).
san_logs="$PWD/build-san/sanitizer-logs"
rm -rf "$san_logs"
source tests/sanitizers/options.sh
sanitizer_options "$san_logs"
unit_tests build-san build-san/unit-tests.log
lab_tests build-san build-san/lab-tests.log
run_logged build-san/fuzz.log bash scripts/fuzz.sh "${KESTROVAN_FUZZ_SECONDS:-10}"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS KESTROVAN_SANITIZER_LOGS
python3 scripts/sanitizer_reports.py symbolize "$san_logs" || true
python3 scripts/sanitizer_reports.py show "$san_logs" || status=1

# ---- one closing line over all the runs ---------------------------------------
strict=()
[ "${CI:-}" = true ] && strict=(--strict-skips)
python3 scripts/ci_summary.py "${strict[@]}" \
  selfcheck:selfcheck:build/selfcheck.log \
  ctest:unit:build/unit-tests.log ctest:lab:build/lab-tests.log ctest:acceptance:build/acceptance-tests.log \
  windows:windows:build/windows.log reserved-names:reserved-names:build/reserved-names.log \
  ctest:unit-san:build-san/unit-tests.log ctest:lab-san:build-san/lab-tests.log fuzz:fuzz:build-san/fuzz.log \
  sanitizers:sanitizers:"$san_logs" || status=1
exit $status
