// A whole scan of a lab /24 through ScanService, as the application runs one:
// store-backed gate, saved labels, the real tiers and the real enrichment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan_service.h"
#include "storage/storage_test_util.h"
#include "support/lab.h"
#include "support/log_capture.h"
#include "support/threads.h"

extern char** environ;

namespace kestrovan::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Profile stores on a private database file.
std::unique_ptr<ScanService> service_on(const std::string& db) {
    // Both stores use one file, as the default profile does, so the acknowledgment and the labels
    // sit side by side in it.
    return std::make_unique<ScanService>(ScanService::Stores{
        .settings = std::make_shared<storage::SettingsStore>(q(db)),
        .labels = std::make_shared<storage::LabelStore>(q(db))});
}

// Every signal of one worker with the time it was emitted.
struct Timeline {
    struct Row {
        Clock::time_point at;
        DeviceEntry entry;
    };
    // The slots run on the thread that emits, while the test reads on its own thread, so both
    // sides take this lock.
    std::mutex m;
    std::vector<Row> discovered;
    std::vector<Row> found;
    std::vector<std::pair<int, int>> progress;
    std::optional<Clock::time_point> finished_at;

    // Direct connections run each lambda at the moment of the emit, so the recorded times are the
    // emission times and no event loop is needed. The lambdas keep a pointer to this object, which
    // must therefore stay in place until the worker has finished.
    void attach(scan::ScanWorker& w) {
        const auto direct = Qt::DirectConnection;
        QObject::connect(&w, &scan::ScanWorker::discovered, &w, [this](const DeviceEntry& e) {
            std::lock_guard lock(m);
            discovered.push_back({Clock::now(), e});
        }, direct);
        QObject::connect(&w, &scan::ScanWorker::device_found, &w, [this](const DeviceEntry& e) {
            std::lock_guard lock(m);
            found.push_back({Clock::now(), e});
        }, direct);
        QObject::connect(&w, &scan::ScanWorker::progress, &w, [this](int done, int total) {
            std::lock_guard lock(m);
            progress.emplace_back(done, total);
        }, direct);
        QObject::connect(&w, &scan::ScanWorker::scan_finished, &w, [this](int, double, bool) {
            std::lock_guard lock(m);
            finished_at = Clock::now();
        }, direct);
    }
};

// tcpdump on the lab bridge, in the bridge's namespace, for frames the scanner sends.
class BridgeCapture {
public:
    // Starts tcpdump and returns once it listens or 10 s have passed; the caller must check
    // ready() before sending anything, or early frames may be missed. If the spawn fails, _pid is
    // -1 and the wait is skipped.
    BridgeCapture(Lab& lab, const std::string& name) : _file(lab.work_dir() + "/" + name + ".pcap") {
        _log = lab.work_dir() + "/" + name + ".log";
        const std::string filter = "ether src " + lab.scanner_mac();
        // Immediate mode and -U bring each frame to the file without buffering, which lets
        // frames_until read it while the capture runs. -Z root keeps tcpdump from changing to
        // another user, who might not be able to write to the work folder.
        std::vector<std::string> args{"/usr/sbin/ip", "netns", "exec", lab.bridge_ns(), "/usr/bin/tcpdump",
                                      "-i", "br0", "-n", "--immediate-mode", "-U", "-Z", "root", "-w", _file, filter};
        // posix_spawn wants a null-terminated array of writable pointers. They point into the
        // strings of args, so args must not change after this.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // tcpdump announces "listening on" on stderr, so that stream goes to the log that the loop
        // below polls.
        posix_spawn_file_actions_addopen(&fa, 2, _log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // Ready once tcpdump says it listens.
        for (auto until = Clock::now() + 10s; _pid > 0 && Clock::now() < until;) {
            std::ifstream in(_log);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("listening on") != std::string::npos) {
                _ready = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~BridgeCapture() { stop(); }
    bool ready() const { return _ready; }

    // Stops the capture once a frame for which `last` holds has been captured
    // (10 s at most) and returns one line per captured frame.
    std::vector<std::string> frames_until(const std::function<bool(const std::string&)>& last) {
        test::wait_until([&] {
            const std::vector<std::string> so_far = read();
            return std::any_of(so_far.begin(), so_far.end(), last);
        }, 10s, 20ms);
        stop();
        // Read again after the stop, since more frames may have been written after the last poll.
        return read();
    }

private:
    // Decodes the file with a second tcpdump, one line per frame. -n keeps addresses numeric,
    // which the callers depend on when they search the lines for an IP. An empty result can also
    // mean that the command did not start, so a test for silence needs a frame it knows must be
    // there.
    std::vector<std::string> read() const {
        std::string cmd = "/usr/bin/tcpdump -r " + _file + " -n -tt 2>>" + _log;
        std::vector<std::string> out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[2048];
            while (fgets(line, sizeof line, p)) out.emplace_back(line);
            pclose(p);
        }
        return out;
    }
    // SIGINT lets tcpdump close its file in order, and waitpid collects the process so that no
    // zombie stays. Setting _pid to -1 makes a second call do nothing, as happens when the
    // destructor follows frames_until.
    void stop() {
        if (_pid > 0) {
            ::kill(_pid, SIGINT);
            int status = 0;
            waitpid(_pid, &status, 0);
            _pid = -1;
        }
    }
    std::string _file;
    std::string _log;
    pid_t _pid = -1;
    bool _ready = false;
};

class ScanServiceLab : public ::testing::Test {
protected:
    void SetUp() override { KESTROVAN_REQUIRE_LAB(); }
};

TEST_F(ScanServiceLab, GatedScanOfTheLabStreamsEveryHostThenEnrichesIt) {
    LabSpec spec;
    spec.with_gateway = false;  // nothing routes off the lab subnet
    // Eight plain hosts, one that ignores ping and one with an open port, plus the scanner itself,
    // make 11 live addresses.
    for (int i = 1; i <= 8; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i)});
    spec.hosts.push_back({.name = "quiet", .drop_icmp = true});
    spec.hosts.push_back({.name = "cam", .ttl = 128});
    auto lab = Lab::create(spec);
    lab->start_tcp_listener("cam", 80);

