// The field toolkit's blocking probes: ping, name resolution, the adapter's
// gateway, DNS servers and DHCP mode, and a direct DNS query.
//
// Plain blocking functions for worker threads; no shared mutable state (the
// test seam aside). None raises for a silent or unreachable network.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrovan::scan {

struct PingResult {
    bool reachable = false;
    std::optional<double> latency_ms;
    bool operator==(const PingResult&) const = default;
};

inline const QString DNS_CHECK_HOST = QStringLiteral("example.com");

// A standard A/IN query for DNS_QUERY_NAME with recursion desired.
QByteArray _dns_query(std::uint16_t id);

// True for an IPv4 address in strict dotted-quad form or a host name of
// letters, digits and hyphens in dot-separated labels (no leading hyphen).
bool is_valid_ping_host(const QString& host);

// One OS ping (/usr/bin/ping -n -c 1 -W <timeout> -- host), bounded by
// timeout + 1.5 s. Reachable needs exit status 0 and a reply in the output (a
// round-trip time or a TTL): some pings exit 0 on "Destination host
// unreachable". An invalid host is not reachable and starts nothing. A set
// `cancel` flag (read every 10 ms) kills and reaps the child and
// gives not reachable.
PingResult ping(const QString& host, double timeout = 2.0, const std::atomic<bool>* cancel = nullptr);
// The OS resolver gives at least one address within `timeout` seconds.
bool dns_ok(const QString& host = DNS_CHECK_HOST, double timeout = 3.0);
std::optional<QString> default_gateway(const std::optional<QString>& ip = std::nullopt);
QStringList dns_servers(const std::optional<QString>& ip = std::nullopt);
// "DHCP", "Static", or empty when nothing is known.
QString dhcp_mode(const std::optional<QString>& ip = std::nullopt);
// One query to `server` (IPv4 text) on UDP 53 over a connected socket with a
// random ID; true only for a reply from that server with the ID and the QR bit.
// Throws std::system_error only when the socket cannot be created.
bool dns_server_responds(const QString& server, double timeout = 2.0);

namespace detail {
// A child run to its end or killed at its deadline, on the calling thread.
struct ChildResult {
    bool started = false;
    bool timed_out = false;
    bool cancelled = false;  // the cancel flag ended it: killed and reaped
    int exit_code = -1;
    QByteArray out;
};
// Starts `program` (absolute path) with `args` and LC_ALL=C, stdin and stderr
// on /dev/null, descriptors above 2 closed; reads stdout until exit or
// `wait_seconds`, then kills and reaps it. With `cancel`, the flag is read
// every 10 ms; once set, the child is killed and reaped at once.
ChildResult run_child(const QString& program, const QStringList& args, double wait_seconds,
                      const std::atomic<bool>* cancel = nullptr);
// Test seam: the ping program; empty restores /usr/bin/ping. Returns the previous.
QString set_ping_program(const QString& program);
}  // namespace detail

}  // namespace kestrovan::scan
