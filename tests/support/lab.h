// The namespace lab: a private network of namespaces on one bridge, built for a
// test and torn down after it. The test process itself is the scanner host: the
// lab test binaries move into a fresh network namespace of their own at start
// (see lab_main.cpp), so nothing they send can leave the lab.
//
// Owned by the thread that creates it. Needs root; `unavailable_reason()` says
// why a lab cannot be built here, and KESTROVAN_REQUIRE_LAB() skips the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::test {

// Moves the calling process into a fresh network namespace of its own (with lo
// up), so that nothing it sends can reach the machine's network. Call it first
// thing in main(), before any thread exists (it applies to the calling thread
// and the threads created after it). Needs root; false with `why` on failure.
bool enter_private_network_namespace(std::string* why);
// True once enter_private_network_namespace() succeeded in this process.
bool in_private_network_namespace();
// For a lab test binary's main(): as root, enters the private namespace and
// on failure prints why and returns false; as another user it does nothing,
// and the lab tests skip.
bool enter_private_network_namespace_as_root();
// For a benchmark's main(): enters the private namespace and checks that a lab
// can be built; otherwise prints "<name> skipped: <why>" and returns false.
bool prepare_lab_benchmark(const char* name);

struct LabHostSpec {
    std::string name;                // short, unique within the lab ("h1", "cam")
    int host_index = 0;              // last part of its address within the lab subnet; 0 = next free
    std::optional<std::string> mac;  // "02:..." chosen by the lab when absent
    bool drop_icmp = false;          // net.ipv4.icmp_echo_ignore_all=1: answers ARP, not ping
    std::optional<int> ttl;          // net.ipv4.ip_default_ttl
    int arp_loss_percent = 0;        // nftables drops this share of ARP replies it sends
    int icmp_loss_percent = 0;       // nftables drops this share of echo replies it sends
    // Every frame to and from the host waits this long (vde_switch + wirefilter
    // between its link and the bridge); the host and the scanner then hold each
    // other's MAC as permanent neighbour entries, so ARP never waits on it.
    int delay_ms = 0;
};

struct LabSpec {
    int prefix_len = 24;            // the lab subnet, /20 to /29, e.g. 10.x.y.0/24 or a /28
    bool with_gateway = true;       // a gateway host at the first address, default route of the scanner
    int scanner_host_index = 0;     // 0: the last usable address of the subnet
    std::vector<LabHostSpec> hosts;
};

// A daemon or other peer process the lab started; killed at teardown.
struct LabProcess {
    pid_t pid = -1;
    std::string host;  // lab host name it runs in
    std::string log_path;
};

class Lab final {
public:
    // Null when the lab can be built here, else a reason fit for GTEST_SKIP.
    static std::optional<std::string> unavailable_reason();

    // Builds the lab; throws std::runtime_error with the failing command on error
    // (after tearing down whatever was built).
    static std::unique_ptr<Lab> create(const LabSpec& spec);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const std::string& prefix() const;      // unique per run, begins "kvlab"
    std::string subnet() const;              // "10.x.y.0/24"
    std::string scanner_ip() const;
    std::string scanner_if() const;          // the scanner's interface name on the lab
    std::string scanner_mac() const;
    std::optional<std::string> gateway_ip() const;
    std::string bridge_ns() const;

    std::vector<std::string> host_names() const;
    std::string ns(const std::string& host) const;   // namespace of a host (or of the gateway: "gw")
    std::string ip(const std::string& host) const;
    std::string mac(const std::string& host) const;  // upper case, colons
    std::string ifname(const std::string& host) const;
    // Addresses of the lab subnet that no host holds (for "dead" targets).
    std::vector<std::string> free_ips(int count) const;

    // Runs a shell command inside a host's namespace (host "" = the scanner);
    // returns its exit code; output goes to the lab log unless captured.
    int exec(const std::string& host, const std::string& shell_command, std::string* output = nullptr);
    // Starts a long-running peer in a host's namespace (optionally in a private
    // mount namespace with a tmpfs on /run); killed at teardown.
    LabProcess spawn(const std::string& host, const std::vector<std::string>& argv, bool private_mounts = false);
    void kill(const LabProcess& p);
    // Adds nftables rules (one "add rule ..." body per line) in a host's namespace.
    // A table "inet kvlab" with base chains "input" and "output" (policy accept)
    // exists for them: "inet kvlab input tcp dport 80 drop". Lines that begin with
    // an nft command ("add ", "insert ", "table ", "flush ", ...) pass unchanged.
    void nft(const std::string& host, const std::string& ruleset);
    // A scratch folder for the test's files, removed at teardown.
    const std::string& work_dir() const;

    // Peers the lab knows how to start (each waits until the peer answers).
    LabProcess start_tcp_listener(const std::string& host, int port);
    LabProcess start_dnsmasq(const std::string& host, const std::vector<std::pair<std::string, std::string>>& records,
                             bool dhcp = false);
    LabProcess start_nmbd(const std::string& host, const std::string& netbios_name, const std::string& workgroup);
    // Service files placed in work_dir() + "/avahi-<host>/services" before the start are published.
    LabProcess start_avahi(const std::string& host, const std::string& host_name);

private:
    Lab();
    // Waits until `ready` holds; kills the peer and throws when it exits or
    // stays silent past `limit`.
    void await_peer(const LabProcess& p, const std::string& what, std::chrono::milliseconds limit,
                    const std::function<bool()>& ready);
    struct Impl;
    std::unique_ptr<Impl> _d;
};

}  // namespace kestrovan::test

#define KESTROVAN_REQUIRE_LAB()                                               \
    do {                                                                      \
        if (auto reason = ::kestrovan::test::Lab::unavailable_reason())       \
            GTEST_SKIP() << *reason;                                          \
    } while (0)
