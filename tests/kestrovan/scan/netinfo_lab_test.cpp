// Adapters, default subnet, adapter details, "This network" and the DNS probe
// against a lab scanner with real routes, dnsmasq and a DHCP lease.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <set>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/netinfo.h"
#include "kestrovan/scan/probe.h"
#include "kestrovan/scan/subnet.h"
#include "support/lab.h"
#include "support/lab_dns.h"

using namespace kestrovan::scan;
using kestrovan::test::DnsPathsGuard;
using kestrovan::test::FakeDnsServer;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(AdaptersLab, DefaultSubnetIsTheAdaptersOwn) {
    KESTROVAN_REQUIRE_LAB();
    struct Case {
        int prefix_len;
        // Two cases have no gateway, so the default subnet has to be found without a default route
        // as well.
        bool with_gateway;
    } cases[] = {{28, true}, {24, false}, {28, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.prefix_len) + (c.with_gateway ? " routed" : " isolated"));
        LabSpec spec;
        spec.prefix_len = c.prefix_len;
        spec.with_gateway = c.with_gateway;
        spec.hosts = {{.name = "h1"}};
        // Each pass builds its own lab, which goes out of scope before the next one is created.
        auto lab = Lab::create(spec);
        EXPECT_EQ(default_subnet(), q(lab->subnet()));
        const auto adapters = list_adapters();
        // Asserted because the lines below read element 0.
        ASSERT_EQ(adapters.size(), 1);
        EXPECT_EQ(adapters[0].name, q(lab->scanner_if()));
        EXPECT_EQ(adapters[0].ip, q(lab->scanner_ip()));
        EXPECT_EQ(adapters[0].cidr, q(lab->subnet()));
        // The adapter's MAC is written with dashes and the lab's with colons. replace() changes
        // its string in place, hence the copy.
        EXPECT_EQ(QString(adapters[0].mac).replace('-', ':'), q(lab->scanner_mac()));
        EXPECT_EQ(local_ip_macs().value(q(lab->scanner_ip())), q(lab->scanner_mac()));
    }
}

TEST(NetinfoLab, StaticAdapterDetailsAndNetworkInfo) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.prefix_len = 24;
    spec.hosts = {{.name = "dns"}, {.name = "h1"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {{"nas.lab", lab->ip("h1")}});
    // The guard is declared after the lab, so it is undone while the lab and its work folder still
    // exist.
    DnsPathsGuard paths(lab->work_dir(), lab->ip("dns"));

    // Without an address, the details are those of the default adapter; the lab's scanner
    // interface is the one expected.
    const auto d = get_adapter_details();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, q(lab->scanner_if()));
    EXPECT_EQ(d->ip, std::optional<QString>(q(lab->scanner_ip())));
    EXPECT_EQ(d->gateway, std::optional<QString>(q(*lab->gateway_ip())));
    EXPECT_EQ(d->dns, QStringList({q(lab->ip("dns"))}));
    EXPECT_FALSE(d->dhcp);
    EXPECT_EQ(d->if_type, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_TRUE(d->oper_up);
    EXPECT_EQ(dhcp_mode(q(lab->scanner_ip())), "Static");
    EXPECT_EQ(default_gateway(), std::optional<QString>(q(*lab->gateway_ip())));

    const auto info = network_info();
    ASSERT_TRUE(info);
    // The MAC is filled in from the result itself, so this comparison says nothing about it. It is
    // checked on its own below, after the separators are made equal.
    EXPECT_EQ(*info, (NetworkInfo{q(lab->scanner_if()), q(lab->scanner_ip()), q(lab->subnet()), "255.255.255.0",
                                  info->mac, q(*lab->gateway_ip()), q(lab->ip("dns")), "Static"}));
    EXPECT_EQ(QString(info->mac).replace('-', ':'), q(lab->scanner_mac()));

    // The DNS probe: the real server answers; a host without one refuses at once.
    EXPECT_TRUE(dns_server_responds(q(lab->ip("dns"))));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dns_server_responds(q(lab->ip("h1"))));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

