// Host names and the quick port check against real peers in the namespace lab.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrovan/scan/enrichment/mdns.h"
#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan/enrichment/netbios.h"
#include "kestrovan/scan/enrichment/pipeline.h"
#include "kestrovan/scan/enrichment/port_check.h"
#include "support/lab.h"

namespace kestrovan::test {
namespace {

using namespace kestrovan::scan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `body` on a thread of its own whose resolver asks `nameserver`: the
// thread takes a private mount namespace with a private /etc/resolv.conf bound
// over the real one; threads it starts (a fresh name pool's) inherit it, and it
// ends with the thread. Nothing else in the process sees it.
void with_resolver(Lab& lab, const std::string& nameserver, const std::function<void()>& body) {
    const std::string path = lab.work_dir() + "/resolv.conf";
    std::ofstream(path) << "nameserver " << nameserver << "\noptions timeout:5 attempts:2\n";
    std::thread t([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(path.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            ADD_FAILURE() << "no private resolv.conf";
            return;
        }
        body();
    });
    t.join();
}

// Name sources as in the application, reverse DNS on a pool of our own (made
// after the resolver switch, so its threads see it).
NameSources sources_with(NamePool& pool) {
    NameSources s = default_name_sources();
    s.rdns = [&pool](QString ip, double t) { return _resolve_rdns(std::move(ip), t, pool, system_reverse_lookup); };
    return s;
}

ResolvedName resolve(const std::string& ip, NamePool& pool, double timeout = 1.0) {
    return run_task<ResolvedName>(
        [&]() { return resolve_hostname(QString::fromStdString(ip), timeout, sources_with(pool)); });
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A multicast DNS responder of our own in a lab host: it answers every PTR
// query, from the group port to the asking socket, with `labels` as the target
// name, whatever bytes they hold.
class RawMdnsResponder final {
public:
    RawMdnsResponder(Lab& lab, const std::string& host, std::vector<std::string> labels)
        : _labels(std::move(labels)) {
        const std::string ns = "/run/netns/" + lab.ns(host);
        std::atomic<int> ready{0};
        _thread = std::thread([this, ns, &ready] {
            const int nsfd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
            const bool in_ns = nsfd >= 0 && setns(nsfd, CLONE_NEWNET) == 0;
            if (nsfd >= 0) close(nsfd);
            const int fd = in_ns ? bound_socket() : -1;
            ready = fd >= 0 ? 1 : -1;
            if (fd < 0) return;
            serve(fd);
            close(fd);
        });
        while (ready == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ready < 0) {
            stop();
            throw std::runtime_error("hostile mDNS responder did not start in " + host);
        }
    }
    ~RawMdnsResponder() { stop(); }
    int answered() const { return _answered; }

private:
    static int bound_socket() {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(5353);
        ip_mreq group{};
        inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    void serve(int fd) {
        char buf[1500];
        while (!_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n < 17 || buf[5] != 1 || buf[7] != 0) continue;  // one question, no answers: a query
            const std::string question(buf + 12, static_cast<std::size_t>(n) - 12 - 4);
            std::string target;
            for (const auto& l : _labels) target += static_cast<char>(l.size()) + l;
            target += '\0';
            std::string reply("\x00\x00\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12);
            reply += question;
            reply += std::string("\x00\x0c\x00\x01\x00\x00\x00\x78", 8);
            reply += static_cast<char>(target.size() >> 8);
            reply += static_cast<char>(target.size() & 0xff);
            reply += target;
            if (sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len) > 0) ++_answered;
        }
    }

    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }

    std::vector<std::string> _labels;
    std::atomic<bool> _stop{false};
    std::atomic<int> _answered{0};
    std::thread _thread;
};

class EnrichmentLab : public ::testing::Test {
protected:
    void SetUp() override { KESTROVAN_REQUIRE_LAB(); }
};

TEST_F(EnrichmentLab, EachSourceGivesItsNameAndSource) {
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "nb"}, {.name = "md"}, {.name = "rd"}, {.name = "all"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {{"router.lab", lab->ip("rd")}, {"all-dns.lab", lab->ip("all")}});
    lab->start_nmbd("nb", "KVOFFICE", "KVGROUP");
    lab->start_avahi("md", "kv-tv");
    lab->start_nmbd("all", "KVALL", "KVGROUP");
    lab->start_avahi("all", "kv-all");
    with_resolver(*lab, lab->ip("dns"), [&] {
        NamePool pool(NAME_RESOLVE_WORKERS, NAME_THREAD_PREFIX);
        EXPECT_EQ(resolve(lab->ip("nb"), pool), (ResolvedName{"KVOFFICE", NAME_SOURCE_NETBIOS}));
        EXPECT_EQ(resolve(lab->ip("md"), pool), (ResolvedName{"kv-tv.local", NAME_SOURCE_MDNS}));
        EXPECT_EQ(resolve(lab->ip("rd"), pool), (ResolvedName{"router.lab", NAME_SOURCE_RDNS}));
        // All three answer: multicast DNS first.
        EXPECT_EQ(resolve(lab->ip("all"), pool), (ResolvedName{"kv-all.local", NAME_SOURCE_MDNS}));
        // Each source on its own, for the host that has all three.
        auto one = [&](auto fn) { return run_task<QString>([&]() { return fn(q(lab->ip("all")), 1.0); }); };
        EXPECT_EQ(one(_netbios_query), "KVALL");
        EXPECT_EQ(one(_reverse_mdns_query), "kv-all.local");
        EXPECT_EQ(
            run_task<QString>([&]() { return _resolve_rdns(q(lab->ip("all")), 1.0, pool, system_reverse_lookup); }),
            "all-dns.lab");
    });
}

TEST_F(EnrichmentLab, HostWithoutNamesEndsWithinTwoRounds) {
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "mute"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {});
    // Silent on every UDP port: no "port unreachable" ends the NetBIOS query
    // early.
    lab->nft("mute", "inet kvlab input udp dport 1-65535 drop");
    with_resolver(*lab, lab->ip("dns"), [&] {
        NamePool pool(NAME_RESOLVE_WORKERS, NAME_THREAD_PREFIX);
        const auto start = Clock::now();
        EXPECT_EQ(resolve(lab->ip("mute"), pool), ResolvedName{});
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 1400ms);  // both rounds ran: 1.0 s, then 0.5 s
        EXPECT_LT(took, 2700ms);
    });
}

