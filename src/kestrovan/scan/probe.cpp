/*
 * Runs the blocking network probes and reduces each to a small result. ping checks the host,
 * starts the system's ping through run_child and judges its exit code and output. dns_ok starts an
 * asynchronous glibc look-up and watches it against a deadline, while dns_server_responds sends
 * one hand-built query over UDP. The adapter getters fetch the adapter details afresh on each
 * call. Negative or non-finite timeouts count as zero.
 */
#include "kestrovan/scan/probe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <QRegularExpression>

#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/netinfo.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/util.h"

namespace kestrovan::scan {

namespace {

const QString DNS_QUERY_NAME = QStringLiteral("example.com");

using namespace std::chrono;

const QString kPingProgram = QStringLiteral("/usr/bin/ping");
// Guards g_ping_program, which set_ping_program may replace while workers are starting pings.
std::mutex g_ping_mutex;
QString g_ping_program = kPingProgram;

// Returns a copy, so the lock is not held while the child runs.
QString ping_program() {
    std::lock_guard lock(g_ping_mutex);
    return g_ping_program;
}

// Whole milliseconds as the seconds text ping's -W takes: 2000 -> "2", 1500 -> "1.5", 0 -> "0".
QString wait_seconds_text(long long ms) {
    // Three decimals hold any whole millisecond. They also guarantee a point in the text, so
    // trimming stops there: "10.000" becomes "10." and then "10", never "1".
    QString s = QString::number(static_cast<double>(ms) / 1000.0, 'f', 3);
    while (s.endsWith(QChar('0'))) s.chop(1);
    if (s.endsWith(QChar('.'))) s.chop(1);
    return s;
}

std::uint16_t random_id() {
    std::uint16_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        // If the system gives no random bytes, the low 16 bits of the clock serve as the ID.
        id = static_cast<std::uint16_t>(steady_clock::now().time_since_epoch().count());
    }
    return id;
}

}  // namespace

// Builds the query in network byte order: a 12-byte header, the name, then type and class. For
// example.com the name takes 13 bytes (7 and "example", 3 and "com", a zero), so the whole query
// is 29 bytes.
QByteArray _dns_query(std::uint16_t id) {
    QByteArray q;
    q.append(static_cast<char>(id >> 8)).append(static_cast<char>(id & 0xFF));
    q.append('\x01').append('\x00');                 // RD
    q.append('\x00').append('\x01');                 // QDCOUNT 1
    q.append(QByteArray(6, '\0'));                   // AN, NS, AR counts
    for (const auto& label : DNS_QUERY_NAME.split(QChar('.'))) {
        const QByteArray l = label.toLatin1();
        q.append(static_cast<char>(l.size())).append(l);
    }
    q.append('\0');
    q.append('\x00').append('\x01');                 // QTYPE A
    q.append('\x00').append('\x01');                 // QCLASS IN
    return q;
}

bool is_valid_ping_host(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    if (parse_ipv4(host)) return true;
    // Labels of letters, digits and hyphens, never starting or ending with a hyphen;
    // a name made of digits and dots only is a malformed address, not a name.
    static const QRegularExpression name(QStringLiteral(
        R"(^(?=.*[A-Za-z])[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\.?$)"));
    return name.match(host).hasMatch();
}

PingResult ping(const QString& host, double timeout, const std::atomic<bool>* cancel) {
    if (!is_valid_ping_host(host)) return {false, std::nullopt};
    const double product = timeout * 1000.0;
    // Converting a NaN or infinity to an integer is undefined, so such values are replaced by 0
    // first.
    const long long ms = std::isfinite(product) && product > 0 ? static_cast<long long>(std::trunc(product)) : 0;
    const QStringList args{QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                           QStringLiteral("-W"), wait_seconds_text(ms), QStringLiteral("--"), host};
    // The extra 1.5 s lets ping reach its own -W limit and exit by itself; the kill is a backstop.
    const double bound = (std::isfinite(timeout) ? std::max(0.0, timeout) : 0.0) + 1.5;
    const auto r = detail::run_child(ping_program(), args, bound, cancel);
    if (!r.started || r.timed_out || r.cancelled) return {false, std::nullopt};
    // Exit 0 alone is no answer: Windows ping exits 0 on "Destination host
    // unreachable". A reply carries a round-trip time or a TTL.
    const PingOutcome o = ping_outcome(r.exit_code, decode_console_output(r.out));
    if (!o.alive || (!o.latency_ms && !o.ttl)) return {false, std::nullopt};
    return {true, o.latency_ms};
}

