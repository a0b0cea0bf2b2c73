/*
 * Checks how a device record is built, first as the light entry from discovery_entry and then in
 * full by enrich_host. The name look-up and the port check are passed in as EnrichSteps, so canned
 * coroutines stand in for network work. Most expected values come from calling the vendor, label
 * and TTL functions directly, which ties the tests to the pipeline's wiring and not to the
 * contents of the reference data. The last two tests build their own steps to control timing and
 * failure.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/enrichment/pipeline.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

// The static local loads the data on the first call; later calls hand out a reference to the same
// object.
const ReferenceData& shipped() {
    static auto data = ReferenceData::load(QStringLiteral(KESTROVAN_BUILD_DATA_DIR));
    return *data;
}

// A camera category whose key port is distinctive: a confirmed port match.
const ReferenceData& camera_data() {
    // Built once and never deleted, so the reference stays valid until the process ends. index()
    // runs after the category is added, and port 37777 is entered both as a key port and as
    // distinctive.
    static const ReferenceData* data = [] {
        auto* d = new ReferenceData();
        Category cam;
        cam.id = QStringLiteral("ip_camera");
        cam.name = QStringLiteral("IP Camera");
        cam.short_label = QStringLiteral("IP Camera");
        cam.group = GROUP_CAMS;
        cam.key_ports = {37777};
        d->fingerprints.categories.push_back(std::move(cam));
        d->fingerprints.index();
        d->ports.distinctive = {37777};
        return d;
    }();
    return *data;
}

// Tests fill this by position, as in {{"PC", NAME_SOURCE_NETBIOS}, {22}}, so name and ports must
// remain the first two members. The counters show whether a step ran.
struct Fakes {
    ResolvedName name;
    std::vector<int> ports;
    int resolve_calls = 0;
    int port_calls = 0;
    // The steps capture this, so the Fakes object must outlive the enrichment. They return copies
    // of name and ports, which lets one object serve several calls.
    EnrichSteps steps(const ReferenceData& data) {
        return EnrichSteps{[this](QString) -> Task<ResolvedName> {
                               ++resolve_calls;
                               co_return name;
                           },
                           [this](QString) -> Task<std::vector<int>> {
                               ++port_calls;
                               co_return ports;
                           },
                           &data};
    }
};

// Runs one enrichment to its end and returns the record. The by-reference captures hold because
// run_task has the finished value before this function returns.
DeviceEntry enrich(Fakes& f, std::optional<QString> mac, std::optional<int> ttl, std::optional<double> latency,
                   bool check_ports = true, QString status = QStringLiteral("online"),
                   const ReferenceData& data = shipped()) {
    return run_task<DeviceEntry>([&]() {
        return enrich_host(QStringLiteral("10.0.0.5"), mac, status, ttl, latency, check_ports, f.steps(data));
    });
}

}  // namespace

// The MAC text is kept as given, even when it is not a valid address. The vendor is compared with
// a direct look-up, so the test holds whatever the shipped table says.
TEST(DiscoveryEntry, IsTheLightUnenrichedRecord) {
    for (const std::optional<QString>& mac : {std::optional<QString>(), std::optional<QString>("00:00:0C:12:34:56"),
                                               std::optional<QString>("not a mac")}) {
        const DeviceEntry e = discovery_entry(shipped(), "10.0.0.5", mac);
        EXPECT_EQ(e.status, "online");
        EXPECT_EQ(e.ip, "10.0.0.5");
        EXPECT_EQ(e.mac, mac);
        EXPECT_EQ(e.vendor, vendor_for_mac(shipped().vendors, mac));
        EXPECT_TRUE(e.hostname.isEmpty());
        EXPECT_FALSE(e.latency_ms);
        EXPECT_FALSE(e.enriched);
        EXPECT_TRUE(e.os_hint.isEmpty() && e.label.isEmpty() && e.ports.empty());
        EXPECT_FALSE(e.name_source || e.label_source || e.label_confirmed);
    }
    EXPECT_TRUE(discovery_entry(shipped(), "10.0.0.5", std::nullopt).vendor.isEmpty());
}

TEST(EnrichHost, FillsTheRecordUnderTheSameRowKey) {
    Fakes f{{"office-tv.local", NAME_SOURCE_MDNS}, {8000, 80}};
    const std::optional<QString> mac = "00:00:0C:12:34:56";
    const DeviceEntry e = enrich(f, mac, std::nullopt, 3.25, true, "warning");
    const DeviceEntry partial = discovery_entry(shipped(), "10.0.0.5", mac);
    // The two records differ in status, latency, host name and ports, so the row key must not
    // depend on those.
    EXPECT_EQ(e.row_key(), partial.row_key());
    EXPECT_EQ(e.status, "warning");
    EXPECT_EQ(e.mac, mac);
    EXPECT_EQ(e.vendor, partial.vendor);
    EXPECT_EQ(e.latency_ms, 3.25);
    EXPECT_EQ(e.hostname, "office-tv.local");
    EXPECT_EQ(e.name_source, NAME_SOURCE_MDNS);
    // The ports keep the order the step returned, 8000 before 80; sorting them would break this.
    EXPECT_EQ(e.ports, (std::vector<int>{8000, 80}));
    const auto type = classify_device(shipped(), {8000, 80}, e.vendor, "office-tv.local", "");
    EXPECT_EQ(e.label, type.label);
    EXPECT_EQ(e.label_source, type.source);
    EXPECT_TRUE(e.os_hint.isEmpty());  // no TTL
    EXPECT_TRUE(e.enriched);
    EXPECT_FALSE(e.label_confirmed);
}

TEST(EnrichHost, NoNameMeansNoSource) {
    Fakes f;
    const DeviceEntry e = enrich(f, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(e.hostname.isEmpty());
    EXPECT_FALSE(e.name_source);
    EXPECT_FALSE(e.mac);
    EXPECT_TRUE(e.vendor.isEmpty());
}

// The fake would return port 22, so an empty list confirms along with the counter that the port
// step was skipped. The name look-up still runs once.
TEST(EnrichHost, WithoutPortCheckNoProbeRuns) {
    Fakes f{{"PC", NAME_SOURCE_NETBIOS}, {22}};
    const DeviceEntry e = enrich(f, std::nullopt, 64, std::nullopt, false);
    EXPECT_EQ(f.port_calls, 0);
    EXPECT_EQ(f.resolve_calls, 1);
    EXPECT_TRUE(e.ports.empty());
    EXPECT_EQ(e.hostname, "PC");
}

TEST(EnrichHost, OsHintOnlyWhereTheLabelIsAComputerOrNone) {
    Fakes none;
    EXPECT_EQ(enrich(none, std::nullopt, 128, std::nullopt).os_hint, ttl_to_os(128));
    EXPECT_FALSE(ttl_to_os(128).isEmpty());
    // A TTL of 0 is a value and not a missing one, so it goes through the same mapping.
    EXPECT_EQ(enrich(none, std::nullopt, 0, std::nullopt).os_hint, ttl_to_os(0));
    Fakes camera{{}, {37777}};
    const DeviceEntry e = enrich(camera, std::nullopt, 64, std::nullopt, true, "online", camera_data());
    // These checks rule out other reasons for an empty hint: the label exists, it is one for which
    // a hint means nothing, and a TTL of 64 does map to a system. Only the label rule is left to
    // suppress it.
    ASSERT_FALSE(e.label.isEmpty());
    ASSERT_FALSE(os_hint_is_meaningful(e.label));
    EXPECT_FALSE(ttl_to_os(64).isEmpty());
    EXPECT_TRUE(e.os_hint.isEmpty());
}

// Label and source are copied from the classifier, but its confirmed flag is not: label_confirmed
// stays false even for a confirmed port match.
TEST(EnrichHost, ClassifierConfirmationIsNotCarriedIntoTheRecord) {
    const DeviceType type = classify_device(camera_data(), {37777});
    ASSERT_TRUE(type.confirmed);
    Fakes f{{}, {37777}};
    const DeviceEntry e = enrich(f, std::nullopt, std::nullopt, std::nullopt, true, "online", camera_data());
    EXPECT_EQ(e.label, type.label);
    EXPECT_EQ(e.label_source, type.source);
    EXPECT_FALSE(e.label_confirmed);
}

TEST(EnrichHost, NamesAndPortsRunAtTheSameTime) {
    // The name look-up can only finish once the port check has started.
    const DeviceEntry e = run_task<DeviceEntry>([]() -> Task<DeviceEntry> {
        // Both steps share ownership of the event, which is bound to the executor this coroutine
        // runs on.
        auto started = std::make_shared<AsyncEvent>(co_await asio::this_coro::executor);
        EnrichSteps steps{[started](QString) -> Task<ResolvedName> {
                              // The event is an argument and not a capture, so the coroutine frame
                              // holds its own shared_ptr and does not rely on the lambda object.
                              // If names ran to completion before ports, the wait would run out
                              // after 5 seconds and the host name would come back empty.
                              auto ok = co_await within([](std::shared_ptr<AsyncEvent> ev) -> Task<bool> {
                                  co_await ev->wait();
                                  co_return true;
                              }(started), 5s);
                              co_return ResolvedName{ok ? "seen" : "", ok ? std::optional(NAME_SOURCE_RDNS) : std::nullopt};
                          },
                          [started](QString) -> Task<std::vector<int>> {
                              started->set();
                              // Suspending here lets the loop resume the name look-up while the
                              // port check is still unfinished.
                              co_await sleep_for(1ms);
                              co_return std::vector<int>{443};
                          },
                          &shipped()};
        co_return co_await enrich_host("10.0.0.5", std::nullopt, "online", std::nullopt, std::nullopt, true, steps);
    });
    EXPECT_EQ(e.hostname, "seen");
    EXPECT_EQ(e.ports, std::vector<int>{443});
}

// The port check throws after 1 ms while the name look-up would sleep for 10 seconds. The 5-second
// limit between the two shows that the error gets out early, and it must arrive as the
// runtime_error that was thrown.
TEST(EnrichHost, AFailingStepFailsTheEnrichment) {
    EnrichSteps steps{[](QString) -> Task<ResolvedName> {
                          co_await sleep_for(10s);
                          co_return ResolvedName{};
                      },
                      [](QString) -> Task<std::vector<int>> {
                          co_await sleep_for(1ms);
                          throw std::runtime_error("port check broke");
                      },
                      &shipped()};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run_task<DeviceEntry>([&]() {
                     return enrich_host("10.0.0.5", std::nullopt, "online", std::nullopt, std::nullopt, true, steps);
                 }),
                 std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // did not wait for the name look-up
}
