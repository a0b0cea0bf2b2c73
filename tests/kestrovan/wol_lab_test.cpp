// The Wake-on-LAN broadcast where no route leads anywhere (the test process's
// own namespace, which holds only loopback), and on a host with two networks.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/wol.h"
#include "support/lab.h"
#include "support/threads.h"

namespace kestrovan::test {
namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(WolLab, SendWithoutRouteRaisesSystemErrorAndClosesTheSocket) {
    if (!in_private_network_namespace()) GTEST_SKIP() << "needs root: runs in a namespace of its own";
    const std::size_t before = open_descriptors();
    try {
        send_magic_packet(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        ADD_FAILURE() << "the broadcast was accepted without a route";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENETUNREACH) << e.what();
    }
    EXPECT_EQ(open_descriptors(), before);
}

// tcpdump on one interface of the test's namespace, for UDP to port 9.
class PortNineCapture {
public:
    PortNineCapture(Lab& lab, const std::string& ifname)
        : _lab(lab), _file(lab.work_dir() + "/wol-" + ifname + ".pcap") {
        _proc = lab.spawn("", {"/usr/bin/tcpdump", "-i", ifname, "-n", "--immediate-mode", "-U", "-Z", "root", "-w",
                               _file, "udp", "port", "9"});
        using namespace std::chrono_literals;
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            std::ifstream in(_proc.log_path);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("listening on") != std::string::npos) {
                _ready = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    bool ready() const { return _ready; }
    // Stops the capture once a datagram holding `last` has been captured (10 s
    // at most); one line per datagram, "<dst> length <n>".
    std::vector<std::string> datagrams_until(const std::string& last) {
        std::string text;
        test::wait_until([&] {
            text.clear();
            _lab.exec("", "/usr/bin/tcpdump -r " + _file + " -n -q 2>/dev/null", &text);
            return text.find(last) != std::string::npos;
        }, std::chrono::seconds(10), std::chrono::milliseconds(20));
        _lab.kill(_proc);
        text.clear();
        _lab.exec("", "/usr/bin/tcpdump -r " + _file + " -n -q 2>/dev/null", &text);
        std::vector<std::string> out;
        std::stringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }

private:
    Lab& _lab;
    std::string _file;
    LabProcess _proc;
    bool _ready = false;
};

// The lab's subnet holds the default route; a second interface holds
// 10.251.7.0/24 with nothing routed through it.
TEST(WolLab, PacketLeavesByTheInterfaceThatHoldsTheDevicesSubnet) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts.push_back({.name = "h1"});
    auto lab = Lab::create(spec);
    ASSERT_EQ(lab->exec("", "ip link add kvwol0 type veth peer name kvwol1 && ip addr add 10.251.7.1/24 dev kvwol0 "
                            "&& ip link set kvwol1 up && ip link set kvwol0 up"),
              0);
    struct Cleanup {
        Lab& lab;
        ~Cleanup() { lab.exec("", "ip link del kvwol0"); }
    } cleanup{*lab};
    // The new link needs a moment before it carries anything.
    ASSERT_EQ(lab->exec("", "for i in $(seq 50); do ip -o link show kvwol0 | grep -q LOWER_UP && exit 0; sleep 0.1; "
                            "done; exit 1"),
              0);

    PortNineCapture lab_side(*lab, lab->scanner_if());
    PortNineCapture second(*lab, "kvwol0");
    ASSERT_TRUE(lab_side.ready());
    ASSERT_TRUE(second.ready());

    EXPECT_EQ(wol_broadcast_for(QStringLiteral("10.251.7.50")), QStringLiteral("10.251.7.255"));
    wake_device(QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("10.251.7.50"));
    // No interface holds this address: nothing is sent anywhere.
    EXPECT_THROW(wake_device(QStringLiteral("AA:BB:CC:DD:EE:02"), QStringLiteral("10.99.0.5")), NoLocalSubnetError);

    // The lab's own subnet is served by its own interface just the same; that
    // datagram, captured after any the first wake sent there, ends the capture.
    const QString h1 = QString::fromStdString(lab->ip("h1"));
    wake_device(QStringLiteral("AA:BB:CC:DD:EE:03"), h1);
    const std::string lab_broadcast = "> " + wol_broadcast_for(h1).value_or(QString()).toStdString() + ".9: UDP, length 102";

    const std::vector<std::string> on_second = second.datagrams_until("> 10.251.7.255.9: UDP, length 102");
    const std::vector<std::string> on_lab = lab_side.datagrams_until(lab_broadcast);
    ASSERT_EQ(on_second.size(), 1u);
    EXPECT_NE(on_second[0].find("> 10.251.7.255.9: UDP, length 102"), std::string::npos) << on_second[0];
    ASSERT_EQ(on_lab.size(), 1u);
    EXPECT_NE(on_lab[0].find(lab_broadcast), std::string::npos) << on_lab[0];
}

}  // namespace
}  // namespace kestrovan::test
