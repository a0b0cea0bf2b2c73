// The whole device table chain (model, filter and grouping proxies, the
// page's view) driven through seeded random runs of what a scan and a user
// do, checked after every step against a plain reference written from the
// table's rules: row keys, the search fields, the sort keys with blanks last
// in both directions, address order among ties, the groups and their headers,
// and "No matching devices".
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "kestrovan/ui/shared/widgets.h"
#include "scan_page_fixture.h"
#include "table_rules.h"

namespace kestrovan::ui {
namespace {

using namespace test_rules;

// ---------------------------------------------------------------- the reference

QString row_key(const DeviceEntry& d) { return d.mac && !d.mac->isEmpty() ? *d.mac : d.ip; }

// The model's rows as its rules make them.
struct RefRows {
    // Rows stay in the order they were added, and a position here is used as the model's row
    // number when a label is edited in place, so both sides must add and clear in the same order.
    std::vector<DeviceEntry> rows;
    // Maps a row key to a position in rows. When a key is appended twice, it points to the newer
    // row; the older one stays in rows but is no longer reached by key.
    std::map<QString, size_t> index;

    // Adds a row without looking for its key, so two rows may share one. Callers that want one row
    // per key go through upsert.
    void append(const DeviceEntry& d) {
        index[row_key(d)] = rows.size();
        rows.push_back(d);
    }
    void upsert(const DeviceEntry& d) {
        if (!update_if_present(d)) append(d);
    }
    bool update_if_present(const DeviceEntry& d) {
        const auto it = index.find(row_key(d));
        if (it == index.end()) return false;
        // Replaces the whole entry, address included: a device found again by its MAC under
        // another address keeps its row and takes the new address. The index stays right because
        // both entries have the same key.
        rows[it->second] = d;
        return true;
    }
    void clear() {
        rows.clear();
        index.clear();
    }
    void mark_conflicts() {
        std::map<QString, std::vector<QString>> macs;
        for (const auto& d : rows)
            if (d.mac && std::find(macs[d.ip].begin(), macs[d.ip].end(), *d.mac) == macs[d.ip].end()) macs[d.ip].push_back(*d.mac);
        for (auto& d : rows)
            if (d.mac && macs[d.ip].size() > 1) d.status = status::CONFLICT;
    }
};

// Gives the group's place in the shown order, 0 to 3. The verdict itself comes from
// scan::classify_group, so the reference tests where the groups stand and what they hold, not the
// classification. A name outside the list gives -1, and ref_lines would then leave that row out
// when grouped.
int ref_group(const DeviceEntry& d) {
    static const QStringList order{"infra", "cams", "auto", "other"};
    return int(order.indexOf(scan::classify_group(d.ports, d.vendor, d.label, d.hostname)));
}

// Indexed by the result of ref_group, so the names must keep the order of its list.
const char* const REFERENCE_GROUP_NAMES[] = {"Infrastructure", "Cameras", "Automation", "Other"};

// One shown line: a group header (name, count) or a device row.
struct Line {
    bool header = false;
    QString name;
    int count = 0;
    DeviceEntry device;
};

// Builds the expected lines in three steps: filter, sort, then split into groups. The sort runs
// once over all rows, and each group picks its rows from that order, so the column's order holds
// within each group.
std::vector<Line> ref_lines(const RefRows& ref, const QString& typed, bool conflicts_only, int col, Qt::SortOrder order,
                            bool grouped) {
    const QString term = typed.trimmed().toLower();
    std::vector<const DeviceEntry*> shown;
    for (const auto& d : ref.rows)
        if (rule_passes(d, term, conflicts_only)) shown.push_back(&d);
    // Address order among ties.
    std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return rule_ip_key(a->ip) < rule_ip_key(b->ip); });
    // The address sort has to come first: this second sort is stable and leaves rows with equal
    // column keys in the order they already had. Swapped, the address would decide the whole
    // order.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](auto* a, auto* b) { return rule_before(rule_key(*a, col), rule_key(*b, col), col, order); });
    std::vector<Line> out;
    // Ungrouped, a single pass takes every row and adds no header. Grouped, four passes each take
    // one group, and a group with no shown row gets no header either.
    for (int g = 0; g < (grouped ? 4 : 1); ++g) {
        std::vector<Line> group;
        for (auto* d : shown)
            if (!grouped || ref_group(*d) == g) group.push_back(Line{false, {}, 0, *d});
        if (grouped && !group.empty()) out.push_back(Line{true, REFERENCE_GROUP_NAMES[g], int(group.size()), {}});
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// ---------------------------------------------------------------- comparing

QString describe(const DeviceEntry& d) {
    // Rows are compared by this text alone, so a field left out here is a field the test doesn't
    // check. A missing latency reads "-" and a latency of zero "0", which keeps the two apart.
    QStringList ports;
    for (int p : d.ports) ports << QString::number(p);
    return QStringList{d.status, d.ip, d.mac.value_or("-"), d.vendor, d.hostname,
                       d.latency_ms ? QString::number(*d.latency_ms) : "-", d.label, ports.join(','),
                       d.enriched ? "e" : "p"}
        .join('|');
}

QString describe(const Line& l) { return l.header ? QStringLiteral("# %1 %2").arg(l.name).arg(l.count) : describe(l.device); }

// The lines agree where their headers and sort keys agree, the rows within
// each run of equal keys being the same ones: the proxy's sort keeps no
// order among equal keys that the rules would name.
std::string disagreement(const std::vector<Line>& want, const std::vector<Line>& got, int col) {
    const auto dump = [&] {
        std::string s = "\n expected:";
        for (const auto& l : want) s += "\n  " + describe(l).toStdString();
        s += "\n shown:";
        for (const auto& l : got) s += "\n  " + describe(l).toStdString();
        return s;
    };
    // Must come first: the loop below indexes both lists with the same positions.
    if (want.size() != got.size()) return "row count" + dump();
    const auto same_key = [&](const Line& a, const Line& b) {
        const RuleKey x = rule_key(a.device, col), y = rule_key(b.device, col);
        // Two keys are equal when neither sorts before the other.
        return !rule_before(x, y, col, Qt::AscendingOrder) && !rule_before(y, x, col, Qt::AscendingOrder);
    };
    for (size_t i = 0; i < want.size();) {
        if (want[i].header || got[i].header) {
            if (describe(want[i]) != describe(got[i])) return "line " + std::to_string(i) + dump();
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < want.size() && !want[end].header && same_key(want[i], want[end])) ++end;
        QStringList a, b;
        for (size_t j = i; j < end; ++j) {
            if (got[j].header || !same_key(want[i], got[j])) return "key at line " + std::to_string(j) + dump();
            a << describe(want[j]);
            b << describe(got[j]);
        }
        // Sorting both sides makes the comparison ignore order within the run, yet still count
        // duplicates: a row shown twice in place of another is a fault.
        a.sort();
        b.sort();
        if (a != b) return "rows at lines " + std::to_string(i) + ".." + std::to_string(end - 1) + dump();
        i = end;
    }
    return {};
}

// What the page's view shows, read through the view's model.
std::vector<Line> shown_lines(ScanPage& page, std::string& span_fault) {
    std::vector<Line> out;
    QAbstractItemModel* m = page._table->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex index = m->index(r, 0);
        const QVariant header = index.data(ROLE_GROUP_HEADER);
        if (header.isValid()) {
            const auto h = header.value<GroupHeader>();
            out.push_back(Line{true, h.name, h.count, {}});
            if (page._table->columnSpan(r, 0) != COLUMN_COUNT) span_fault = "header row " + std::to_string(r) + " not spanned";
            continue;
        }
        const std::optional<int> base = page._map_to_base_row(index);
        if (!base) {
            span_fault = "row " + std::to_string(r) + " maps to no model row";
            continue;
        }
        out.push_back(Line{false, {}, 0, *page._model->device_at(*base)});
    }
    return out;
}

// ---------------------------------------------------------------- the runs

const char* const VENDORS[] = {"", "Sonos, Inc.", "SONOS, INC.", "Crestron Electronics", "Cisco Systems, Inc",
                               "Hikvision Digital Technology", "Lutron Electronics Co., Inc.", "Axis Communications AB",
                               "Ubiquiti Inc", "Ärzte Geräte GmbH", "espressif inc."};
const char* const HOSTS[] = {"", "", "kitchen", "Kitchen", "core-sw1", "cam-01", "cam-1", "nvr.local", "Büro-PC",
                             "alpha", "zeta", "192.168.1.5"};
const char* const LABELS[] = {"", "", "", "IP Camera", "ip camera", "Panel", "Ärger", "Network Switch", "Speaker"};
// Repeated blanks in these pools make empty fields more frequent, such as three labels in nine.
// The calls in Dice::host and the label step give the pool sizes as plain numbers, which must
// change along with the lists.
const std::vector<int> PORTS[] = {{}, {}, {80}, {554}, {80, 443}, {22}, {502}, {1883}};
// Holds spaces and capitals so that the trimming and lowercasing of the search term get exercised.
const QString TYPED = QStringLiteral("1.2 0:camsonitkrlhsw-AEÄü .");

// All random choices of a run draw from this one generator, so an added or removed draw changes
// everything that follows it under the same seed.
struct Dice {
    explicit Dice(unsigned seed) : rng(seed) {}

