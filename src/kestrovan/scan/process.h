// Child processes awaited on the scan's task loop. A child is started by
// absolute path without a shell, its standard output read through a pipe, its
// standard error discarded, and no other descriptor of ours is inherited. When
// it outlives its wait it is killed (with its process group) and reaped; no
// zombie and no descriptor is left behind on any path, including a loop that
// stops while the child runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

struct ProcessResult {
    bool started = false;    // false: not an absolute path, or the start failed
    bool timed_out = false;  // outlived the wait: killed and reaped
    int exit_code = -1;      // exit status; minus the signal number when killed by one
    QByteArray output;       // everything read from standard output
    pid_t pid = -1;          // for diagnostics; already reaped
};

// Runs `program_abs_path` with `args` (argv[0] is the program's path) and
// waits, without blocking the loop, until it has exited and closed its output,
// for at most `wait`.
Task<ProcessResult> run_process(QString program_abs_path, QStringList args,
                                std::chrono::steady_clock::duration wait);

// Children started by run_process and not yet reaped, in this process (any loop).
std::size_t running_children();
// The most there ever were at once since the last reset; for measurements.
std::size_t peak_running_children();
void reset_peak_running_children();

}  // namespace kestrovan::scan
