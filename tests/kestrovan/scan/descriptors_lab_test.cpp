// A whole scan at a low open-file limit: the same hosts, open ports and names
// as at the default limit, and one warning that descriptors ran out.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan/enrichment/pipeline.h"
#include "support/lab.h"
#include "support/log_capture.h"

namespace kestrovan::test {
namespace {

using namespace kestrovan::scan;
using namespace std::chrono_literals;

// One peer per host: TCP listeners on two quick-check ports and a multicast
// DNS responder that answers the reverse PTR query with "<name>.local".
constexpr const char* PEER = R"PY(
import select, socket, struct, sys
ip, name = sys.argv[1], sys.argv[2]
own = b"".join(bytes([len(l)]) + l.encode() for l in ip.split(".")[::-1] + ["in-addr", "arpa"]) + b"\0"
listeners = []
for port in (80, 554):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, port))
    s.listen(128)
    listeners.append(s)
m = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
m.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
m.bind(("", 5353))
m.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton("224.0.0.251") + socket.inet_aton(ip))
target = b"".join(bytes([len(l)]) + l for l in (name.encode(), b"local")) + b"\0"
print("ready", flush=True)
while True:
    for s in select.select(listeners + [m], [], [])[0]:
        if s is m:
            data, sender = m.recvfrom(1500)
            if len(data) > 16 and data[5] == 1 and data[7] == 0 and data[12:-4].lower() == own:
                answer = data[12:-4] + struct.pack(">HHIH", 12, 1, 120, len(target)) + target
                m.sendto(b"\0\0\x84\0\0\0\0\x01\0\0\0\0" + answer, sender)
        else:
            c, _ = s.accept()
            c.close()
)PY";

// "MAC name ports" of one device.
using Row = std::string;
// Turns a device into one line of text, so that the maps of two scans can be compared with ==.
// Ports stay in the order given, so another order counts as a difference. Latency is left out, as
// it changes from run to run.
Row row(const QString& mac, const QString& name, const std::vector<int>& ports) {
    std::string out = mac.toStdString() + " " + name.toStdString();
    for (int p : ports) out += " " + std::to_string(p);
    return out;
}

// Lowers the soft open-file limit for as long as the object lives. The limit belongs to the whole
// process, so every thread feels it. Descriptors that are already open stay usable; only opening
// new ones fails.
class ScopedOpenFileLimit final {
public:
    explicit ScopedOpenFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &_saved);
        // Copying the saved limits keeps the hard limit as it is. An unprivileged process could
        // not raise that again, and the destructor could then not restore the soft one.
        rlimit low = _saved;
        low.rlim_cur = soft;
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) throw std::runtime_error("setrlimit");
    }
    ~ScopedOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &_saved); }

private:
    rlimit _saved{};
};

// A whole scan of the lab: real discovery, real ports and names (reverse DNS
// left out: the lab has no DNS server).
std::map<std::string, Row> scan_lab(Lab& lab) {
    ScanOptions o;
    o.mode = QStringLiteral("sendarp");
    o.ping_timeout = 0.3;
    o.local_macs = IpMacMap{};
    o.enrich = [](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                  std::optional<double> latency) -> Task<DeviceEntry> {
        // Starts from the default steps and replaces only the hostname lookup, so the port check
        // stays the real one.
        EnrichSteps steps = default_enrich_steps();
        steps.resolve_hostname = [](QString ip) {
            NameSources sources = default_name_sources();
            sources.rdns = nullptr;
            return resolve_hostname(std::move(ip), 1.0, std::move(sources));
        };
        return enrich_host(std::move(ip), std::move(mac), QStringLiteral("online"), ttl, latency, true, steps);
    };
    const ScanResult r = run_task<ScanResult>(
        [&]() -> Task<ScanResult> { return run_scan(QString::fromStdString(lab.subnet()), std::move(o)); });
    std::map<std::string, Row> rows;
    // A device without a MAC gets an empty text in its place, so it shows up as a mismatch in the
    // comparison and does not end the test with an exception.
    for (const auto& d : r.devices) rows[d.ip.toStdString()] = row(d.mac.value_or(QString()), d.hostname, d.ports);
    return rows;
}

TEST(DescriptorBudgetLab, ScanAtAnOpenFileLimitOf64FindsWhatTheDefaultFinds) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    // A /27 has 30 host addresses, enough for the 16 peers with some to spare.
    spec.prefix_len = 27;
    for (int i = 0; i < 16; ++i) spec.hosts.push_back({.name = "p" + std::to_string(i)});
    auto lab = Lab::create(spec);
    const std::string script = lab->work_dir() + "/peer.py";
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before the first peer is started with it.
    std::ofstream(script) << PEER;
    std::vector<LabProcess> peers;
    for (const auto& h : lab->host_names())
        peers.push_back(lab->spawn(h, {"/usr/bin/python3", script, lab->ip(h), "kv-fd-" + h}));
    // A peer prints "ready" only after its listeners and its multicast socket are set up. Scanning
    // earlier could miss ports or names and make the two scans differ for the wrong reason. Each
    // peer gets its own 10 s.
    for (const auto& p : peers) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // Opens the log anew in each round and reads it from the start, so a word written in
            // two parts is still found.
            std::ifstream log(p.log_path);
            std::string text((std::istreambuf_iterator<char>(log)), {});
            if (text.find("ready") != std::string::npos) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "peer in " << p.host << " did not start";
            std::this_thread::sleep_for(20ms);
        }
    }

    // The first scan is checked against the lab itself before it serves as the reference.
    // Otherwise two equally incomplete scans would pass as equal.
    const auto at_default = scan_lab(*lab);
    for (const auto& h : lab->host_names()) {
        const std::string ip = lab->ip(h);
        // Has to stop the test here, because at() throws for a missing address.
        ASSERT_TRUE(at_default.count(ip)) << h;
        EXPECT_EQ(at_default.at(ip),
                  row(QString::fromStdString(lab->mac(h)), QString::fromStdString("kv-fd-" + h + ".local"), {80, 554}));
    }

    // Capturing starts after the reference scan, so only warnings from the scan at the low limit
    // are counted.
    LogCapture log(kestrovan::log::Level::Warning);
    // The counter keeps running across scans, so only its growth says something about the second
    // one.
    const auto waits_before = descriptor_waits();
    std::map<std::string, Row> at_64;
    {
        // The block restores the limit before the results are checked.
        ScopedOpenFileLimit limit(64);
        at_64 = scan_lab(*lab);
    }
    EXPECT_GT(descriptor_waits(), waits_before) << "the limit never bit: the test proves nothing";
    EXPECT_EQ(at_64, at_default);
    // Adds one for each message that begins with the expected text. Other warnings from the same
    // logger do not disturb the count, but a second one about descriptors does.
    int warnings = 0;
    for (const auto& m : log.messages(kestrovan::log::Level::Warning, "kestrovan.scan.core"))
        warnings += m.find("Ran out of file descriptors during the scan (open-file limit 64)") == 0;
    EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace kestrovan::test