TEST_F(EnrichmentLab, NamesStillFoundWhileTheDnsServerHangs) {
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "nb1"}, {.name = "nb2"}, {.name = "md1"}, {.name = "md2"}};
    auto lab = Lab::create(spec);
    lab->nft("dns", "inet kvlab input udp dport 53 drop\ninet kvlab input tcp dport 53 drop");
    lab->start_nmbd("nb1", "KVNB1", "KVGROUP");
    lab->start_nmbd("nb2", "KVNB2", "KVGROUP");
    lab->start_avahi("md1", "kv-md1");
    lab->start_avahi("md2", "kv-md2");
    with_resolver(*lab, lab->ip("dns"), [&] {
        // A pool so small that the hanging reverse look-ups fill it at once.
        NamePool pool(2, NAME_THREAD_PREFIX);
        const std::vector<std::pair<std::string, ResolvedName>> expected{
            {"nb1", {"KVNB1", NAME_SOURCE_NETBIOS}},
            {"nb2", {"KVNB2", NAME_SOURCE_NETBIOS}},
            {"md1", {"kv-md1.local", NAME_SOURCE_MDNS}},
            {"md2", {"kv-md2.local", NAME_SOURCE_MDNS}},
        };
        for (int batch = 0; batch < 3; ++batch) {
            const auto start = Clock::now();
            const auto got = run_task<std::vector<ResolvedName>>([&]() -> Task<std::vector<ResolvedName>> {
                std::vector<Task<ResolvedName>> all;
                for (const auto& [host, name] : expected)
                    all.push_back(resolve_hostname(q(lab->ip(host)), 1.0, sources_with(pool)));
                co_return co_await gather_values(std::move(all));
            });
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(got[i], expected[i].second) << "batch " << batch << " " << expected[i].first;
            EXPECT_LT(Clock::now() - start, 2500ms) << "batch " << batch;
            EXPECT_EQ(pool.busy(), 2u);  // the resolver still hangs on both threads
        }
        pool.shutdown();  // waits for the hung resolver calls to give up
    });
}

TEST_F(EnrichmentLab, MdnsLeavesThroughTheAdapterThatFacesTheTarget) {
    LabSpec spec;
    spec.hosts = {{.name = "md"}};
    auto lab = Lab::create(spec);
    lab->start_avahi("md", "kv-facing");
    // The default route moves to another adapter (one end of a veth pair that
    // leads nowhere), as on a laptop whose Wi-Fi holds the default route.
    ASSERT_EQ(lab->exec("",
                        "/usr/sbin/ip link add kvdefault0 type veth peer name kvdefault1 && "
                        "/usr/sbin/ip link set kvdefault0 up && /usr/sbin/ip link set "
                        "kvdefault1 up && "
                        "/usr/sbin/ip addr add 198.18.7.1/24 dev kvdefault0 && "
                        "/usr/sbin/ip route replace default dev kvdefault0"),
              0);
    struct Restore {
        Lab& lab;
        ~Restore() {
            lab.exec("",
                     "/usr/sbin/ip link del kvdefault0; /usr/sbin/ip route "
                     "replace default via " +
                         lab.gateway_ip().value_or("0.0.0.0"));
        }
    } restore{*lab};
    EXPECT_EQ(run_task<QString>([&]() { return _reverse_mdns_query(q(lab->ip("md")), 1.0); }), "kv-facing.local");
}

