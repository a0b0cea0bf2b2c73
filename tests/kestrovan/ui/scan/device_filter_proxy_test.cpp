// Search, conflicts-only filter, sort keys and the status tallies of the
// device filter proxy.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "table_fixtures.h"
#include "table_rules.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// Counts filter passes; otherwise the real proxy.
class CountingProxy final : public DeviceFilterProxy {
public:
    mutable int accepts = 0;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        ++accepts;
        return DeviceFilterProxy::filterAcceptsRow(row, parent);
    }
};

QStringList ips(const QSortFilterProxyModel& p) {
    QStringList out;
    for (int r = 0; r < p.rowCount(); ++r) out << p.index(r, COL_IP).data().toString();
    return out;
}

TEST(IpKey, StrictGrammar) {
    const struct {
        const char* ip;
        std::int64_t key;
    } cases[] = {
        {"0.0.0.0", 0},
        {"192.168.1.2", 3232235778},
        {"255.255.255.255", 4294967295},
        {"", 4294967296},
        {"abc", 4294967296},
        {"192.168.1.256", 4294967296},
        {"192.168.01.1", 4294967296},
        {" 192.168.1.1", 4294967296},
        {"10.0.0.0/8", 4294967296},
        {"1.2.3", 4294967296},
    };
    for (const auto& c : cases) EXPECT_EQ(_ip_key(QString::fromLatin1(c.ip)), c.key) << c.ip;
    EXPECT_EQ(_latency_key(std::nullopt), std::numeric_limits<double>::infinity());
    EXPECT_EQ(_latency_key(0.0), 0.0);
}

TEST(DeviceFilterProxy, SourceMustBeTheDeviceModel) {
    DeviceFilterProxy proxy;
    QStandardItemModel other;
    EXPECT_THROW(proxy.setSourceModel(&other), std::invalid_argument);
    EXPECT_TRUE(proxy.dynamicSortFilter());
}

struct SortCase {
    const char* name;
    int column;
    Qt::SortOrder order;
    QStringList expected;  // IPs in shown order
};

TEST(DeviceFilterProxy, SortKeysPerColumnAndDirection) {
    DeviceTableModel model;
    // .2: upper-case vendor, latency 0; .10: no latency, blank vendor; .3 invalid-free rows.
    model.add_device(dev("192.168.1.10", "AA:00:00:00:00:0B", "", "beta", std::nullopt, status::WARNING, "Zed"));
    model.add_device(dev("192.168.1.2", std::nullopt, "ACME", "", 0.0, status::ONLINE, ""));
    model.add_device(dev("bogus", "aa:00:00:00:00:0a", "acme", "Alpha", 412.0, status::CONFLICT, "alpha"));
    model.add_device(dev("192.168.1.3", "AA:00:00:00:00:0C", "Zeta", "", 9.0, status::OFFLINE, ""));
    model.add_device(dev("255.255.255.255", "AA:00:00:00:00:0D", "mid", "Gamma", std::nullopt, "", "beta"));
    CountingProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const QString a = "192.168.1.2", b = "192.168.1.3", c = "192.168.1.10", bad = "bogus", top = "255.255.255.255";
    const SortCase cases[] = {
        {"ip up", COL_IP, Qt::AscendingOrder, {a, b, c, top, bad}},
        {"ip down", COL_IP, Qt::DescendingOrder, {bad, top, c, b, a}},
        // Absent latencies sink both ways; 0 is a value.
        {"latency up", COL_LATENCY, Qt::AscendingOrder, {a, b, bad, c, top}},
        {"latency down", COL_LATENCY, Qt::DescendingOrder, {bad, b, a, c, top}},
        // Blank status sinks; the stored values sort alphabetically.
        {"status up", COL_STATUS, Qt::AscendingOrder, {bad, b, a, c, top}},
        {"status down", COL_STATUS, Qt::DescendingOrder, {c, a, b, bad, top}},
        // "ACME" and "acme" tie (stable); the blank vendor sinks.
        {"vendor up", COL_VENDOR, Qt::AscendingOrder, {a, bad, top, b, c}},
        {"vendor down", COL_VENDOR, Qt::DescendingOrder, {b, top, a, bad, c}},
        {"host up", COL_HOSTNAME, Qt::AscendingOrder, {bad, c, top, a, b}},
        {"host down", COL_HOSTNAME, Qt::DescendingOrder, {top, c, bad, a, b}},
        // No MAC sinks; keys are lower-cased.
        {"mac up", COL_MAC, Qt::AscendingOrder, {bad, c, b, top, a}},
        {"mac down", COL_MAC, Qt::DescendingOrder, {top, b, c, bad, a}},
        {"label up", COL_LABEL, Qt::AscendingOrder, {bad, top, c, a, b}},
        {"label down", COL_LABEL, Qt::DescendingOrder, {c, top, bad, a, b}},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.name);
        proxy.sort(COL_IP, Qt::AscendingOrder);  // a fixed starting order for the stable ties
        proxy.sort(sc.column, sc.order);
        EXPECT_EQ(ips(proxy), sc.expected);
    }
    // Ports and actions compare every pair as not-less: the order stays.
    for (int col : {COL_PORTS, COL_ACTIONS})
        for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy.sort(COL_IP, Qt::DescendingOrder);
            const QStringList before = ips(proxy);
            proxy.sort(col, order);
            EXPECT_EQ(ips(proxy), before) << col;
        }
}

