// The OS ping of the scan: one run of the system's ping program for one
// address, awaited on the scan's task loop, and the same under a caller's
// concurrency limit with a stop check. Loop thread only.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// A failed or cancelled ping is always {false, absent, absent}.
struct PingOutcome {
    bool alive = false;
    std::optional<double> latency_ms;
    std::optional<int> ttl;

    bool operator==(const PingOutcome&) const = default;
};

inline const QString PING_PROGRAM = QStringLiteral("/usr/bin/ping");

// The time-out in whole milliseconds, at least 1 (truncated toward zero).
int ping_timeout_ms(double timeout);
// The whole milliseconds as seconds for -W: "1", "0.2", "0.001".
QString ping_wait_seconds(int timeout_ms);
// Arguments after the program: "-n", "-c", "1", "-W", <seconds>, "--", ip.
QStringList ping_arguments(const QString& ip, double timeout);
// How long the child is waited for: time-out + 1.5 s.
std::chrono::milliseconds ping_child_wait(double timeout);
// Reads a finished child's exit code and output: alive only on exit code 0.
PingOutcome ping_outcome(int exit_code, const QString& output);

// One echo request to `ip` (an IPv4 address; anything else is not alive and
// starts nothing). Never throws.
Task<PingOutcome> _ping_once(const QString& ip, double timeout = 1.0);
// `sem` must outlive the task. Holds a permit of `sem` for the whole ping; a stop seen once the permit is
// held starts no child. Throws only what `is_cancelled` throws.
Task<PingOutcome> _subprocess_ping(const QString& ip, AsyncSemaphore& sem, const IsCancelled& is_cancelled,
                                   double ping_timeout = 1.0);

// The same with another ping program (an absolute path), for tests.
// Arguments are taken by value: the tasks may run after the caller's values are gone.
Task<PingOutcome> _ping_once_via(QString program, QString ip, double timeout);
Task<PingOutcome> _subprocess_ping_via(QString program, QString ip, AsyncSemaphore& sem, IsCancelled is_cancelled,
                                       double ping_timeout);

}  // namespace kestrovan::scan