    // Returns 0 to n - 1; n must be at least 1, which is why callers check for empty rows first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    // A host of a small pool, so that keys, addresses and fields repeat.
    DeviceEntry host(bool enriched) {
        const int h = pick(36);
        const QString ip = h == 35 ? QStringLiteral("bogus") : QStringLiteral("192.168.1.%1").arg(h % 30 + 1);
        std::optional<QString> mac;
        // Hosts 0, 9, 18 and 27 have no MAC and are keyed by address. In 8 of 100 draws the MAC
        // ends in 90, 91 or 92 instead, so one MAC turns up under several addresses.
        if (h % 9 != 0) mac = QStringLiteral("AA:BB:CC:00:00:%1").arg(chance(8) ? 90 + pick(3) : h, 2, 10, QChar('0'));
        DeviceEntry d(status::ONLINE, ip, mac, QString::fromUtf8(VENDORS[pick(11)]), {}, std::nullopt);
        d.enriched = enriched;
        if (enriched) {
            d.hostname = QString::fromUtf8(HOSTS[pick(12)]);
            // Few distinct values, so that ties are common, and zero is among them beside the
            // missing latency.
            if (!chance(20)) d.latency_ms = double(pick(5)) * (chance(50) ? 1.0 : 0.5);
            d.label = QString::fromUtf8(LABELS[pick(9)]);
            d.ports = PORTS[pick(8)];
            if (chance(10)) d.status = status::WARNING;
        }
        return d;
    }