TEST(NetinfoLab, DhcpLeaseIsReportedAsDhcp) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.prefix_len = 24;
    // With no gateway set up by the lab, the one expected further down has to come from the lease.
    spec.with_gateway = false;
    spec.hosts = {{.name = "dhcp"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dhcp", {{"srv.lab", lab->ip("dhcp")}}, true);
    // A DHCP client configures the lease with its lifetime, as DHCP clients do.
    const std::string script = lab->work_dir() + "/udhcpc.script";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run. The flush removes the static address, the lifetimes mark the new one as
    // leased, and ${router%% *} keeps only the first router of a list.
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in bound|renew)\n"
                             "  ip addr flush dev \"$interface\"\n"
                             "  ip addr add \"$ip/$mask\" dev \"$interface\" valid_lft \"$lease\" preferred_lft \"$lease\"\n"
                             "  [ -n \"$router\" ] && ip route replace default via \"${router%% *}\" dev \"$interface\"\n"
                             ";; esac\nexit 0\n";
    ::chmod(script.c_str(), 0755);
    // With -q the client exits once it has a lease and with -n it fails if none comes, so a result
    // of 0 means the script has configured the address.
    ASSERT_EQ(lab->exec("", "/usr/sbin/udhcpc -i " + lab->scanner_if() + " -n -q -f -t 5 -T 1 -s " + script), 0);
    DnsPathsGuard paths(lab->work_dir(), lab->ip("dhcp"));

    const auto adapters = list_adapters();
    ASSERT_EQ(adapters.size(), 1);
    const QString leased = adapters[0].ip;
    // A different address proves that the lease replaced the static one, and the single adapter
    // above that it was not merely added.
    EXPECT_NE(leased, q(lab->scanner_ip()));
    EXPECT_EQ(adapters[0].cidr, q(lab->subnet()));
    // Asking by the leased address ties the details to the lease.
    const auto d = get_adapter_details(leased);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->dhcp);
    EXPECT_EQ(d->gateway, std::optional<QString>(q(lab->ip("dhcp"))));  // dnsmasq's router option
    EXPECT_EQ(dhcp_mode(leased), "DHCP");
    const auto info = network_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ip, leased);
    EXPECT_EQ(info->mode, "DHCP");
    EXPECT_EQ(info->dns, q(lab->ip("dhcp")));
}

TEST(DnsProbeLab, ReplyMustCarryTheIdAndTheReplyBit) {
    KESTROVAN_REQUIRE_LAB();
    ASSERT_EQ(::system("ip link set lo up"), 0);
    const auto answer = &FakeDnsServer::answer;
    // One good reply and three that each break one condition. The wrong ID is made by XOR with a
    // non-zero value, so its first byte is sure to differ from the query's.
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray&)> reply;
        bool expected;
    } cases[] = {
        {"an answer with the ID", answer, true},
        {"a wrong ID", [&](const QByteArray& qy) { QByteArray r = answer(qy); r[0] = static_cast<char>(r[0] ^ 0x5A); return r; }, false},
        {"a 1-byte reply", [](const QByteArray& qy) { return qy.left(1); }, false},
        {"the query echoed (no reply bit)", [](const QByteArray& qy) { return qy; }, false},
    };
    // A DNS message starts with its two-byte ID, so the first two bytes of each query are
    // collected here.
    std::set<QByteArray> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server belongs to one pass, so its address is free for the next, and after the loop
        // nothing listens there.
        FakeDnsServer server([&](const QByteArray& qy) {
            ids.insert(qy.left(2));
            return c.reply(qy);
        });
        ASSERT_TRUE(server.ok);
        EXPECT_EQ(dns_server_responds("127.0.0.2", 0.5), c.expected);
    }
    // Two different IDs among the four queries are enough, so a chance repeat does not fail the
    // test.
    EXPECT_GT(ids.size(), 1u);  // a fresh ID per query
    // Nothing listening: refused at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dns_server_responds("127.0.0.2", 2.0));
    // Half of the 2 s the probe may take: staying below it shows that the refusal ended the probe
    // and not the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