TEST(DeviceFilterProxy, LatenciesUnderAMillisecondSortByTheirValue) {
    DeviceTableModel model;
    // All three read "<1 ms" or "1 ms"; the order follows the measured values.
    model.add_device(dev("10.0.0.1", std::nullopt, "", "", 0.7, status::ONLINE, ""));
    model.add_device(dev("10.0.0.2", std::nullopt, "", "", 1.0, status::ONLINE, ""));
    model.add_device(dev("10.0.0.3", std::nullopt, "", "", 0.2, status::ONLINE, ""));
    CountingProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.sort(COL_LATENCY, Qt::AscendingOrder);
    EXPECT_EQ(ips(proxy), (QStringList{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
    proxy.sort(COL_LATENCY, Qt::DescendingOrder);
    EXPECT_EQ(ips(proxy), (QStringList{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
}

TEST(DeviceFilterProxy, SearchAndConflictsOnly) {
    DeviceTableModel model;
    model.add_device(dev("192.168.1.1", "AA:BB:CC:DD:EE:01", "Ubiquiti", "gw", 1.0, status::ONLINE, "Router"));
    model.add_device(dev("192.168.1.10", "aa:bb:cc:dd:ee:10", "Crestron", "", 2.0, status::CONFLICT, "Panel"));
    model.add_device(dev("192.168.1.40", std::nullopt, "Sonos", "kitchen", 3.0, status::CONFLICT, ""));
    model.add_device(dev("192.168.1.5", std::nullopt, "", "", std::nullopt, status::WARNING, ""));
    auto hinted = dev("192.168.1.6", std::nullopt, "Intel", "", 96.0, status::WARNING, "");
    hinted->os_hint = "Windows";
    hinted->ports = {445};
    model.add_device(hinted);
    CountingProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(COL_IP);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const struct {
        const char* term;
        bool conflicts_only;
        QStringList expected;
    } cases[] = {
        {"  CRESTRON ", false, {"192.168.1.10"}},
        {"   ", false, {"192.168.1.1", "192.168.1.5", "192.168.1.6", "192.168.1.10", "192.168.1.40"}},
        {"1.1", false, {"192.168.1.1", "192.168.1.10"}},
        // Across fields with one space: IP end and vendor start; vendor and
        // label only when the host name between them is empty.
        {"10 cres", false, {"192.168.1.10"}},
        {"crestron panel", false, {"192.168.1.10"}},
        {"ubiquiti router", false, {}},
        // A MAC with its colons, any letter case; without them nothing.
        {"DD:EE:1", false, {"192.168.1.10"}},
        {"ddee", false, {}},
        // Status, latency, ports and the OS hint are not searched.
        {"warning", false, {}},
        {"96", false, {}},
        {"445", false, {}},
        {"windows", false, {}},
        {"", true, {"192.168.1.10", "192.168.1.40"}},
        {"sonos", true, {"192.168.1.40"}},
        {"ubiquiti", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        proxy.set_conflicts_only(c.conflicts_only);
        proxy.set_search(QString::fromUtf8(c.term));
        EXPECT_EQ(proxy.search_term(), QString::fromUtf8(c.term).trimmed().toLower());
        EXPECT_EQ(ips(proxy), c.expected);
    }

    // An equal term or switch re-filters nothing.
    proxy.set_conflicts_only(false);
    proxy.set_search(" Sonos ");
    proxy.accepts = 0;
    proxy.set_search("SONOS");
    proxy.set_search("  sonos\t");
    proxy.set_conflicts_only(false);
    EXPECT_EQ(proxy.accepts, 0);
    EXPECT_EQ(ips(proxy), QStringList{"192.168.1.40"});
    proxy.set_conflicts_only(true);
    EXPECT_GT(proxy.accepts, 0);
    EXPECT_TRUE(proxy.conflicts_only());
}

// A switch whose answer leaves the rows shown as they are announces nothing;
// one that changes them announces a change of rows alone, so the column
// header is left alone.
TEST(DeviceFilterProxy, ASwitchAnnouncesOnlyAChangeOfTheRowsShown) {
    DeviceTableModel model;
    model.add_device(dev("192.168.1.1", "AA:BB:CC:DD:EE:01", "Ubiquiti", "gw", 1.0, status::ONLINE, ""));
    model.add_device(dev("192.168.1.10", "AA:BB:CC:DD:EE:10", "Crestron", "", 2.0, status::CONFLICT, ""));
    model.add_device(dev("192.168.1.40", std::nullopt, "Sonos", "kitchen", 3.0, status::ONLINE, ""));
    CountingProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(COL_IP);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy about(&proxy, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&proxy, &QAbstractItemModel::layoutChanged);
    const QStringList all{"192.168.1.1", "192.168.1.10", "192.168.1.40"};

    for (const char* term : {"1", "192.168", "192.168.1."}) {
        proxy.set_search(QString::fromLatin1(term));
        EXPECT_EQ(ips(proxy), all) << term;
    }
    proxy.set_conflicts_only(true);
    proxy.set_search("crestron");
    proxy.set_conflicts_only(false);  // still the one Crestron row
    EXPECT_EQ(ips(proxy), QStringList{"192.168.1.10"});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QAbstractItemModel::LayoutChangeHint>(), QAbstractItemModel::VerticalSortHint);

    proxy.set_search("");
    EXPECT_EQ(ips(proxy), all);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(about.size(), 2);
}

// A record changed under a search leaves or joins the rows shown at once;
// the next search starts from the rows as they now are.
TEST(DeviceFilterProxy, ASearchAfterAChangedRecordStartsFromTheRowsShown) {
    DeviceTableModel model;
    model.add_device(dev("10.0.0.2", std::nullopt, "Sonos", "alpha-even"));
    model.add_device(dev("10.0.0.4", std::nullopt, "Sonos", "beta-even"));
    model.add_device(dev("10.0.0.6", std::nullopt, "Sonos", "gamma-even"));
    model.add_device(dev("10.0.0.1", std::nullopt, "Cisco", "odd"));
    DeviceFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(COL_IP);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.set_search("sonos");
    ASSERT_EQ(ips(proxy), (QStringList{"10.0.0.2", "10.0.0.4", "10.0.0.6"}));
    model.update_device(0, dev("10.0.0.2", std::nullopt, "Cisco", "alpha-even"));
    EXPECT_EQ(ips(proxy), (QStringList{"10.0.0.4", "10.0.0.6"}));
    // The same rows as the first search answered: shown again.
    proxy.set_search("even");
    EXPECT_EQ(ips(proxy), (QStringList{"10.0.0.2", "10.0.0.4", "10.0.0.6"}));

    // Another model under the same search: its own rows answer.
    DeviceTableModel other;
    other.add_device(dev("10.0.1.1", std::nullopt, "Sonos", "even-1"));
    other.add_device(dev("10.0.1.2", std::nullopt, "Sonos", "odd-2"));
    other.add_device(dev("10.0.1.3", std::nullopt, "Sonos", "even-3"));
    proxy.setSourceModel(&other);
    EXPECT_EQ(ips(proxy), (QStringList{"10.0.1.1", "10.0.1.3"}));
    proxy.set_search("odd");
    EXPECT_EQ(ips(proxy), QStringList{"10.0.1.2"});
}

TEST(StatusCounts, Tallies) {
    EXPECT_EQ(status_counts({}), (StatusCounts{0, 0, 0, 0}));
    const std::vector<DeviceRef> rows = {
        dev("10.0.0.1", "A", "", "", std::nullopt, status::CONFLICT, "Cam"),
        dev("10.0.0.1", "B", "", "", std::nullopt, status::CONFLICT),
        dev("10.0.0.2", "C", "", "", std::nullopt, status::CONFLICT),
        dev("10.0.0.3", "D", "", "", std::nullopt, "Conflict"),
        dev("10.0.0.4", "E", "", "", std::nullopt, status::WARNING, "x"),
        dev("10.0.0.5", "F", "", "", std::nullopt, "WARNING"),
    };
    EXPECT_EQ(status_counts(rows), (StatusCounts{6, 2, 1, 2}));
}

}  // namespace
}  // namespace kestrovan::ui

namespace kestrovan::ui {
namespace {

using namespace test_rules;

// What is wrong with the rows the proxy shows, by the rules for its search,
// switch, sort column and direction, read from the records as they are now;
// empty when nothing is. Rows with equal keys may come in any order.
std::string against_rules(const DeviceFilterProxy& p, const DeviceTableModel& model) {
    std::vector<int> shown, wanted;
    for (int r = 0; r < p.rowCount(); ++r) shown.push_back(p.mapToSource(p.index(r, 0)).row());
    for (int r = 0; r < model.rowCount(); ++r)
        if (rule_passes(*model.device_at(r), p.search_term(), p.conflicts_only())) wanted.push_back(r);
    std::vector<int> shown_set = shown;
    std::sort(shown_set.begin(), shown_set.end());
    if (shown_set != wanted)
        return "shows " + std::to_string(shown.size()) + " rows, the rules " + std::to_string(wanted.size());
    const int col = p.sortColumn();
    if (col < 0) return {};
    for (size_t i = 1; i < shown.size(); ++i)
        if (rule_before(rule_key(*model.device_at(shown[i]), col), rule_key(*model.device_at(shown[i - 1]), col), col,
                        p.sortOrder()))
            return "line " + std::to_string(i) + " (" + model.device_at(shown[i])->ip.toStdString() + ") belongs before " +
                   model.device_at(shown[i - 1])->ip.toStdString();
    return {};
}

// The key memo, the one-buffer search and the ranks answer by the records
// as they are, whatever happened to them: changed in place with or without
// a signal, replaced, or gone and reallocated after a reset.
TEST(DeviceFilterProxy, KeysFollowTheRecords) {
    DeviceTableModel model;
    for (int i = 0; i < 40; ++i)
        model.add_device(dev(QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 10, QChar('0')),
                             i % 3 ? "Crestron" : "Sonos",
                             // Host names that tie beyond eight code units, and absent latencies.
                             i % 2 ? QStringLiteral("host-%1").arg(40 - i) : QStringLiteral("controller-%1").arg(i % 5),
                             i % 5 ? std::optional(double(i % 7)) : std::nullopt, status::ONLINE, i % 4 ? "" : "Panel"));
    DeviceFilterProxy memo;
    memo.setSourceModel(&model);
    QAbstractItemModelTester tester(&memo, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto rows = [](const DeviceFilterProxy& p) {
        QStringList out;
        for (int r = 0; r < p.rowCount(); ++r)
            out << p.index(r, COL_IP).data().toString() + QLatin1Char('|') + p.index(r, COL_HOSTNAME).data().toString();
        return out;
    };
    const auto expect_same = [&](const char* step) {
        SCOPED_TRACE(step);
        for (int col : {COL_IP, COL_VENDOR, COL_HOSTNAME, COL_LABEL, COL_STATUS, COL_MAC, COL_LATENCY})
            for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                memo.sort(col, order);
                ASSERT_EQ(against_rules(memo, model), "") << "column " << col << " order " << order;
            }
        // Enough terms within one pass that the one-buffer search and the
        // ranks answer too; a U+0000 in a term must not match across rows.
        for (const QString& term : {QStringLiteral("crestron"), QStringLiteral("host-1"), QStringLiteral("panel"),
                                    QStringLiteral("zzz"), QStringLiteral("1"), QStringLiteral("1\u0000") + "10.0",
                                    QStringLiteral("sonos"), QString()}) {
            memo.set_search(term);
            ASSERT_EQ(against_rules(memo, model), "") << term.toStdString();
        }
        // Sorts of the rows a search leaves, then searches that bring the
        // others back within the same pass.
        for (const QString& term : {QStringLiteral("host"), QStringLiteral("crestron")}) {
            memo.set_search(term);
            for (int col : {COL_HOSTNAME, COL_LATENCY, COL_LABEL})
                for (auto order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                    memo.sort(col, order);
                    ASSERT_EQ(against_rules(memo, model), "") << term.toStdString() << " column " << col;
                }
        }
        for (const QString& term : {QStringLiteral("sonos"), QString()}) {
            memo.set_search(term);
            ASSERT_EQ(against_rules(memo, model), "") << term.toStdString();
        }
    };
    expect_same("fresh");
    memo.sort(COL_HOSTNAME);
    const QStringList before = rows(memo);

    // Changed in place with no signal, then re-sorted and searched.
    model.device_at(5)->hostname = QStringLiteral("aaa-first");
    model.device_at(6)->vendor = QStringLiteral("Lutron");
    model.device_at(7)->label = QStringLiteral("Keypad");
    model.mark_conflicts();
    expect_same("in place");
    memo.set_search(QStringLiteral("aaa"));
    EXPECT_EQ(memo.rowCount(), 1);
    memo.set_search({});

    // Replaced rows, then a reset and new records at recycled addresses.
    for (int r = 0; r < 10; ++r) {
        auto copy = std::make_shared<DeviceEntry>(*model.device_at(r));
        copy->hostname = QStringLiteral("zz-%1").arg(r);
        model.update_device(r, copy);
    }
    expect_same("replaced");
    model.clear();
    for (int i = 0; i < 40; ++i)
        model.add_device(dev(QStringLiteral("10.0.1.%1").arg(40 - i), std::nullopt, "Axis", QStringLiteral("cam-%1").arg(i),
                             std::nullopt, status::ONLINE, ""));
    expect_same("after reset");
    EXPECT_NE(rows(memo), before);
}

// Sorts between which a column's ranks are kept (other directions,
// searches, other columns) follow each record's field under that column once
// it is another: changed in place without a signal, or the record replaced.
TEST(DeviceFilterProxy, KeptRanksFollowTheirColumnsFields) {
    DeviceTableModel model;
    for (int i = 0; i < 30; ++i)
        model.add_device(dev(QStringLiteral("10.0.0.%1").arg(30 - i), QStringLiteral("02:00:00:00:00:%1").arg(i % 7, 2, 10, QChar('0')),
                             i % 3 ? "Crestron" : "", QStringLiteral("host-%1").arg(i % 11),
                             i % 4 ? std::optional(double(i % 5)) : std::nullopt, status::ONLINE, i % 2 ? "Panel" : ""));
    DeviceFilterProxy memo;
    memo.setSourceModel(&model);
    QAbstractItemModelTester tester(&memo, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto sorted_by_rules = [&](int col, Qt::SortOrder order) {
        memo.sort(col, order);
        const std::string fault = against_rules(memo, model);
        EXPECT_EQ(fault, "");
        return fault.empty();
    };
    // Two different values for each column's field.
    const struct {
        int col;
        void (*change)(DeviceEntry&, int);
    } cases[] = {
        {COL_IP, [](DeviceEntry& d, int v) { d.ip = QStringLiteral("10.0.0.%1").arg(90 + v); }},
        {COL_MAC, [](DeviceEntry& d, int v) { d.mac = v == 1 ? std::nullopt : std::optional(QStringLiteral("00:00")); }},
        {COL_VENDOR, [](DeviceEntry& d, int v) { d.vendor = QStringLiteral("Axis %1").arg(v); }},
        {COL_HOSTNAME, [](DeviceEntry& d, int v) { d.hostname = QStringLiteral("aaa-%1").arg(v); }},
        {COL_LABEL, [](DeviceEntry& d, int v) { d.label = v == 1 ? QStringLiteral("Keypad") : QString(); }},
        {COL_STATUS, [](DeviceEntry& d, int v) { d.status = v == 1 ? status::CONFLICT : status::WARNING; }},
        {COL_LATENCY, [](DeviceEntry& d, int v) { d.latency_ms = 900.0 * v; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.col);
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::AscendingOrder));
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::DescendingOrder));
        memo.set_search(QStringLiteral("host-1"));
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::AscendingOrder));
        memo.set_search({});
        ASSERT_TRUE(sorted_by_rules(COL_IP, Qt::DescendingOrder));
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::DescendingOrder));
        c.change(*model.device_at(7), 1);
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::AscendingOrder));
        auto copy = std::make_shared<DeviceEntry>(*model.device_at(7));
        c.change(*copy, 2);
        model.update_device(7, copy);
        ASSERT_TRUE(sorted_by_rules(c.col, Qt::DescendingOrder));
    }
}