    std::mt19937 rng;
};

class DeviceTableReference : public ScanPageFixture, public ::testing::WithParamInterface<unsigned> {};

TEST_P(DeviceTableReference, ShownRowsFollowTheRules) {
    constexpr int RUNS = 40, STEPS = 1000;
    for (int run_no = 0; run_no < RUNS; ++run_no) {
        // Shard 3, run 7 gives seed 3007. Seeds stay distinct across shards as long as RUNS is at
        // most 1000.
        const unsigned seed = GetParam() * 1000 + unsigned(run_no);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Dice run(seed);
        ScanPage page;
        page.set_state(STATE_TABLE);
        RefRows ref;
        QString typed;
        bool conflicts_only = false, grouped = false, no_match = false;
        std::optional<int> sort_col;  // the page's three-state sort
        Qt::SortOrder sort_order = Qt::AscendingOrder;
        // Kept apart from sort_col because the two differ: with no column chosen the proxy is
        // still sorted by address, and while grouped it keeps the sort it had before.
        int proxy_col = COL_IP;  // what the filter proxy is sorted by
        Qt::SortOrder proxy_order = Qt::AscendingOrder;
        // Empty until the first "settled" step, so a restore before that only clears the table.
        std::vector<DeviceEntry> previous;  // a snapshot to restore
        for (int step = 0; step < STEPS; ++step) {
            std::string what;
            const QString typed_before = typed;
            // One draw out of 100 picks the action, and the bounds below are running totals:
            // "discovered" gets 22 in 100, "enriched" the next 18, and so on.
            const int action = run.pick(100);
            // Hands the model its own copy, so that nothing it changes in an entry reaches the
            // reference.
            const auto shared = [](const DeviceEntry& d) { return std::make_shared<DeviceEntry>(d); };
            if (action < 22) {
                what = "discovered";
                const DeviceEntry d = run.host(false);
                ref.upsert(d);
                page._model->upsert_device(shared(d));
            } else if (action < 40) {
                what = "enriched";
                DeviceEntry d = run.host(true);
                // Mostly aims at a row that exists; the rest may name an unknown key, which both
                // sides must ignore rather than add.
                if (!ref.rows.empty() && run.chance(80)) {
                    const DeviceEntry& known = ref.rows[size_t(run.pick(int(ref.rows.size())))];
                    d.ip = known.ip;
                    d.mac = known.mac;
                }
                ref.update_if_present(d);
                page._model->update_device_if_present(shared(d));
            } else if (action < 43) {
                what = "settled";
                page._model->mark_conflicts();
                ref.mark_conflicts();
                // Offline rows come after the marking, so they keep their status, and are appended
                // without a key check, so they may repeat a key already in the table.
                for (int k = run.pick(3); k > 0; --k) {
                    DeviceEntry d = run.host(true);
                    d.status = status::OFFLINE;
                    ref.append(d);
                    page._model->add_device(shared(d));
                }
                page._model->refresh_all();
                // After refresh_all every row is expected to be enriched; describe prints the
                // flag, so a row that was missed shows up as a difference.
                for (auto& d : ref.rows) d.enriched = true;
                page._update_no_match();
                previous = ref.rows;
            } else if (action < 45) {
                what = "label edited in place";
                if (!ref.rows.empty()) {
                    const int row = run.pick(int(ref.rows.size()));
                    const QString label = QString::fromUtf8(LABELS[run.pick(9)]);
                    ref.rows[size_t(row)].label = label;
                    page._model->device_at(row)->label = label;
                    // The write through the pointer bypasses the model's methods, so update_device
                    // has to follow for the proxies to learn of the change.
                    page._model->update_device(row, page._model->device_at(row));
                }
            } else if (action < 46) {
                what = "snapshot restored";
                page._model->clear();
                ref.clear();
                for (const auto& d : previous) {
                    ref.append(d);
                    page._model->add_device(shared(d));
                }
                page._model->refresh_all();
                for (auto& d : ref.rows) d.enriched = true;
                page._update_no_match();
            } else if (action < 47) {
                what = "cleared";
                page._model->clear();
                ref.clear();
            } else if (action < 68) {
                what = "typed";
                // At six characters the text stays as it is, and so does an empty one in the
                // "deleted" step; the overlay is then not expected to be updated.
                if (typed.size() < 6) typed += TYPED[run.pick(int(TYPED.size()))];
                page._search_input->setText(typed);
            } else if (action < 83) {
                what = "deleted";
                typed.chop(run.chance(10) ? typed.size() : 1);
                page._search_input->setText(typed);
            } else if (action < 94) {
                const int col = run.pick(COLUMN_COUNT);
                what = "header " + std::to_string(col);
                page._on_header_sort_clicked(col);
                // While grouped, a header click must change nothing. Otherwise three clicks on one
                // column give ascending, descending, then back to address order, and a click on
                // another column starts at ascending.
                if (!grouped) {
                    if (sort_col != col) {
                        sort_col = col;
                        sort_order = Qt::AscendingOrder;
                    } else if (sort_order == Qt::AscendingOrder) {
                        sort_order = Qt::DescendingOrder;
                    } else {
                        sort_col.reset();
                    }
                    proxy_col = sort_col.value_or(COL_IP);
                    proxy_order = sort_col ? sort_order : Qt::AscendingOrder;
                }
            } else if (action < 97) {
                what = "group";
                page._group_toggle->click();
                grouped = !grouped;
                sort_col.reset();
                // Turning grouping on leaves the proxy's sort alone: vendor descending stays so
                // within the groups. Turning it off goes back to ascending addresses.
                if (!grouped) {
                    proxy_col = COL_IP;
                    proxy_order = Qt::AscendingOrder;
                }
            } else {
                what = "conflicts only";
                conflicts_only = !conflicts_only;
                page._proxy->set_conflicts_only(conflicts_only);
                page._update_no_match();
            }
            // The page asks for the overlay on these steps only.
            if (what == "settled" || what == "snapshot restored" || what == "conflicts only" || typed != typed_before) {
                const QString term = typed.trimmed().toLower();
                // An empty table is not "no match". On other steps no_match keeps its last value
                // even if the rows have changed since.
                no_match = !ref.rows.empty() && std::none_of(ref.rows.begin(), ref.rows.end(), [&](const DeviceEntry& d) {
                    return rule_passes(d, term, conflicts_only);
                });
            }
            std::string fault;
            const std::vector<Line> got = shown_lines(page, fault);
            if (fault.empty())
                fault = disagreement(ref_lines(ref, typed, conflicts_only, proxy_col, proxy_order, grouped), got, proxy_col);
            // isHidden tells whether the label itself was hidden, whether or not the page is on
            // screen. It has to be the opposite of no_match, so equal values are the fault.
            if (fault.empty() && page._scan_table_card->no_match_label()->isHidden() == no_match)
                fault = std::string("\"No matching devices\" ") + (no_match ? "hidden" : "shown");
            // Ends the shard at the first fault, since after one difference the later steps would
            // mostly report its consequences.
            ASSERT_TRUE(fault.empty()) << "seed " << seed << ", step " << step << " (" << what << "), search \""
                                       << typed.toStdString() << "\", sorted by " << proxy_col
                                       << (proxy_order == Qt::AscendingOrder ? " up" : " down")
                                       << (grouped ? ", grouped" : "") << (conflicts_only ? ", conflicts only" : "")
                                       << ": " << fault;
        }
    }
}

// Eight shards of 40 runs of 1000 steps: 320 000 steps.
INSTANTIATE_TEST_SUITE_P(Seeds, DeviceTableReference, ::testing::Range(1u, 9u));

}  // namespace
}  // namespace kestrovan::ui
