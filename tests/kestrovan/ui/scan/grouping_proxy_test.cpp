// The grouping proxy over the filter proxy: row map, headers, mapping,
// idleness while off and one reset per watched source change.
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// Vendors (and a host name) that the shipped taxonomy puts in each group.
DeviceRef in_group(const char* group, const QString& ip, const QString& mac = {}) {
    const std::optional<QString> m = mac.isEmpty() ? std::nullopt : std::optional<QString>(mac);
    const QString g = QString::fromLatin1(group);
    if (g == "cams") return dev(ip, m, "2N TELEKOMUNIKACE a.s.");
    if (g == "infra") return dev(ip, m, "Cisco Systems, Inc", "core-sw1");
    if (g == "auto") return dev(ip, m, "Lutron Electronics Co., Inc.");
    return dev(ip, m, "", "");
}

struct Chain {
    Chain() {
        filter.setSourceModel(&model);
        filter.sort(COL_IP);
        grouping.setSourceModel(&filter);
    }
    DeviceTableModel model;
    DeviceFilterProxy filter;
    GroupingProxy grouping;
};

struct Header {
    QString name;
    int count;
};

std::vector<QString> describe(const GroupingProxy& g) {
    std::vector<QString> out;
    for (int r = 0; r < g.rowCount(); ++r) {
        const QVariant h = g.index(r, 0).data(ROLE_GROUP_HEADER);
        out.push_back(h.isValid() ? "# " + h.value<GroupHeader>().name + " " + QString::number(h.value<GroupHeader>().count)
                                  : g.index(r, COL_IP).data().toString());
    }
    return out;
}

