// Reference data costs: loading the shipped OUI file (time, and the heap the
// loaded tables hold, by the allocator's count), one vendor look-up, and
// grouping a full /20 of rows with the shipped fingerprints.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/manuf.h"

using namespace kestrovan::scan;

namespace {

const QString kData = QStringLiteral(KESTROVAN_BUILD_DATA_DIR);

// The heap in use, small blocks and mapped ones.
std::size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    // glibc counts large blocks it maps directly in hblkhd and not in uordblks, so a big table
    // would be missed without the second term.
    return m.uordblks + m.hblkhd;
}

// Loads the data on the first call and keeps it for the rest of the program, so references into it
// stay valid. The benchmarks call this before their loops, which keeps the load out of their
// times.
const ReferenceData& shipped() {
    static const auto data = ReferenceData::load(kData);
    return *data;
}

void BM_ManufLoad(benchmark::State& state) {
    const QString path = kData + QStringLiteral("/manuf");
    std::size_t bytes = 0, blocks = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        const auto db = ManufDatabase::open(path);
        // Read while `db` is still alive, so the difference is what the loaded tables hold; after
        // its destructor they would be gone. The counters show the last iteration's figures.
        bytes = heap_in_use() - before;
        blocks = db.size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["table_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = static_cast<double>(QFile(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ManufLoad)->Unit(benchmark::kMillisecond);

void BM_VendorForMac(benchmark::State& state) {
    const VendorLookup& vendors = shipped().vendors;
    const std::optional<QString> macs[] = {QStringLiteral("00:00:0C:11:22:33"), QStringLiteral("00:1B:C5:00:10:01"),
                                           QStringLiteral("10:34:56:78:9A:BC")};
    std::size_t i = 0;
    // Cycles through the three addresses, so the reported time is an average over them and not the
    // cost of one repeated look-up.
    for (auto _ : state) benchmark::DoNotOptimize(vendor_for_mac(vendors, macs[i++ % 3]));
}
BENCHMARK(BM_VendorForMac);

struct Row {
    std::vector<int> ports;
    QString vendor, label, hostname;
};

// A /20 worth of rows (4094) of mixed kinds, as a site might show them.
std::vector<Row> rows() {
    const Row kinds[] = {
        {{80, 554, 8000}, QStringLiteral("Hangzhou Hikvision Digital Technology Co.,Ltd."), {}, {}},
        {{}, QStringLiteral("Apple, Inc."), {}, QStringLiteral("Living-Room")},
        {{445, 3389}, QStringLiteral("Intel Corporate"), {}, QStringLiteral("DESKTOP-4F2K9QA")},
        {{}, QStringLiteral("Espressif Inc."), {}, QStringLiteral("shellyplus1pm-a8032ab12345")},
        {{80, 41794}, QStringLiteral("Crestron Electronics, Inc."), QStringLiteral("Lounge processor"), {}},
        {{}, RANDOMIZED_MAC_VENDOR, {}, {}},
        {{80}, QString(), {}, QString()},
        {{}, QStringLiteral("Sonos, Inc."), {}, QStringLiteral("SonosZP")},
    };
    std::vector<Row> out;
    // A /20 has 4096 addresses, less network and broadcast. As 4094 = 511 * 8 + 6, the first six
    // kinds appear 512 times and the last two 511 times.
    for (int i = 0; i < 4094; ++i) out.push_back(kinds[i % 8]);
    return out;
}

// One iteration groups the whole list, so the time is per 4094 rows: 4.094 ms would mean 1 µs a
// row.
void BM_ClassifyGroup4094(benchmark::State& state) {
    const auto& data = shipped();
    const auto all = rows();
    for (auto _ : state)
        for (const Row& r : all) benchmark::DoNotOptimize(classify_group(data, r.ports, r.vendor, r.label, r.hostname));
    state.counters["rows"] = static_cast<double>(all.size());
}
BENCHMARK(BM_ClassifyGroup4094)->Unit(benchmark::kMillisecond);

// Unlike the grouping above, one iteration is one row, so this time is per device. The index wraps
// round the list, which mixes all the kinds into the average.
void BM_ClassifyDevice(benchmark::State& state) {
    const auto& data = shipped();
    const auto all = rows();
    std::size_t i = 0;
    for (auto _ : state) {
        const Row& r = all[i++ % all.size()];
        benchmark::DoNotOptimize(classify_device(data, r.ports, r.vendor, r.hostname, QStringLiteral("Linux-based")));
    }
}
BENCHMARK(BM_ClassifyDevice);

}  // namespace

BENCHMARK_MAIN();