    auto service = service_on(lab->work_dir() + "/kestrovan.db");
    // Must come before the worker starts, or the gate refuses the scan.
    service->record_acknowledgment();
    // Labels are stored by MAC, so this one can reach its host only if the scan learns the right
    // MAC for it.
    service->labels()->set(q(lab->mac("cam")), QStringLiteral("Lobby camera"));

    // The scan also reports the machine it runs on, so the scanner's address belongs to the
    // expected set.
    std::set<QString> live{q(lab->scanner_ip())};
    for (const auto& h : lab->host_names()) live.insert(q(lab->ip(h)));

    // No QObject parent is given, so the unique_ptr is the only owner. The last two arguments ask
    // for the quick port check and a ping timeout of 500 ms.
    std::unique_ptr<scan::ScanWorker> worker(service->create_worker(q(lab->subnet()), nullptr, true, 500));
    Timeline t;
    t.attach(*worker);
    QSignalSpy finished(worker.get(), &scan::ScanWorker::scan_finished);
    QSignalSpy errors(worker.get(), &scan::ScanWorker::scan_error);
    worker->start();
    ASSERT_TRUE(worker->wait(300000));
    // gtest evaluates the streamed part only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_EQ(errors.count(), 0) << errors[0][0].toString().toStdString();
    ASSERT_EQ(finished.count(), 1);

    std::lock_guard lock(t.m);
    // Every live host streamed once, all of them before enrichment began.
    std::map<QString, DeviceEntry> partial;
    for (const auto& r : t.discovered) {
        EXPECT_FALSE(r.entry.enriched);
        // emplace returns false in second when the address is already present, which is how a host
        // streamed twice is noticed.
        EXPECT_TRUE(partial.emplace(r.entry.ip, r.entry).second) << "streamed twice: " << r.entry.ip.toStdString();
    }
    std::set<QString> streamed;
    for (const auto& [ip, e] : partial) streamed.insert(ip);
    EXPECT_EQ(streamed, live);
    ASSERT_FALSE(t.found.empty());
    // Compares each discovery with the first enriched host. Equal times pass, since two emits can
    // fall on the same clock tick.
    for (const auto& r : t.discovered) EXPECT_LE(r.at, t.found.front().at) << r.entry.ip.toStdString();

    // Every host enriched, its row replacing the partial one by key.
    std::set<QString> enriched;
    for (const auto& r : t.found) {
        EXPECT_TRUE(r.entry.enriched);
        enriched.insert(r.entry.ip);
        ASSERT_TRUE(partial.count(r.entry.ip));
        // The table finds the row to replace by this key, so a key that changed during enrichment
        // would leave the host listed twice.
        EXPECT_EQ(r.entry.row_key(), partial.at(r.entry.ip).row_key());
    }
    EXPECT_EQ(enriched, live);
    EXPECT_EQ(finished[0][0].toInt(), static_cast<int>(live.size()));
    ASSERT_FALSE(t.progress.empty());
    // The last progress report must reach the total, 11 of 11 here; earlier steps are not checked.
    EXPECT_EQ(t.progress.back(), std::make_pair(static_cast<int>(live.size()), static_cast<int>(live.size())));
    EXPECT_LE(*t.finished_at - t.found.back().at, 5s);

