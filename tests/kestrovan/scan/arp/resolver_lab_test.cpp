// The Linux resolver against real lab hosts: MACs as the hosts' links show
// them, nothing for dead, off-link or departed addresses, also without root.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/arp/resolver_linux.h"
#include "kestrovan/scan/loop.h"
#include "support/lab.h"

using namespace kestrovan::scan;
using namespace kestrovan::scan::arp;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

// Lab strings are std::string while the resolver speaks QString, so addresses and expected MACs
// cross over here.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Runs the resolver's coroutine to its end on the scan loop and hands back the result, so a test
// body can stay synchronous. The lambda captures by reference, which holds because run_task
// returns after the task has finished. One retry unless the caller asks for more.
std::optional<QString> resolve_now(ArpResolver& r, const std::string& ip, int retries = 1) {
    return run_task<std::optional<QString>>([&]() -> Task<std::optional<QString>> { co_return co_await r.resolve(q(ip), retries); });
}

// Measured on the steady clock, so a wall-clock adjustment during a test cannot break a time
// bound.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The MAC as the host's own namespace reports its link.
std::string link_mac(Lab& lab, const std::string& host) {
    // sysfs prints the address in lower case with a trailing newline. Trimming and upper-casing
    // bring it to the resolver's form, so the two texts compare directly.
    std::string out;
    lab.exec(host, "cat /sys/class/net/" + lab.ifname(host) + "/address", &out);
    QString mac = q(out).trimmed().toUpper();
    return mac.toStdString();
}

// One plain host, one that drops ICMP but still has to answer ARP, and one with a fixed MAC, which
// lets tests compare against a literal instead of asking the host.
std::unique_ptr<Lab> small_lab() {
    LabSpec spec;
    spec.prefix_len = 24;
    spec.hosts = {{.name = "h1"}, {.name = "quiet", .drop_icmp = true}, {.name = "cam", .mac = "02:aa:bb:cc:dd:ee"}};
    return Lab::create(spec);
}

TEST(ArpResolverLab, ResolvesEachHostsRealMac) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver();
    ASSERT_TRUE(resolver);
    for (const auto& h : {"h1", "quiet", "cam"}) {
        SCOPED_TRACE(h);
        const auto t0 = std::chrono::steady_clock::now();
        const auto mac = resolve_now(*resolver, lab->ip(h));
        EXPECT_LT(seconds_since(t0), 1.0);
        ASSERT_TRUE(mac);
        // The expected value comes from the host's own side of the link, not from the scanner's
        // neighbour table, so a wrong table entry cannot confirm itself.
        EXPECT_EQ(mac->toStdString(), link_mac(*lab, h));
        // A second call answers from the fresh neighbour entry.
        EXPECT_EQ(resolve_now(*resolver, lab->ip(h)), mac);
    }
    // The spec gave this MAC in lower case; the resolver's text form is upper case.
    EXPECT_EQ(resolve_now(*resolver, lab->ip("cam")), std::optional<QString>("02:AA:BB:CC:DD:EE"));
}

TEST(ArpResolverLab, DeadOffLinkOwnAndBadAddressesAreAbsent) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver();
    const std::string dead = lab->free_ips(1).front();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(resolve_now(*resolver, dead), std::nullopt);
    EXPECT_LT(seconds_since(t0), 2.0);  // one answer wait, not the kernel's 3 s
    // Four separate reasons for absence: an address off the link, the scanner's own address, text
    // that is no address, and an octet above 255.
    for (const std::string& ip : std::vector<std::string>{"198.51.100.7", lab->scanner_ip(), "not-an-ip", "10.0.0.256"}) {
        SCOPED_TRACE(ip);
        // The clock restarts for each address, so the half second bounds one call and not the
        // loop's sum.
        t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(resolve_now(*resolver, ip), std::nullopt);
        EXPECT_LT(seconds_since(t0), 0.5);  // decided without asking the link
    }
}

TEST(ArpResolverLab, AddressWhosePingJustFailedCostsNextToNothing) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver();
    const std::string dead = lab->free_ips(1).front();
    // An empty host name runs the command on the scanner's side. The ping makes the kernel ask for
    // the address, so the neighbour table already knows of the failure when the resolver looks. A
    // non-zero exit means no echo reply came.
    EXPECT_NE(lab->exec("", "/usr/bin/ping -n -c 1 -W 1 -- " + dead), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(resolve_now(*resolver, dead), std::nullopt);
    // The bound is well under the default one-second answer wait, so a resolver that ignored the
    // failed entry and asked again would miss it.
    EXPECT_LT(seconds_since(t0), 0.3);
    // An ICMP-silent host after its failed ping still resolves.
    EXPECT_NE(lab->exec("", "/usr/bin/ping -n -c 1 -W 1 -- " + lab->ip("quiet")), 0);
    // This ping failed for lack of an echo reply, although the host did answer ARP. The resolver
    // has to judge by the neighbour entry and not by the ping.
    EXPECT_EQ(resolve_now(*resolver, lab->ip("quiet")), std::optional<QString>(q(link_mac(*lab, "quiet"))));
}

