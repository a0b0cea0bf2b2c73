// DNS helpers of the lab tests: the adapter details read DNS servers from a
// resolv.conf of the test's own, and a scripted DNS "server" on 127.0.0.2:53.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <QByteArray>
#include <QString>

#include "kestrovan/scan/netinfo.h"

namespace kestrovan::test {

// Points the DNS server look-up at `dir`/resolv.conf naming `nameserver`, and
// every other source at nothing, for one scope.
class DnsPathsGuard {
public:
    DnsPathsGuard(const std::string& dir, const std::string& nameserver) {
        const std::string path = dir + "/resolv.conf";
        std::ofstream(path) << "search lab\nnameserver " << nameserver << "\n";
        const QString none = QString::fromStdString(dir + "/none");
        scan::DnsConfigPaths p;
        p.networkd_links_dir = none;
        p.resolved_links_dir = none;
        p.resolved_conf = none + QStringLiteral("/resolv.conf");
        p.networkmanager_run_dir = none;
        p.resolv_conf = QString::fromStdString(path);
        _prev = scan::set_dns_config_paths(p);
    }
    ~DnsPathsGuard() { scan::set_dns_config_paths(_prev); }
    DnsPathsGuard(const DnsPathsGuard&) = delete;
    DnsPathsGuard& operator=(const DnsPathsGuard&) = delete;

private:
    scan::DnsConfigPaths _prev;
};

// A DNS "server" on 127.0.0.2:53 that answers every query with `reply(query)`.
class FakeDnsServer {
public:
    explicit FakeDnsServer(std::function<QByteArray(const QByteArray&)> reply) : _reply(std::move(reply)) {
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(0x7F000002);
        ok = _fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{0, 100000};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        _t = std::thread([this] {
            char buf[512];
            while (!_stop) {
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n <= 0) continue;
                const QByteArray r = _reply(QByteArray(buf, static_cast<int>(n)));
                ::sendto(_fd, r.constData(), static_cast<size_t>(r.size()), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~FakeDnsServer() {
        _stop = true;
        _t.join();
        ::close(_fd);
    }
    FakeDnsServer(const FakeDnsServer&) = delete;
    FakeDnsServer& operator=(const FakeDnsServer&) = delete;

    bool ok = false;

    // A reply to `query`: the reply bit set and NXDOMAIN (a refusal still answers).
    static QByteArray answer(const QByteArray& query) {
        QByteArray r = query;
        r[2] = static_cast<char>(0x81);  // QR, RD
        r[3] = static_cast<char>(0x83);  // RA, NXDOMAIN
        return r;
    }

private:
    std::function<QByteArray(const QByteArray&)> _reply;
    int _fd = -1;
    std::atomic<bool> _stop{false};
    std::thread _t;
};

}  // namespace kestrovan::test
