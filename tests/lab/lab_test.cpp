// The namespace lab itself: it comes up, isolates, varies hosts as asked and
// leaves nothing behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/lab.h"

namespace kestrovan::test {
namespace {

namespace fs = std::filesystem;

// Checks that a lab network behaves as its spec says, by building real labs with Lab::create and
// probing them with ping, ip, socat and kill. Each test starts by requiring a usable lab
// environment, then reads addresses and names back from the lab object instead of assuming them,
// because the subnet is drawn at random. An empty host name passed to exec means the scanner's
// side. The lab is torn down when its unique_ptr goes out of scope, so tests of the clean-up put
// it in an inner block and look at namespaces, processes and folders afterwards.
bool ping_answers(Lab& lab, const std::string& ip, std::string* out = nullptr) {
    return lab.exec("", "/usr/bin/ping -n -c 1 -W 1 -- " + ip, out) == 0;
}

std::set<std::string> lab_namespaces_with(const std::string& prefix) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code overload gives an empty range when the directory does not exist, so a machine
    // that has never had a named namespace yields an empty set and no exception.
    for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
        auto n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) out.insert(n);
    }
    return out;
}

TEST(Lab, SmallLabAnswersPingExceptTheIcmpDroppingHost) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    // A /28 has 16 addresses: the gateway takes index 1, the three hosts 2 to 4 and the scanner
    // 14, the last usable one.
    spec.prefix_len = 28;
    spec.hosts = {{.name = "h1"}, {.name = "quiet", .drop_icmp = true}, {.name = "cam", .mac = "02:aa:bb:cc:dd:ee"}};
    auto lab = Lab::create(spec);

    EXPECT_EQ(lab->prefix().rfind("kvlab", 0), 0u);
    EXPECT_TRUE(ping_answers(*lab, lab->ip("h1")));
    EXPECT_TRUE(ping_answers(*lab, *lab->gateway_ip()));
    EXPECT_FALSE(ping_answers(*lab, lab->ip("quiet")));
    EXPECT_EQ(lab->mac("cam"), "02:AA:BB:CC:DD:EE");

    // The ICMP-dropping host still answers ARP, with its own MAC.
    std::string neigh;
    // The failed ping above has already made the kernel resolve this address, so a neighbour entry
    // exists to be read here.
    lab->exec("", "/usr/sbin/ip neigh show " + lab->ip("quiet"), &neigh);
    // The ip tool prints MAC addresses in lower case while the lab reports them in upper case.
    for (auto& c : neigh) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(neigh.find(lab->mac("quiet")), std::string::npos) << neigh;
    EXPECT_EQ(neigh.find("FAILED"), std::string::npos) << neigh;

    auto dead = lab->free_ips(1);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_FALSE(ping_answers(*lab, dead[0]));

    // Distinct addresses inside the subnet; the scanner's default route is the gateway.
    std::set<std::string> ips{lab->scanner_ip(), *lab->gateway_ip()};
    for (const auto& h : lab->host_names()) ips.insert(lab->ip(h));
    // Five is the scanner, the gateway and three hosts; a shared address would shrink the set.
    EXPECT_EQ(ips.size(), 5u);
    std::string route;
    lab->exec("", "/usr/sbin/ip route show default", &route);
    EXPECT_NE(route.find("via " + *lab->gateway_ip()), std::string::npos) << route;
}

TEST(Lab, HostVariantsTakeEffect) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.hosts = {{.name = "old", .ttl = 128}, {.name = "lossy", .icmp_loss_percent = 100},
                  {.name = "noarp", .arp_loss_percent = 100}, {.name = "fixed", .host_index = 77},
                  {.name = "slow", .delay_ms = 400}};
    auto lab = Lab::create(spec);
    EXPECT_FALSE(lab->gateway_ip());

    std::string out;
    ASSERT_TRUE(ping_answers(*lab, lab->ip("old"), &out)) << out;
    EXPECT_NE(out.find("ttl=128"), std::string::npos) << out;
    EXPECT_FALSE(ping_answers(*lab, lab->ip("lossy")));
    EXPECT_FALSE(ping_answers(*lab, lab->ip("noarp")));
    // The network address ends in .0, so index 77 shows up unchanged as the last octet.
    EXPECT_EQ(lab->ip("fixed").substr(lab->ip("fixed").rfind('.')), ".77");
    EXPECT_TRUE(ping_answers(*lab, lab->ip("fixed")));
    // Both ways delayed: the echo's round trip is twice the delay.
    out.clear();
    ASSERT_EQ(lab->exec("", "/usr/bin/ping -n -c 1 -W 5 -- " + lab->ip("slow"), &out), 0) << out;
    const auto at = out.find("time=");
    ASSERT_NE(at, std::string::npos) << out;
    // The offset of 5 skips "time=", and stod stops at the space before the unit. With 400 ms each
    // way the least possible value is 800.
    EXPECT_GE(std::stod(out.substr(at + 5)), 800.0) << out;
    EXPECT_LT(std::stod(out.substr(at + 5)), 2000.0) << out;
}