bool dns_ok(const QString& host, double timeout) {
    // Heap state: a look-up that outlives the wait still writes into it.
    struct Lookup {
        QByteArray name;
        addrinfo hints{};
        gaicb cb{};
    };
    // Ownership rule: req is freed here on each path except one, where the detached thread takes
    // it over.
    auto* req = new Lookup;
    req->name = host.toUtf8();
    // An embedded NUL would end the C string early, and a shorter name would be looked up.
    if (req->name.isEmpty() || req->name.contains('\0')) {
        delete req;
        return false;
    }
    req->hints.ai_family = AF_UNSPEC;
    req->hints.ai_socktype = SOCK_STREAM;
    // glibc keeps these pointers while the look-up runs, so the name and hints live in the same
    // heap object as the control block.
    req->cb.ar_name = req->name.constData();
    req->cb.ar_request = &req->hints;
    gaicb* list[1] = {&req->cb};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete req;
        return false;
    }
    const auto deadline = steady_clock::now() + duration<double>(std::isfinite(timeout) ? std::max(0.0, timeout) : 0.0);
    int err = EAI_INPROGRESS;
    // gai_suspend can return early, for example on a signal, so the status is read again on each
    // round and decides when to stop.
    for (;;) {
        err = ::gai_error(&req->cb);
        if (err != EAI_INPROGRESS) break;
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) break;
        const auto ns = duration_cast<nanoseconds>(left).count();
        // Splits the rest into seconds and nanoseconds: 1.25 s gives 1 and 250000000.
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const gaicb* wait_list[1] = {&req->cb};
        ::gai_suspend(wait_list, 1, &ts);
    }
    if (err == EAI_INPROGRESS) {
        // Cancelling has three outcomes: removed from the queue, so req can be freed; already
        // being worked on, so glibc still uses req; or finished in the meantime, so its result
        // counts after all.
        const int c = ::gai_cancel(&req->cb);
        if (c == EAI_CANCELED) {
            delete req;
            return false;
        }
        if (c == EAI_NOTCANCELED) {
            // Still running inside glibc: free it once it ends.
            std::thread([req] {
                // Waits without a limit, which is why this runs on a detached thread and not on
                // the caller's.
                const gaicb* wait_list[1] = {&req->cb};
                while (::gai_error(&req->cb) == EAI_INPROGRESS) ::gai_suspend(wait_list, 1, nullptr);
                if (req->cb.ar_result) ::freeaddrinfo(req->cb.ar_result);
                delete req;
            }).detach();
            return false;
        }
        err = ::gai_error(&req->cb);  // finished meanwhile
        if (err != 0) {
            if (req->cb.ar_result) ::freeaddrinfo(req->cb.ar_result);
            delete req;
            return false;
        }
    }
    const bool ok = err == 0 && req->cb.ar_result != nullptr;
    if (req->cb.ar_result) ::freeaddrinfo(req->cb.ar_result);
    delete req;
    return ok;
}

// nullopt covers both an unknown adapter and one without a gateway.
std::optional<QString> default_gateway(const std::optional<QString>& ip) {
    const auto d = get_adapter_details(ip);
    if (!d) return std::nullopt;
    return d->gateway;
}

QStringList dns_servers(const std::optional<QString>& ip) {
    const auto d = get_adapter_details(ip);
    if (!d) return {};
    return d->dns;
}

QString dhcp_mode(const std::optional<QString>& ip) {
    const auto d = get_adapter_details(ip);
    if (!d) return {};
    return d->dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static");
}

// Any reply that matches counts, whatever its response code: an error answer still shows that a
// server is listening. Text that is not an IPv4 address gives false.
bool dns_server_responds(const QString& server, double timeout) {
    if (server.isEmpty()) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "DNS probe socket");
    // Closes the socket on each return below.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_on_exit{fd};

    const auto addr = parse_ipv4(server);
    if (!addr) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr.s_addr = htonl(*addr);
    // Connected: only the server's port 53 can answer, and a closed port is
    // reported at once as ECONNREFUSED.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    const std::uint16_t id = random_id();
    const QByteArray query = _dns_query(id);
    if (::send(fd, query.constData(), static_cast<size_t>(query.size()), 0) != query.size()) return false;

    const auto deadline = steady_clock::now() + duration<double>(std::isfinite(timeout) ? std::max(0.0, timeout) : 0.0);
    // Only the first 3 bytes and the length are examined, so a reply cut off at 512 bytes is still
    // recognised.
    unsigned char buf[512];
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. Stray
        // datagrams do not extend the deadline.
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left));
        if (pr == 0) return false;
        if (pr < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // refused, unreachable, ...
        }
        // A DNS header is 12 bytes; the reply must carry our ID and the QR bit.
        if (n >= 12 && ((buf[0] << 8) | buf[1]) == id && (buf[2] & 0x80)) return true;
        // Anything else is not our answer; keep waiting for it.
    }
}

namespace detail {

// Reads and replaces the path under one lock, so no other change can slip in between; passing the
// returned value back restores the earlier program.
QString set_ping_program(const QString& program) {
    std::lock_guard lock(g_ping_mutex);
    QString previous = g_ping_program;
    g_ping_program = program.isEmpty() ? kPingProgram : program;
    return previous;
}

}  // namespace detail

}  // namespace kestrovan::scan