TEST_F(EnrichmentLab, DroppedPortCostsItsDeadlineAndARefusedOneNothing) {
    LabSpec spec;
    spec.hosts = {{.name = "web"}};
    auto lab = Lab::create(spec);
    lab->start_tcp_listener("web", 8080);
    lab->start_tcp_listener("web", 8443);
    lab->nft("web", "inet kvlab input tcp dport 9000 drop");
    const QString ip = q(lab->ip("web"));
    auto timed = [&](std::vector<int> ports, std::chrono::steady_clock::duration* took) {
        const auto start = Clock::now();
        auto open = run_task<std::vector<int>>([&]() { return tcp_port_check(ip, ports); });
        *took = Clock::now() - start;
        return open;
    };
    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(timed({8443, 9001, 8080, 8443}, &took), (std::vector<int>{8443, 8080, 8443}));
    EXPECT_LT(took, 300ms);  // refused at once
    EXPECT_EQ(timed({9000, 8080}, &took), std::vector<int>{8080});
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 1500ms);
}

TEST_F(EnrichmentLab, EnrichHostFillsTheRecordFromRealPeers) {
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "tv"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {});
    lab->start_avahi("tv", "kv-living-room");
    lab->start_tcp_listener("tv", 80);
    with_resolver(*lab, lab->ip("dns"), [&] {
        NamePool pool(NAME_RESOLVE_WORKERS, NAME_THREAD_PREFIX);
        EnrichSteps steps = default_enrich_steps();
        steps.resolve_hostname = [&pool](QString ip) {
            return resolve_hostname(std::move(ip), 1.0, sources_with(pool));
        };
        const std::optional<QString> mac = q(lab->mac("tv"));
        const DeviceEntry e =
            run_task<DeviceEntry>([&]() { return enrich_host(q(lab->ip("tv")), mac, "online", 64, 0.4, true, steps); });
        EXPECT_EQ(e.ip, q(lab->ip("tv")));
        EXPECT_EQ(e.mac, mac);
        EXPECT_EQ(e.hostname, "kv-living-room.local");
        EXPECT_EQ(e.name_source, NAME_SOURCE_MDNS);
        EXPECT_EQ(e.ports, std::vector<int>{80});
        EXPECT_EQ(e.latency_ms, 0.4);
        EXPECT_TRUE(e.enriched);
        EXPECT_FALSE(e.label_confirmed);
    });
}

TEST_F(EnrichmentLab, HostileMdnsNameReachesTheRecordCleaned) {
    LabSpec spec;
    spec.hosts = {{.name = "evil"}};
    auto lab = Lab::create(spec);
    // A terminal title escape with NUL and BEL, a right-to-left override and a
    // line break, then enough 60-letter labels to pass 255 characters.
    std::vector<std::string> labels{std::string("\x1b]0;pwned\x07kv-\0tv", 16), "\xe2\x80\xae" "evil\r\n"};
    for (int i = 0; i < 5; ++i) labels.push_back(std::string(60, static_cast<char>('a' + i)));
    labels.push_back("local");
    RawMdnsResponder responder(*lab, "evil", labels);

    std::string expected = "]0;pwnedkv-tv.evil";
    for (int i = 0; i < 5; ++i) expected += "." + std::string(60, static_cast<char>('a' + i));
    expected += ".local";
    expected.resize(255);

    // Multicast DNS and NetBIOS only: the lab has no DNS server.
    EnrichSteps steps = default_enrich_steps();
    steps.resolve_hostname = [](QString ip) {
        NameSources sources = default_name_sources();
        sources.rdns = nullptr;
        return resolve_hostname(std::move(ip), 1.0, std::move(sources));
    };
    const DeviceEntry e = run_task<DeviceEntry>(
        [&]() { return enrich_host(q(lab->ip("evil")), q(lab->mac("evil")), "online", 64, 0.3, false, steps); });
    EXPECT_GE(responder.answered(), 1);
    EXPECT_EQ(e.hostname, q(expected));
    EXPECT_EQ(e.hostname.size(), 255);
    EXPECT_EQ(e.name_source, NAME_SOURCE_MDNS);
}

}  // namespace
}  // namespace kestrovan::test