    for (const auto& r : t.found) {
        const auto& e = r.entry;
        if (e.ip == q(lab->scanner_ip())) {
            EXPECT_EQ(e.mac, q(lab->scanner_mac()));  // own host stamped from its adapter
        } else {
            for (const auto& h : lab->host_names()) {
                if (e.ip == q(lab->ip(h))) {
                    EXPECT_EQ(e.mac, q(lab->mac(h))) << h;
                }
            }
        }
        if (e.ip == q(lab->ip("cam"))) {
            EXPECT_EQ(e.label, QStringLiteral("Lobby camera"));
            EXPECT_TRUE(e.label_confirmed);
            EXPECT_NE(std::find(e.ports.begin(), e.ports.end(), 80), e.ports.end());
        }
        if (e.ip == q(lab->ip("quiet"))) {
            EXPECT_FALSE(e.latency_ms);  // answered ARP only
        } else if (e.ip != q(lab->scanner_ip())) {
            // The scanner's own entry is left out of this check: no latency is demanded of it, nor
            // forbidden.
            EXPECT_TRUE(e.latency_ms) << e.ip.toStdString();
        }
    }
}

// Saved labels that cannot be read (a labels table of other columns) cost the
// hosts only their saved labels: each keeps its name and open ports, and the
// failure is logged once for the scan.
TEST_F(ScanServiceLab, ADamagedLabelsTableCostsTheHostsOnlyTheirSavedLabels) {
    LabSpec spec;
    spec.with_gateway = false;
    // A /28 has only 14 host addresses, which keeps the sweep short.
    spec.prefix_len = 28;
    spec.hosts = {{.name = "nb"}, {.name = "web"}, {.name = "plain"}};
    auto lab = Lab::create(spec);
    lab->start_nmbd("nb", "KVNAMED", "KVGROUP");
    lab->start_tcp_listener("web", 80);

    const std::string db = lab->work_dir() + "/kestrovan.db";
    auto service = service_on(db);
    service->record_acknowledgment();
    // Done after service_on has opened its stores. The new table keeps the name and the mac column
    // but has no column for the label, so reads fail while the settings in the same file still
    // work.
    storage::testing::RawDb(q(db)).exec(
        "DROP TABLE device_labels; CREATE TABLE device_labels (mac TEXT PRIMARY KEY, note TEXT)");
    // Proves that the damage takes effect; without it the scan below could pass with a label store
    // that still works.
    ASSERT_THROW(service->labels()->get(q(lab->mac("web"))), storage::SqliteError);

    // Created after the check above, so only messages from the scan are counted.
    LogCapture log(log::Level::Warning);
    std::unique_ptr<scan::ScanWorker> worker(service->create_worker(q(lab->subnet()), nullptr, true, 500));
    Timeline t;
    t.attach(*worker);
    QSignalSpy finished(worker.get(), &scan::ScanWorker::scan_finished);
    worker->start();
    ASSERT_TRUE(worker->wait(120000));
    ASSERT_EQ(finished.count(), 1);

    std::lock_guard lock(t.m);
    std::map<QString, DeviceEntry> found;
    for (const auto& r : t.found) found.emplace(r.entry.ip, r.entry);
    for (const std::string& h : lab->host_names()) {
        // Stops here when a host is missing, because the at() calls that follow would throw.
        ASSERT_TRUE(found.count(q(lab->ip(h)))) << h << " was not enriched";
        const DeviceEntry& e = found.at(q(lab->ip(h)));
        EXPECT_EQ(e.mac, q(lab->mac(h))) << h;
        EXPECT_FALSE(e.label_confirmed) << h;
    }
    EXPECT_EQ(found.at(q(lab->ip("nb"))).hostname, QStringLiteral("KVNAMED"));
    EXPECT_EQ(found.at(q(lab->ip("nb"))).name_source, scan::NAME_SOURCE_NETBIOS);
    const std::vector<int>& ports = found.at(q(lab->ip("web"))).ports;
    EXPECT_NE(std::find(ports.begin(), ports.end(), 80), ports.end());

    const std::vector<std::string> said = log.messages(log::Level::Warning, "kestrovan.scan.core");
    // Four hosts were looked up, the scanner included, but the failure may be logged only once per
    // scan, not once per host.
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_EQ(said[0].rfind("Saved labels could not be read (", 0), 0u) << said[0];
}