TEST(Lab, TeardownLeavesNoNamespaceOrProcess) {
    KESTROVAN_REQUIRE_LAB();
    std::string prefix;
    pid_t peer = -1;
    std::string work;
    {
        LabSpec spec;
        spec.hosts = {{.name = "h1"}, {.name = "h2"}};
        auto lab = Lab::create(spec);
        prefix = lab->prefix();
        work = lab->work_dir();
        peer = lab->spawn("h1", {"/bin/sleep", "600"}).pid;
        // A process the lab did not start itself, left running inside a namespace.
        lab->exec("h2", "/bin/sleep 600 >/dev/null 2>&1 &");
        // Two hosts, the gateway and the bridge each have a namespace, which makes four.
        EXPECT_EQ(lab_namespaces_with(prefix).size(), 4u);
    }
    EXPECT_TRUE(lab_namespaces_with(prefix).empty());
    // Signal 0 fails only once the process has been reaped; a zombie would still accept it, so
    // this also checks that the lab waited for its child.
    EXPECT_NE(kill(peer, 0), 0);
    EXPECT_FALSE(fs::exists(work));
    // The scanner's lab interface went with the bridge.
    std::string links;
    FILE* p = popen("/usr/sbin/ip -o link", "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) links += buf;
    if (p) pclose(p);
    EXPECT_EQ(links.find("kvl"), std::string::npos) << links;
}

TEST(Lab, RemovesNamespacesOfDeadRunsOnly) {
    KESTROVAN_REQUIRE_LAB();
    pid_t child = fork();
    if (child == 0) _exit(0);
    // Reaping matters here, because kill with signal 0 succeeds on a zombie and the lab would take
    // the run for a living one.
    waitpid(child, nullptr, 0);  // its pid is now dead
    // The leading x ends the digits of the pid in the names below, which is how the lab finds the
    // creator's pid in them.
    const std::string tag = "x" + std::to_string(getpid());
    const std::string stale = "kvlab" + std::to_string(child) + tag + "-h1";
    const std::string living = "kvlab1" + tag + "-h1";  // pid 1 is alive
    std::filesystem::create_directories("/tmp/kvlab" + std::to_string(child) + tag);
    ASSERT_EQ(system(("/usr/sbin/ip netns add " + stale).c_str()), 0);
    ASSERT_EQ(system(("/usr/sbin/ip netns add " + living).c_str()), 0);
    {
        auto lab = Lab::create(LabSpec{.prefix_len = 29, .hosts = {{.name = "h1"}}});
        EXPECT_FALSE(fs::exists("/run/netns/" + stale));
        EXPECT_FALSE(fs::exists("/tmp/kvlab" + std::to_string(child) + tag));  // its scratch folder too
        EXPECT_TRUE(fs::exists("/run/netns/" + living));
    }
    EXPECT_TRUE(fs::exists("/run/netns/" + living));
    // The lab leaves this namespace alone, so the test has to remove it itself.
    system(("/usr/sbin/ip netns del " + living).c_str());
}

TEST(Lab, PeersStartAndAnswer) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "web"}, {.name = "dns"}, {.name = "nb"}, {.name = "md"}};
    auto lab = Lab::create(spec);

    // Each start returns once its peer has answered from the scanner's side.
    auto web = lab->start_tcp_listener("web", 8080);
    auto dns = lab->start_dnsmasq("dns", {{"printer.lab", lab->ip("web")}}, true);
    auto nb = lab->start_nmbd("nb", "KVNBHOST", "KVGROUP");
    auto md = lab->start_avahi("md", "kvmdns");
    for (const auto* p : {&web, &dns, &nb, &md}) EXPECT_EQ(kill(p->pid, 0), 0) << p->log_path;

    // The lab kills what it started, at once when asked.
    lab->kill(web);
    EXPECT_NE(kill(web.pid, 0), 0);
    // With the listener and its process group gone, nothing accepts on port 8080 and socat exits
    // with an error.
    EXPECT_NE(lab->exec("", "/usr/bin/socat -u OPEN:/dev/null TCP:" + lab->ip("web") + ":8080,connect-timeout=1"), 0);
}

TEST(Lab, SixtyHostLabBuilds) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    for (int i = 0; i < 60; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i)});
    auto lab = Lab::create(spec);
    // Hosts are numbered in order after the gateway, so h59 has index 61; reaching it shows that
    // the last bridge port forwards too.
    EXPECT_TRUE(ping_answers(*lab, lab->ip("h59")));
}

}  // namespace
}  // namespace kestrovan::test
