#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the self-check of the
# built program, the unit and interface tests, the namespace-lab tests and the
# acceptance walk in the normal build; the unit, interface and lab tests again
# in the sanitizer build (AddressSanitizer, LeakSanitizer, UBSan), which also
# runs a short fuzz of every libFuzzer target; the Windows sources compiled
# for Windows; and clang-tidy's check that no name in src/ is reserved. Lab
# tests and the walk need root and skip otherwise; under CI=true a skipped lab
# test or walk fails the run.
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
# Every report is written to a file of its own under build-san/sanitizer-logs,
# named by the program and process that made it, so that one made in a child
# process or a death test, whose exit status a test may not look at, still
# fails the run and can be traced.
san_logs="$PWD/build-san/sanitizer-logs"
rm -rf "$san_logs"; mkdir -p "$san_logs"
supp="$PWD/tests/sanitizers"
# handle_segv=0: the crash hooks and the death tests handle SIGSEGV themselves.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:handle_segv=0:detect_stack_use_after_return=0:log_path=$san_logs/asan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp:log_path=$san_logs/ubsan:log_exe_name=1"
unit_tests build-san build-san/unit-tests.log
lab_tests build-san build-san/lab-tests.log
run_logged build-san/fuzz.log bash scripts/fuzz.sh "${KESTROVAN_FUZZ_SECONDS:-10}"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
reports=$(find "$san_logs" -type f | sort)
if [ -n "$reports" ]; then
  status=1
  echo "sanitizers: $(echo "$reports" | wc -l) report(s):"
  for r in $reports; do echo "---- $r"; head -60 "$r"; done
else
  echo "sanitizers: no reports"
fi

# ---- one closing line over all the runs ---------------------------------------
strict=()
[ "${CI:-}" = true ] && strict=(--strict-skips)
python3 scripts/ci_summary.py "${strict[@]}" \
  selfcheck:selfcheck:build/selfcheck.log \
  ctest:unit:build/unit-tests.log ctest:lab:build/lab-tests.log ctest:acceptance:build/acceptance-tests.log \
  windows:windows:build/windows.log reserved-names:reserved-names:build/reserved-names.log \
  ctest:unit-san:build-san/unit-tests.log ctest:lab-san:build-san/lab-tests.log fuzz:fuzz:build-san/fuzz.log \
  || status=1
exit $status