TEST(ArpResolverLab, StaleEntryOfADepartedHostIsNotReported) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver();
    const std::string ip = lab->ip("h1");
    // Resolved while the host is still up, because the stale entry planted below needs its genuine
    // MAC.
    const auto mac = resolve_now(*resolver, ip);
    ASSERT_TRUE(mac);
    // The host leaves; the scanner's table still holds its address as STALE.
    ASSERT_EQ(lab->exec("h1", "ip link set " + lab->ifname("h1") + " down"), 0);
    // Replace overwrites the entry whatever state it is in. The link goes down first, so nobody is
    // left to confirm the planted MAC.
    ASSERT_EQ(lab->exec("", "ip neigh replace " + ip + " lladdr " + mac->toStdString() + " nud stale dev " + lab->scanner_if()), 0);
    // The entry still holds a usable MAC, so absence here shows that the resolver checks a stale
    // entry with the host before reporting it.
    EXPECT_EQ(resolve_now(*resolver, ip), std::nullopt);
    // A host that is still there keeps its answer after the same treatment.
    const std::string cam = lab->ip("cam");
    ASSERT_EQ(lab->exec("", "ip neigh replace " + cam + " lladdr 02:aa:bb:cc:dd:ee nud stale dev " + lab->scanner_if()), 0);
    EXPECT_EQ(resolve_now(*resolver, cam), std::optional<QString>("02:AA:BB:CC:DD:EE"));
}

TEST(ArpResolverLab, DepartedHostCostsNoMoreThanAShortTimeOut) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver(0.2);  // the scan's per-device time-out
    const std::string ip = lab->ip("h1");
    const auto mac = resolve_now(*resolver, ip);
    ASSERT_TRUE(mac);
    ASSERT_EQ(lab->exec("h1", "ip link set " + lab->ifname("h1") + " down"), 0);
    ASSERT_EQ(lab->exec("", "ip neigh replace " + ip + " lladdr " + mac->toStdString() + " nud stale dev " + lab->scanner_if()), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(resolve_now(*resolver, ip), std::nullopt);
    // Leaves 0.4 s above the 0.2 s time-out for process starts and scheduling, yet stays below a
    // full second.
    EXPECT_LT(seconds_since(t0), 0.6);  // not arping's whole second
    const std::string cam = lab->ip("cam");
    ASSERT_EQ(lab->exec("", "ip neigh replace " + cam + " lladdr 02:aa:bb:cc:dd:ee nud stale dev " + lab->scanner_if()), 0);
    // The short time-out must still leave a live host enough time to confirm its stale entry.
    EXPECT_EQ(resolve_now(*resolver, cam), std::optional<QString>("02:AA:BB:CC:DD:EE"));
}

TEST(ArpResolverLab, WorksForAnUnprivilegedUser) {
    KESTROVAN_REQUIRE_LAB();
    // The lab is built before the fork, while the process still has the rights to do so; the child
    // merely uses it.
    auto lab = small_lab();
    const std::string dead = lab->free_ips(1).front();
    const std::vector<std::string> hosts{"h1", "quiet", "cam"};
    int fds[2];
    // The child reports through this pipe, because a failed expectation in a forked copy would not
    // reach the parent's test result.
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Drop to nobody: every capability goes with uid 0.
        close(fds[0]);
        std::string report;
        // The order matters: changing groups and gid needs the privilege that setuid gives up, so
        // the uid goes last.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) report = "drop failed\n";
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("CapEff:", 0) == 0 || line.rfind("CapPrm:", 0) == 0) report += line + "\n";
        report += "uid " + std::to_string(getuid()) + "\n";
        // The child makes its own pool. A fork copies just the calling thread, so a pool started
        // earlier in the parent would have no running threads here and its lookups would not
        // finish.
        auto resolver = make_linux_resolver(LinuxArpOptions{}, std::make_shared<WorkerPool>(4, "kestrovan-sendarp"));
        for (const auto& h : hosts) {
            const auto mac = resolve_now(*resolver, lab->ip(h));
            report += h + " " + (mac ? mac->toStdString() : "-") + "\n";
        }
        const auto none = resolve_now(*resolver, dead);
        report += std::string("dead ") + (none ? none->toStdString() : "-") + "\n";
        (void)!write(fds[1], report.data(), report.size());
        // Leaves without running destructors or exit handlers. Otherwise the child would destroy
        // its copy of the lab object, or return into the test runner and go on with the remaining
        // tests.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string report;
    char buf[512];
    // Reads until the child's end closes, and does so before waitpid, so a child blocked on a full
    // pipe could not stall both sides.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(report.find("uid 65534"), std::string::npos) << report;
    // The kernel separates name and value with a tab. Sixteen zero digits mean that no capability
    // is left.
    EXPECT_NE(report.find("CapEff:\t0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("CapPrm:\t0000000000000000"), std::string::npos) << report;
    // The expected MACs are read in the parent, which kept its privileges. An unresolved host is
    // reported as "h1 -" and so does not match.
    for (const auto& h : hosts) EXPECT_NE(report.find(h + " " + link_mac(*lab, h)), std::string::npos) << report;
    EXPECT_NE(report.find("dead -"), std::string::npos) << report;
}

TEST(ArpResolverLab, PoolThreadsCarryTheirNames) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = small_lab();
    auto resolver = get_arp_resolver();
    // A lookup has to run first, since pool threads start on demand and an idle pool would have no
    // names to show.
    ASSERT_TRUE(resolve_now(*resolver, lab->ip("h1")));
    const auto names = _executor()->thread_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "kestrovan-sendarp_0");
    // The OS name is the first 15 bytes.
    bool found = false;
    // Each directory here is one thread of this process. The cut to 15 bytes removes the number,
    // so this proves that some pool thread carries the name, not which one.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "comm");
        std::string comm;
        // The read can fail when a thread ends between the listing and the open; such a thread is
        // passed over.
        if (std::getline(f, comm) && comm == "kestrovan-senda") found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
