# Sourced by scripts/test.sh and scripts/stress-sanitized.sh: the sanitizer
# build's options for a run whose reports go to folder $1.
#
# Every report is written to a file of its own there, named by the test,
# program and process that made it (sanitizer_logs.cmake), so that one made in
# a child process or a death test, whose exit status a test may not look at,
# still fails the run and can be traced. Reports are written unsymbolized
# (symbolize=0): fast enough to be whole even when the process ends meanwhile,
# as when a thread reports while main() returns; scripts/sanitizer_reports.py
# names their frames after the run. Every report ends its process.
sanitizer_options() {  # sanitizer_options LOG_FOLDER
  local supp
  supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mkdir -p "$1"
  chmod 1777 "$1"  # a test run as another user (setpriv) writes its report too
  # handle_segv=0: the crash hooks and the death tests handle SIGSEGV themselves.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:handle_segv=0:detect_stack_use_after_return=0:symbolize=0:log_path=$1/asan:log_exe_name=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:symbolize=0:suppressions=$supp/ubsan.supp:log_path=$1/ubsan:log_exe_name=1"
  export KESTROVAN_SANITIZER_LOGS="$1"
}