// The chain's groups as the rules make them from the records as they are
// now: the filter's rows, in its order, under the taxonomy's group of each.
std::vector<QString> describe_by_rules(const Chain& c) {
    const struct {
        const char* key;
        const char* name;
    } groups[] = {{"infra", "Infrastructure"}, {"cams", "Cameras"}, {"auto", "Automation"}, {"other", "Other"}};
    std::vector<QString> out;
    for (const auto& g : groups) {
        std::vector<QString> rows;
        for (int r = 0; r < c.filter.rowCount(); ++r) {
            const DeviceEntry& d = *c.model.device_at(c.filter.mapToSource(c.filter.index(r, 0)).row());
            if (scan::classify_group(d.ports, d.vendor, d.label, d.hostname) == QString::fromLatin1(g.key))
                rows.push_back(d.ip);
        }
        if (rows.empty()) continue;
        out.push_back("# " + QString::fromLatin1(g.name) + " " + QString::number(rows.size()));
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

TEST(GroupingProxy, FixturesClassifyAsIntended) {
    for (const char* g : {"infra", "cams", "auto", "other"}) {
        const auto d = in_group(g, "10.0.0.1");
        EXPECT_EQ(scan::classify_group(d->ports, d->vendor, d->label, d->hostname), QString::fromLatin1(g));
    }
}

TEST(GroupingProxy, WorkedExample) {
    Chain c;
    const char* groups[] = {"cams", "infra", "other", "infra", "cams"};
    for (int i = 0; i < 5; ++i) c.model.add_device(in_group(groups[i], "10.0.0." + QString::number(i + 1)));
    QAbstractItemModelTester tester(&c.grouping, QAbstractItemModelTester::FailureReportingMode::Fatal);
    c.grouping.set_active(true);

    EXPECT_EQ(describe(c.grouping), (std::vector<QString>{"# Infrastructure 2", "10.0.0.2", "10.0.0.4", "# Cameras 2",
                                                          "10.0.0.1", "10.0.0.5", "# Other 1", "10.0.0.3"}));
    EXPECT_EQ(c.grouping.header_rows(), (QList<int>{0, 3, 6}));
    const int to_proxy[5] = {4, 1, 7, 2, 5};
    for (int r = 0; r < 5; ++r) {
        const QModelIndex p = c.grouping.mapFromSource(c.filter.index(r, 2));
        EXPECT_EQ(p.row(), to_proxy[r]);
        EXPECT_EQ(p.column(), 2);
        EXPECT_EQ(c.grouping.mapToSource(p), c.filter.index(r, 2));
        EXPECT_EQ(c.grouping.flags(p), c.filter.flags(c.filter.index(r, 2)));
    }
    // Header rows: the pair in column 0 only, no display text, no flags, no source.
    const QModelIndex h0 = c.grouping.index(0, 0), h1 = c.grouping.index(0, 1);
    EXPECT_EQ(h0.data(ROLE_GROUP_HEADER).value<GroupHeader>(), (GroupHeader{"Infrastructure", 2}));
    EXPECT_FALSE(h1.data(ROLE_GROUP_HEADER).isValid());
    EXPECT_FALSE(h0.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(c.grouping.flags(h0), Qt::NoItemFlags);
    EXPECT_FALSE(c.grouping.mapToSource(h0).isValid());
    EXPECT_FALSE(c.grouping.hasChildren(h0));
    EXPECT_FALSE(c.grouping.hasChildren(c.grouping.index(1, 0)));
    EXPECT_EQ(c.grouping.rowCount(h0), 0);
    EXPECT_FALSE(c.grouping.index(8, 0).isValid());
    EXPECT_EQ(c.grouping.sibling(3, 4, h0), c.grouping.index(3, 4));
    EXPECT_EQ(c.grouping.columnCount(), COLUMN_COUNT);
    EXPECT_EQ(c.grouping.headerData(COL_IP, Qt::Horizontal), c.model.headerData(COL_IP, Qt::Horizontal));

    // Re-sorting through the proxy reorders inside groups only.
    c.grouping.sort(COL_IP, Qt::DescendingOrder);
    EXPECT_EQ(describe(c.grouping), (std::vector<QString>{"# Infrastructure 2", "10.0.0.4", "10.0.0.2", "# Cameras 2",
                                                          "10.0.0.5", "10.0.0.1", "# Other 1", "10.0.0.3"}));
    // A group emptied by the search loses its header.
    c.filter.set_search("2N TELE");
    EXPECT_EQ(describe(c.grouping), (std::vector<QString>{"# Cameras 2", "10.0.0.5", "10.0.0.1"}));
    c.filter.set_search("nothing matches");
    EXPECT_EQ(c.grouping.rowCount(), 0);
    EXPECT_TRUE(c.grouping.header_rows().isEmpty());
}

TEST(GroupingProxy, IdleWhileInactiveAndOneResetPerChange) {
    Chain c;
    QSignalSpy resets(&c.grouping, &QAbstractItemModel::modelReset);
    c.model.add_device(in_group("cams", "10.0.0.1", "AA:00:00:00:00:01"));
    c.model.add_device(in_group("other", "10.0.0.2", "AA:00:00:00:00:02"));
    c.filter.set_search("10.");
    c.model.update_device(0, in_group("infra", "10.0.0.1", "AA:00:00:00:00:01"));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(c.grouping.rowCount(), 0);

    c.grouping.set_active(true);
    c.grouping.set_active(true);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(describe(c.grouping), (std::vector<QString>{"# Infrastructure 1", "10.0.0.1", "# Other 1", "10.0.0.2"}));

    // One source dataChanged, one reset.
    resets.clear();
    c.model.update_device(1, in_group("auto", "10.0.0.2", "AA:00:00:00:00:02"));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(describe(c.grouping),
              (std::vector<QString>{"# Infrastructure 1", "10.0.0.1", "# Automation 1", "10.0.0.2"}));

    // Off: the map stays as built and nothing is signalled, whatever the source does.
    resets.clear();
    c.grouping.set_active(false);
    c.model.upsert_device(in_group("cams", "10.0.0.3", "AA:00:00:00:00:03"));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(c.grouping.rowCount(), 4);
    EXPECT_FALSE(c.grouping.mapFromSource(c.filter.index(2, 0)).isValid());
    c.grouping.set_active(true);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(c.grouping.rowCount(), 6);
}

// Forty records, ten of each group, grouped; the groups follow the records
// through searches, fields changed in place and a replaced record.
TEST(GroupingProxy, GroupsFollowTheRecords) {
    Chain c;
    const char* groups[] = {"auto", "cams", "other", "infra"};
    for (int i = 0; i < 40; ++i)
        c.model.add_device(in_group(groups[i % 4], "10.0.1." + QString::number(i), QString("AA:00:00:00:01:%1").arg(i, 2, 10, QChar('0'))));
    c.grouping.set_active(true);
    QAbstractItemModelTester tester(&c.grouping, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(describe(c.grouping).size(), 44u);
    for (const char* term : {"10.0.1.1", "", "cisco", ""}) {
        c.filter.set_search(term);
        EXPECT_EQ(describe(c.grouping), describe_by_rules(c)) << term;
    }
    // A record whose inputs change in place moves to its new group.
    c.model.device_at(0)->vendor = "Cisco Systems, Inc";
    c.model.device_at(0)->hostname = "core-sw1";
    c.model.refresh_all();
    EXPECT_EQ(describe(c.grouping), describe_by_rules(c));
    EXPECT_EQ(describe(c.grouping).front(), "# Infrastructure 11");
    // A new record for the same row, and a clear.
    c.model.update_device(1, in_group("auto", "10.0.1.1", "AA:00:00:00:01:01"));
    EXPECT_EQ(describe(c.grouping), describe_by_rules(c));
    c.model.clear();
    EXPECT_EQ(c.grouping.rowCount(), 0);
}

// A record whose grouped fields change in place, with no signal, moves to
// its new group at the next rebuild, whatever starts it: here a re-sort alone.
TEST(GroupingProxy, AFieldChangedInPlaceRegroupsAtARebuildThatASortStarts) {
    Chain c;
    c.model.add_device(in_group("cams", "10.0.0.1", "AA:00:00:00:00:01"));
    c.model.add_device(in_group("cams", "10.0.0.2", "AA:00:00:00:00:02"));
    c.grouping.set_active(true);
    ASSERT_EQ(describe(c.grouping), (std::vector<QString>{"# Cameras 2", "10.0.0.1", "10.0.0.2"}));
    c.model.device_at(1)->vendor = QStringLiteral("Cisco Systems, Inc");
    c.model.device_at(1)->hostname = QStringLiteral("core-sw1");
    c.filter.sort(COL_IP, Qt::DescendingOrder);
    EXPECT_EQ(describe(c.grouping), (std::vector<QString>{"# Infrastructure 1", "10.0.0.2", "# Cameras 1", "10.0.0.1"}));
    // And back, its ports changed in place too.
    c.model.device_at(1)->vendor = QStringLiteral("2N TELEKOMUNIKACE a.s.");
    c.model.device_at(1)->hostname.clear();
    c.model.device_at(0)->ports = {80};
    c.filter.sort(COL_IP, Qt::AscendingOrder);
    EXPECT_EQ(describe(c.grouping), describe_by_rules(c));
}

TEST(GroupingProxy, SourcesAndNoSource) {
    GroupingProxy g;
    QStandardItemModel other;
    EXPECT_THROW(g.setSourceModel(&other), std::invalid_argument);
    DeviceFilterProxy unattached;
    EXPECT_THROW(g.setSourceModel(&unattached), std::invalid_argument);
    QSignalSpy resets(&g, &QAbstractItemModel::modelReset);
    g.set_active(true);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(g.rowCount(), 0);
    EXPECT_EQ(g.columnCount(), 0);
    EXPECT_FALSE(g.headerData(0, Qt::Horizontal).isValid());
    g.sort(1);
    EXPECT_FALSE(g.mapToSource(g.index(0, 0)).isValid());
}

// Both proxies under the model tester while a scan streams, settles, and the
// user sorts, searches, filters and groups.
TEST(DeviceTableChain, ModelTesterThroughAScan) {
    Chain c;
    QAbstractItemModelTester t1(&c.filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&c.grouping, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const char* groups[] = {"cams", "infra", "auto", "other", "cams", "other"};
    for (bool grouped : {true, false}) {
        SCOPED_TRACE(grouped);
        c.grouping.set_active(grouped);
        for (int i = 0; i < 30; ++i) {
            const QString ip = "192.168.7." + QString::number(200 - i * 5);
            const QString mac = QString("AA:00:00:00:07:%1").arg(i, 2, 10, QChar('0'));
            auto first = dev(ip, mac, "", "", std::nullopt);
            first->enriched = false;
            c.model.upsert_device(first);
            c.model.upsert_device(in_group(groups[i % 6], ip, mac));  // in place
        }
        // A second MAC on one address, then settle.
        c.model.upsert_device(dev("192.168.7.200", "AA:00:00:00:07:99", "x"));
        auto late = in_group("auto", "192.168.7.195", "AA:00:00:00:07:01");
        late->latency_ms = 4.0;
        EXPECT_TRUE(c.model.update_device_if_present(late));
        EXPECT_EQ(c.model.mark_conflicts(), 1);
        c.model.refresh_all();
        for (int col = 0; col < COLUMN_COUNT; ++col)
            for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) c.grouping.sort(col, order);
        c.filter.sort(COL_IP);
        for (const char* term : {"192.168.7.1", "2n", "zzz", ""}) c.filter.set_search(term);
        c.filter.set_conflicts_only(true);
        EXPECT_EQ(c.filter.rowCount(), 2);
        c.grouping.set_active(!grouped);
        c.filter.set_conflicts_only(false);
        c.grouping.set_active(grouped);
        EXPECT_EQ(c.filter.rowCount(), 31);
        const int built = c.grouping.rowCount();  // as last built, while it was on
        EXPECT_EQ(built, 31 + 4);                 // the rows under their four group bands
        c.model.clear();
        EXPECT_EQ(c.filter.rowCount(), 0);
        // Grouped, no band is left; off, the map stays as built until grouping is on again.
        EXPECT_EQ(c.grouping.rowCount(), grouped ? 0 : built);
    }
}

}  // namespace
}  // namespace kestrovan::ui