TEST_F(ScanServiceLab, RefusedGateSendsNoPacketAtAll) {
    LabSpec spec;
    spec.with_gateway = false;
    spec.prefix_len = 28;
    spec.hosts = {{.name = "h1"}, {.name = "h2"}};
    auto lab = Lab::create(spec);
    auto service = service_on(lab->work_dir() + "/kestrovan.db");
    // A new database holds no acknowledgment, so the gate starts closed.
    ASSERT_FALSE(service->is_authorized());

    BridgeCapture capture(*lab, "refused");
    ASSERT_TRUE(capture.ready());
    // Runs once with a given subnet and once with none, where the worker would have to find the
    // subnet itself; neither way may send a frame or report a host.
    for (const std::optional<QString>& subnet : {std::optional<QString>(q(lab->subnet())), std::optional<QString>()}) {
        std::unique_ptr<scan::ScanWorker> worker(service->create_worker(subnet));
        QSignalSpy errors(worker.get(), &scan::ScanWorker::scan_error);
        QSignalSpy discovered(worker.get(), &scan::ScanWorker::discovered);
        QSignalSpy finished(worker.get(), &scan::ScanWorker::scan_finished);
        worker->start();
        ASSERT_TRUE(worker->wait(30000));
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString(), QString::fromUtf8(SCAN_BLOCKED_TEXT));
        EXPECT_EQ(discovered.count(), 0);
        EXPECT_EQ(finished.count(), 0);
    }
    // One ping of h1 after the scans: once the capture holds it, it holds
    // whatever the scans sent before; nothing but that ping and its ARP.
    const std::string h1 = lab->ip("h1");
    const auto pinged = [&h1](const std::string& frame) {
        return frame.find("> " + h1 + ": ICMP echo request") != std::string::npos;
    };
    const auto marker = [&](const std::string& frame) {
        return pinged(frame) || frame.find("who-has " + h1 + " ") != std::string::npos;
    };
    lab->exec("", "ping -n -c 1 -W 1 " + h1 + " >/dev/null");
    auto before_control = capture.frames_until(pinged);
    // Comes before the check for silence: a capture that recorded nothing would otherwise pass as
    // proof that nothing was sent.
    EXPECT_TRUE(std::any_of(before_control.begin(), before_control.end(), marker)) << "the ping was not captured";
    before_control.erase(std::remove_if(before_control.begin(), before_control.end(), marker), before_control.end());
    EXPECT_TRUE(before_control.empty()) << before_control.front();

    // The same capture sees the scan once the gate allows it.
    service->record_acknowledgment();
    BridgeCapture control(*lab, "control");
    ASSERT_TRUE(control.ready());
    std::unique_ptr<scan::ScanWorker> worker(service->create_worker(q(lab->subnet()), nullptr, false, 200));
    QSignalSpy finished(worker.get(), &scan::ScanWorker::scan_finished);
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(finished.count(), 1);
    // The predicate accepts any frame, so the wait ends at the first one, and an empty list means
    // that the allowed scan sent nothing visible in 10 s.
    EXPECT_FALSE(control.frames_until([](const std::string&) { return true; }).empty());
}

// Stop pressed while hosts wait for an enrichment slot: only the hosts already
// being enriched are reported, and the scan still finishes normally.
TEST_F(ScanServiceLab, StopDuringEnrichmentEndsTheHostsStillQueued) {
    LabSpec spec;
    spec.with_gateway = false;
    // With the scanner these make 46 hosts. The limit checked at the end means something only
    // while ENRICH_CONCURRENCY is below that number.
    for (int i = 1; i <= 45; ++i) spec.hosts.push_back({.name = "n" + std::to_string(i)});
    auto lab = Lab::create(spec);
    auto service = service_on(lab->work_dir() + "/kestrovan.db");
    service->record_acknowledgment();

    std::unique_ptr<scan::ScanWorker> worker(service->create_worker(q(lab->subnet()), nullptr, true, 500));
    scan::ScanWorker* w = worker.get();
    // Cancels from inside the emit, on the worker's side. A queued call would wait for the event
    // loop of the test thread, which is blocked in wait() until the scan is over.
    QObject::connect(w, &scan::ScanWorker::device_found, w, [w](const DeviceEntry&) { w->cancel(); },
                     Qt::DirectConnection);
    QSignalSpy discovered(w, &scan::ScanWorker::discovered);
    QSignalSpy found(w, &scan::ScanWorker::device_found);
    QSignalSpy finished(w, &scan::ScanWorker::scan_finished);
    worker->start();
    ASSERT_TRUE(worker->wait(300000));
    // Discovery is complete before the first host is enriched, so the cancel cannot shorten it.
    EXPECT_EQ(discovered.count(), 46);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_GE(found.count(), 1);
    EXPECT_LE(found.count(), scan::ENRICH_CONCURRENCY);
    // The finished signal counts the hosts reported, not those discovered.
    EXPECT_EQ(finished[0][0].toInt(), found.count());
}

}  // namespace
}  // namespace kestrovan::test
