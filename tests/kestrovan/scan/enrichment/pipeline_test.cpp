#include <gtest/gtest.h>

#include <stdexcept>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/enrichment/pipeline.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

const ReferenceData& shipped() {
    static auto data = ReferenceData::load(QStringLiteral(KESTROVAN_BUILD_DATA_DIR));
    return *data;
}

struct Fakes {
    ResolvedName name;
    std::vector<int> ports;
    int resolve_calls = 0;
    int port_calls = 0;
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

DeviceEntry enrich(Fakes& f, std::optional<QString> mac, std::optional<int> ttl, std::optional<double> latency,
                   bool check_ports = true, QString status = QStringLiteral("online")) {
    return run_task<DeviceEntry>([&]() {
        return enrich_host(QStringLiteral("10.0.0.5"), mac, status, ttl, latency, check_ports, f.steps(shipped()));
    });
}

// A port whose category label is not a computer's, if the shipped data has one.
std::optional<std::vector<int>> appliance_ports() {
    for (int port : {554, 37777, 8000, 3671, 502, 1883, 9100, 5060, 47808, 80, 443}) {
        const auto t = classify_device(shipped(), {port});
        if (!t.label.isEmpty() && !os_hint_is_meaningful(t.label)) return std::vector<int>{port};
    }
    return std::nullopt;
}

}  // namespace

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
    EXPECT_EQ(e.row_key(), partial.row_key());
    EXPECT_EQ(e.status, "warning");
    EXPECT_EQ(e.mac, mac);
    EXPECT_EQ(e.vendor, partial.vendor);
    EXPECT_EQ(e.latency_ms, 3.25);
    EXPECT_EQ(e.hostname, "office-tv.local");
    EXPECT_EQ(e.name_source, NAME_SOURCE_MDNS);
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
    EXPECT_EQ(enrich(none, std::nullopt, 0, std::nullopt).os_hint, ttl_to_os(0));
    const auto ports = appliance_ports();
    if (!ports) GTEST_SKIP() << "the shipped data labels no appliance port";
    Fakes appliance{{}, *ports};
    const DeviceEntry e = enrich(appliance, std::nullopt, 64, std::nullopt);
    EXPECT_FALSE(e.label.isEmpty());
    EXPECT_TRUE(e.os_hint.isEmpty());
}

TEST(EnrichHost, ClassifierConfirmationIsNotCarriedIntoTheRecord) {
    std::optional<int> confirmed_port;
    for (int port : shipped().ports.distinctive)
        if (classify_device(shipped(), {port}).confirmed) {
            confirmed_port = port;
            break;
        }
    if (!confirmed_port) GTEST_SKIP() << "no distinctive port in the shipped data";
    Fakes f{{}, {*confirmed_port}};
    const DeviceEntry e = enrich(f, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(e.label, classify_device(shipped(), {*confirmed_port}).label);
    EXPECT_FALSE(e.label_confirmed);
}

TEST(EnrichHost, NamesAndPortsRunAtTheSameTime) {
    // The name look-up can only finish once the port check has started.
    const DeviceEntry e = run_task<DeviceEntry>([]() -> Task<DeviceEntry> {
        auto started = std::make_shared<AsyncEvent>(co_await asio::this_coro::executor);
        EnrichSteps steps{[started](QString) -> Task<ResolvedName> {
                              auto ok = co_await within([](std::shared_ptr<AsyncEvent> ev) -> Task<bool> {
                                  co_await ev->wait();
                                  co_return true;
                              }(started), 5s);
                              co_return ResolvedName{ok ? "seen" : "", ok ? std::optional(NAME_SOURCE_RDNS) : std::nullopt};
                          },
                          [started](QString) -> Task<std::vector<int>> {
                              started->set();
                              co_await sleep_for(1ms);
                              co_return std::vector<int>{443};
                          },
                          &shipped()};
        co_return co_await enrich_host("10.0.0.5", std::nullopt, "online", std::nullopt, std::nullopt, true, steps);
    });
    EXPECT_EQ(e.hostname, "seen");
    EXPECT_EQ(e.ports, std::vector<int>{443});
}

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