// Rows streamed into a descending sort as a scan streams them (each host
// discovered, then its enriched record in its place), far past any capacity
// the proxy's stores of keys started with: every row lands where the sort
// puts it.
TEST(DeviceFilterProxy, RowsStreamedIntoADescendingSortLandInOrder) {
    const struct {
        int col;
        int hosts;
    } cases[] = {{COL_HOSTNAME, 4094}, {COL_VENDOR, 1500}, {COL_MAC, 1500},
                 {COL_LABEL, 1500},    {COL_STATUS, 1500}, {COL_LATENCY, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.col);
        DeviceTableModel model;
        DeviceFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.sort(c.col, Qt::DescendingOrder);
        const auto ip = [](int i) { return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1); };
        const auto mac = [](int i) { return QStringLiteral("02:00:00:00:%1:%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0')); };
        for (int i = 0; i < c.hosts; ++i) {
            // Every seventh host answers without a MAC and stays blank there.
            auto first = dev(ip(i), i % 7 ? std::optional(mac(i)) : std::nullopt, QStringLiteral("Vendor %1").arg(i * 7919 % 613));
            first->enriched = false;
            model.upsert_device(first);
        }
        for (int i = 0; i < c.hosts; ++i) {
            const int k = i * 104729 % 1009;
            auto full = dev(ip(i), i % 7 ? std::optional(mac(i)) : std::nullopt, QStringLiteral("Vendor %1").arg(k % 613),
                            k % 5 ? QStringLiteral("host-%1").arg(k) : QString(), k % 6 ? std::optional(k / 3.0) : std::nullopt,
                            k % 9 ? status::ONLINE : status::WARNING, k % 4 ? QStringLiteral("Label %1").arg(k % 37) : QString());
            model.update_device_if_present(full);
        }
        ASSERT_EQ(proxy.rowCount(), c.hosts);
        // Non-blank keys by decreasing value, then the blanks.
        const auto key = [&](int r) -> std::pair<bool, QString> {
            const DeviceEntry& d = *model.device_at(proxy.mapToSource(proxy.index(r, 0)).row());
            if (c.col == COL_LATENCY) return {!d.latency_ms, QStringLiteral("%1").arg(d.latency_ms.value_or(0), 12, 'f', 4, QChar('0'))};
            const QString text = DeviceFilterProxy::_text_key(c.col, d);
            return {text.isEmpty(), text};
        };
        int out_of_order = 0;
        for (int r = 1; r < c.hosts; ++r) {
            const auto [above_blank, above] = key(r - 1);
            const auto [blank, text] = key(r);
            out_of_order += above_blank ? !blank : !blank && above < text;
        }
        EXPECT_EQ(out_of_order, 0);
    }
}

}  // namespace
}  // namespace kestrovan::ui
