/*
 * Runs the system ping program for one address and turns its exit code and text into an outcome.
 * The time-out in seconds becomes a clamped millisecond count for the program's own wait option,
 * while the child process gets a longer limit, so ping can normally give up by itself first.
 * Failures of the run collapse into an empty outcome; an exception from the stop check passes
 * through.
 */
#include "kestrovan/scan/core/ping.h"

#include <arpa/inet.h>

#include <climits>
#include <cmath>

#include <QRegularExpression>

#include "kestrovan/scan/process.h"
#include "kestrovan/util.h"

namespace kestrovan::scan {

namespace {

// \d takes its Unicode meaning; the digits are converted by their decimal value.
const QRegularExpression& ttl_re() {
    static const QRegularExpression re(QStringLiteral("[Tt][Tt][Ll]=(\\d+)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The limit is tested after each digit, so value is at most INT_MAX before the next multiplication
// and long long cannot overflow.
std::optional<int> decimal_int(QStringView digits) {
    long long value = 0;
    for (const char32_t c : digits.toUcs4()) {
        const int d = QChar::digitValue(c);
        if (d < 0 || d > 9) return std::nullopt;
        value = value * 10 + d;
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

bool is_ipv4(const QString& ip) {
    in_addr a{};
    return inet_pton(AF_INET, ip.toLatin1().constData(), &a) == 1 && ip.size() <= 15 &&
           ip == QString::fromLatin1(ip.toLatin1());
}

}  // namespace

// 0.2 s gives 200 and 0.0005 s gives 1. Both clamps come before the cast, which is undefined for
// values int cannot hold.
int ping_timeout_ms(double timeout) {
    const double ms = std::trunc(timeout * 1000.0);
    if (!(ms >= 1.0)) return 1;  // also NaN
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

QString ping_wait_seconds(int timeout_ms) {
    QString text = QString::number(timeout_ms / 1000);
    if (const int frac = timeout_ms % 1000) {
        // Padding to three digits keeps the place value: 1050 ms leaves frac 50, padded to "050"
        // and trimmed to "05", giving "1.05".
        QString digits = QStringLiteral("%1").arg(frac, 3, 10, QChar(u'0'));
        while (digits.endsWith(u'0')) digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

QStringList ping_arguments(const QString& ip, double timeout) {
    return {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
            ping_wait_seconds(ping_timeout_ms(timeout)), QStringLiteral("--"), ip};
}

std::chrono::milliseconds ping_child_wait(double timeout) {
    double seconds = timeout + 1.5;
    // Catches NaN as well as negatives; the one-year cap below keeps the cast in range.
    if (!(seconds >= 0.0)) seconds = 0.0;
    if (seconds > 86400.0 * 365) seconds = 86400.0 * 365;
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

PingOutcome ping_outcome(int exit_code, const QString& output) {
    if (exit_code != 0) return {};
    PingOutcome out;
    out.alive = true;
    out.latency_ms = parse_ping_latency_ms(output);
    const auto m = ttl_re().match(output);
    // A TTL too large for int stays absent while the host still counts as alive.
    if (m.hasMatch()) out.ttl = decimal_int(m.capturedView(1));
    return out;
}

Task<PingOutcome> _ping_once_via(QString program, QString ip, double timeout) {
    try {
        if (!is_ipv4(ip)) co_return PingOutcome{};
        const ProcessResult r = co_await run_process(program, ping_arguments(ip, timeout), ping_child_wait(timeout));
        if (!r.started || r.timed_out) co_return PingOutcome{};
        co_return ping_outcome(r.exit_code, decode_console_output(r.output));
    } catch (...) {
        co_return PingOutcome{};
    }
}

// Not a coroutine itself: the call copies ip into a by-value parameter before the task is
// returned.
Task<PingOutcome> _ping_once(const QString& ip, double timeout) {
    return _ping_once_via(PING_PROGRAM, ip, timeout);
}

Task<PingOutcome> _subprocess_ping_via(QString program, QString ip, AsyncSemaphore& sem, IsCancelled is_cancelled,
                                       double ping_timeout) {
    // Declared outside the try block so that the permit is held until the ping has finished.
    AsyncSemaphore::Permit permit;
    try {
        permit = co_await sem.acquire();
    } catch (...) {
        co_return PingOutcome{};
    }
    // A stop check that raises is no failed ping: its error ends the caller's tier.
    if (is_cancelled && is_cancelled()) co_return PingOutcome{};
    co_return co_await _ping_once_via(program, ip, ping_timeout);
}

Task<PingOutcome> _subprocess_ping(const QString& ip, AsyncSemaphore& sem, const IsCancelled& is_cancelled,
                                   double ping_timeout) {
    return _subprocess_ping_via(PING_PROGRAM, ip, sem, is_cancelled, ping_timeout);
}

}  // namespace kestrovan::scan