// dns_ok in a forked child whose /etc/resolv.conf (private mount namespace) names
// `server`; reports "1"/"0" per name and the seconds the silent one took.
std::string dns_ok_in_child(const std::string& dir, const std::string& server, const std::string& silent) {
    const std::string conf = dir + "/child-resolv.conf";
    // The stream is a temporary, so the file is written out before it is mounted. The resolver may
    // wait 5 s, well above the limits given to dns_ok, so a quicker return is due to dns_ok
    // itself.
    std::ofstream(conf) << "nameserver " << server << "\noptions timeout:5 attempts:1\n";
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        // Each side closes the pipe end it does not use.
        close(fds[0]);
        std::string r;
        // The order matters: the child first gets its own mount namespace, then makes the mounts
        // private so that nothing spreads back to the parent, and only then covers
        // /etc/resolv.conf. The first digit reported afterwards stands for three checks together:
        // a known name, localhost and the empty name.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            r = "mount failed";
        } else {
            // Only this child uses getaddrinfo_a: its helper threads do not survive a fork.
            r += dns_ok("nas.lab", 3.0) && dns_ok("localhost") && !dns_ok("") ? "1" : "0";
            // The second digit is a name the server does not know, so "0" is the expected answer.
            r += dns_ok("missing.lab", 3.0) ? "1" : "0";
            // The silent server: the configured one does not exist.
            const std::string conf2 = dir + "/child-resolv2.conf";
            std::ofstream(conf2) << "nameserver " << silent << "\noptions timeout:5 attempts:1\n";
            // This mount lies on top of the first one, so the same path now names the silent
            // server.
            mount(conf2.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr);
            const auto t0 = std::chrono::steady_clock::now();
            r += dns_ok("nas.lab", 0.5) ? "1" : "0";
            r += " " + std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        (void)!write(fds[1], r.data(), r.size());
        // _exit skips exit handlers and stream flushing, so the child does not repeat the test
        // program's own clean-up or output.
        _exit(0);
    }
    // The parent has to drop its copy of the write end, or the read loop below would never see the
    // end of the data.
    close(fds[1]);
    std::string out;
    char buf[256];
    // A read may return only part of the text, so pieces are appended until the child closes its
    // end or the read fails.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    // Reaps the child once the pipe is drained, so no zombie is left behind.
    waitpid(pid, &st, 0);
    return out;
}

TEST(DnsOkLab, ResolverAnswersWithinItsTimeOut) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "h1"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {{"nas.lab", lab->ip("h1")}});
    // The silent server is an address no lab host uses, so queries to it get no answer.
    const std::string r = dns_ok_in_child(lab->work_dir(), lab->ip("dns"), lab->free_ips(1).front());
    ASSERT_GE(r.size(), 4u) << r;
    // The text looks like "100 0.51": one digit for each check, a space at index 3 and the seconds
    // from index 4. "100" means that the known names resolved, the missing one did not and the
    // silent server gave nothing.
    EXPECT_EQ(r.substr(0, 3), "100") << r;
    EXPECT_LT(std::stod(r.substr(4)), 1.5) << r;  // held to its 0.5 s, not the resolver's 5 s
}

TEST(PingProbeLab, LiveAndDeadHosts) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "h1"}};
    auto lab = Lab::create(spec);
    const auto live = ping(q(lab->ip("h1")), 1.0);
    EXPECT_TRUE(live.reachable);
    EXPECT_TRUE(live.latency_ms.has_value());
    const auto t0 = std::chrono::steady_clock::now();
    // The whole result is compared, so a dead host must also come without a latency.
    EXPECT_EQ(ping(q(lab->free_ips(1).front()), 1.0), (PingResult{false, std::nullopt}));
    // The ping may wait 1 s; the wider bound leaves room for start-up and a loaded machine, but
    // still catches a wait that ignores the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2600));
}

}  // namespace
