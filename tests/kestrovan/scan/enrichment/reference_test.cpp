/*
 * Checks the reference data from two sides: fixture folders pin the fallbacks and warnings for
 * absent files, and the build's data folder is checked for inner consistency and for the answers
 * the classifiers give with it. The shipped-data tests share one const copy through shipped(),
 * except the one that watches the log, which loads its own. Cases come from inline tables or from
 * JSON fixtures, and the rule cases name label rules by index. Moving a rule in the data therefore
 * means renumbering its cases.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <thread>

#include "kestrovan/scan/enrichment/classify.h"
#include "support/log_capture.h"
#include "reference_support.h"

using namespace kestrovan::scan;
using kestrovan::log::Level;

namespace {

TEST(ReferenceData, MissingFolderGivesTheFallbacksAndWarnings) {
    // The capture has to exist before the load, because the warnings asserted below are logged
    // while loading.
    kestrovan::test::LogCapture logs;
    const auto data = kestrovan::test::load_fixture(kestrovan::test::enrichment_fixture("no-such-folder"));
    // Vector equality also compares order, so reordering the fallback ports fails here as much as
    // changing one does.
    EXPECT_EQ(data->ports.quick_tcp_ports, (std::vector<int>{80, 443, 22, 23, 554, 3671, 502, 8000, 37777}));
    EXPECT_TRUE(data->ports.distinctive.empty());
    EXPECT_TRUE(data->ports.port_names.empty());
    EXPECT_EQ(data->ports.protocol_name(80), QStringLiteral("Open port"));
    EXPECT_TRUE(data->fingerprints.categories.empty());
    EXPECT_TRUE(data->fingerprints.label_rules.empty());
    EXPECT_TRUE(data->fingerprints.category_by_id.isEmpty());
    EXPECT_TRUE(data->fingerprints.brand_groups.empty() && data->fingerprints.brand_categories.empty());
    EXPECT_FALSE(data->vendors.enabled());  // neither manuf nor a default file

    // Three absent files give four warnings, since device_fingerprints.json is reported once for
    // its own load and once more for label_rules. The size is asserted, not just expected, because
    // the loop below indexes w[0] to w[3].
    const auto w = logs.messages(Level::Warning, "kestrovan.scan.enrichment");
    ASSERT_EQ(w.size(), 4u);
    const char* starts[] = {"Could not load protocol_ports.yaml (", "Could not load device_fingerprints.json (",
                            "Could not load label_rules from device_fingerprints.json (",
                            "manuf parser failed to load ("};
    // Only the text up to the opening bracket is compared, and the order of the warnings is part
    // of the check.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(w[i].starts_with(starts[i])) << w[i];
    // The first octet, 02, has the locally administered bit set. That can be told from the address
    // alone, so the answer holds even with no vendor table loaded.
    EXPECT_EQ(vendor_for_mac(data->vendors, QStringLiteral("02:00:00:00:00:01")), RANDOMIZED_MAC_VENDOR);
}

TEST(ReferenceData, MissingFolderWithTheReadersDefaultFile) {
    kestrovan::test::LogCapture logs;
    ReferencePaths paths;
    paths.data_dir = kestrovan::test::enrichment_fixture("no-such-folder");
    // The data folder is still absent, so the vendor answer below can only come from this default
    // file.
    paths.default_manuf = kestrovan::test::enrichment_fixture("basic/manuf");
    const auto data = ReferenceData::load(paths);
    // One warning fewer than without a default file: the manuf one is gone, while the ports file
    // still gives one and the fingerprints file two.
    EXPECT_EQ(logs.messages(Level::Warning).size(), 3u);  // the two files only
    EXPECT_EQ(vendor_for_mac(data->vendors, QStringLiteral("00:00:0C:11:22:33")), QStringLiteral("Cisco Systems, Inc"));
}

// ---- The shipped data folder (<build>/data) ----------------------------------

const ReferenceData& shipped() {
    // A function-local static is loaded on the first call and then lives until the process ends.
    // Each caller gets the same object, so references and Category pointers taken from it stay
    // valid and can be compared by address.
    static const auto data = ReferenceData::load(QStringLiteral(KESTROVAN_BUILD_DATA_DIR));
    return *data;
}

TEST(ShippedData, LoadsWithoutWarnings) {
    kestrovan::test::LogCapture logs;
    // This loads afresh because shipped() may have been filled by an earlier test, whose warnings
    // this capture would not have seen.
    const auto data = ReferenceData::load(QStringLiteral(KESTROVAN_BUILD_DATA_DIR));
    EXPECT_TRUE(logs.messages(Level::Warning).empty());
    EXPECT_GE(data->fingerprints.categories.size(), 40u);
    EXPECT_EQ(vendor_for_mac(data->vendors, QStringLiteral("00:00:0C:11:22:33")).isEmpty(), false);
    // A lower bound leaves room for the file to change, but still catches a load that stops early
    // or reads only a small extract.
    EXPECT_GT(data->vendors.database()->size(), 10000u);
}

TEST(ShippedData, CataloguesAgree) {
    const auto& fp = shipped().fingerprints;
    QSet<QString> ids;
    for (const Category& c : fp.categories) {
        // Asserted because the next lines dereference the id.
        ASSERT_TRUE(c.id.has_value());
        SCOPED_TRACE(c.id->toStdString());
        // The check comes before the insert, so an id used by two categories fails at its second
        // appearance.
        EXPECT_FALSE(ids.contains(*c.id));
        ids.insert(*c.id);
        EXPECT_TRUE(is_group(c.group));
        EXPECT_TRUE(c.short_label && !c.short_label->isEmpty());
        // There is one parsed head for each representative brand, so a brand that yields no head
        // shows up as a difference in size.
        EXPECT_EQ(c.brand_heads.size(), static_cast<std::size_t>(c.representative_brands.size()));
        for (int p : c.key_ports) EXPECT_TRUE(shipped().ports.port_names.count(p)) << "port " << p << " has no name";
    }
    for (const LabelRule& r : fp.label_rules) {
        SCOPED_TRACE(r.pattern.toStdString());
        EXPECT_TRUE(r.pattern_re.isValid());
        // A rule without a vendor condition needs no valid require_re; one with a condition does.
        EXPECT_TRUE(r.require_vendor.isEmpty() || r.require_re.isValid());
        // The ids were collected by the loop above, so the categories have to be walked before the
        // rules.
        EXPECT_TRUE(ids.contains(r.category));
    }
    // Every quick-check port has a name; the list is short enough to probe 20 hosts at once.
    for (int p : shipped().ports.quick_tcp_ports) EXPECT_TRUE(shipped().ports.port_names.count(p)) << p;
    EXPECT_LE(shipped().ports.quick_tcp_ports.size(), 32u);
}

// Patterns run on host names from the network: no quantified group may contain
// another quantifier, so matching stays linear.
bool has_nested_quantifier(const QString& p) {
    // A stack with one flag for each open group. For "(a+)+" the bracket pushes false, the first +
    // turns it true, and the closing bracket pops true and sees another + behind it, so the answer
    // is true.
    std::vector<bool> inner_quantified;  // per open group: holds a quantifier
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        // An escape takes the next character with it, so \( opens no group and \+ is no
        // quantifier.
        if (c == QLatin1Char('\\')) { ++i; continue; }
        // Inside a character class, brackets and quantifier signs are literals, so the whole class
        // is skipped. The inner loop stops on the closing ], and the outer loop then steps past
        // it.
        if (c == QLatin1Char('[')) {
            for (++i; i < p.size() && p[i] != QLatin1Char(']'); ++i)
                if (p[i] == QLatin1Char('\\')) ++i;
            continue;
        }
        // A ? straight after ( belongs to group syntax such as (?: and is not counted as a
        // quantifier.
        const bool quant = c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('{') ||
                           (c == QLatin1Char('?') && i > 0 && p[i - 1] != QLatin1Char('('));
        if (c == QLatin1Char('(')) inner_quantified.push_back(false);
        else if (c == QLatin1Char(')')) {
            const bool inner = !inner_quantified.empty() && inner_quantified.back();
            if (!inner_quantified.empty()) inner_quantified.pop_back();
            // At the end of the pattern this is a null QChar, which equals none of the quantifier
            // signs.
            const QChar next = i + 1 < p.size() ? p[i + 1] : QChar();
            // A ? after the group is left out, since it repeats the group at most once. A { counts
            // whatever its bounds are.
            const bool unbounded = next == QLatin1Char('*') || next == QLatin1Char('+') || next == QLatin1Char('{');
            if (inner && unbounded) return true;
            // The flag moves out to the enclosing group. In "(?:x(?:ab*)){2,}" the * marks the
            // inner group, closing that marks the outer one, and the { after the outer group then
            // gives true. A quantifier behind a group with none inside is met on the next pass and
            // marks the enclosing group there.
            if (inner && !inner_quantified.empty()) inner_quantified.back() = true;
        } else if (quant && !inner_quantified.empty()) {
            inner_quantified.back() = true;
        }
    }
    return false;
}

TEST(ShippedData, PatternsHaveNoNestedQuantifiers) {
    // The helper is tried on known patterns first; if it answered false for everything, the loop
    // below would pass without checking anything.
    EXPECT_TRUE(has_nested_quantifier(QStringLiteral("(a+)+")));
    EXPECT_TRUE(has_nested_quantifier(QStringLiteral("(?:x(?:ab*)){2,}")));
    // This one is allowed: the group that holds a ? is itself only optional, the + and * in the
    // class are literals, and the last + stands outside any group.
    EXPECT_FALSE(has_nested_quantifier(QStringLiteral("(?:-?\\d)?x[+*]+")));
    for (const LabelRule& r : shipped().fingerprints.label_rules) {
        EXPECT_FALSE(has_nested_quantifier(r.pattern)) << r.pattern.toStdString();
        EXPECT_FALSE(has_nested_quantifier(r.require_vendor)) << r.require_vendor.toStdString();
    }
}

// Each shipped rule has at least one case that it decides (and the earlier
// rules leave alone); counter-cases must not reach the rule.
TEST(ShippedData, EveryRuleDecidesItsCases) {
    QFile f(kestrovan::test::enrichment_fixture("shipped_rule_cases.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("rule_cases")).toArray();
    const auto& fp = shipped().fingerprints;
    // One counter for each rule, at the rule's own index.
    std::vector<int> decided(fp.label_rules.size(), 0);
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        const QString host = c.value(QStringLiteral("hostname")).toString();
        const QString vendor = c.value(QStringLiteral("vendor")).toString();
        SCOPED_TRACE((host + QStringLiteral(" / ") + vendor).toStdString());
        const auto m = _match_label_rule(fp, host, vendor);
        // A case names either the rule that has to decide it or, under not_rule, one that must
        // not.
        if (c.contains(QStringLiteral("rule"))) {
            const int want = c.value(QStringLiteral("rule")).toInt();
            // Asserted because m is dereferenced below; a failure ends the whole test, not just
            // this case.
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(m->rule_index, want) << fp.label_rules[static_cast<std::size_t>(m->rule_index)].pattern.toStdString();
            // Only a hit on the wanted rule counts, so a case taken by an earlier rule does not
            // cover the later one.
            if (m->rule_index == want) ++decided[static_cast<std::size_t>(want)];
            // The full classifier, given no ports and no OS hint, must also turn the match into a
            // label.
            const DeviceType t = classify_device(shipped(), {}, vendor, host, {});
            EXPECT_FALSE(t.label.isEmpty());
        } else {
            // A counter-case may match nothing or any other rule.
            EXPECT_TRUE(!m || m->rule_index != c.value(QStringLiteral("not_rule")).toInt());
        }
    }
    // A rule added to the data without a case in the fixture fails here.
    for (std::size_t i = 0; i < decided.size(); ++i)
        EXPECT_GT(decided[i], 0) << "rule " << i << " (" << fp.label_rules[i].pattern.toStdString() << ") has no case";
}

// A maker of several kinds of device gets its type from ports or a host name,
// and with neither no label at all; a maker of essentially one kind still gets
// its type from the vendor text alone.
TEST(ShippedData, VendorAloneDecidesOnlyForMakersOfOneKind) {
    QFile f(kestrovan::test::enrichment_fixture("vendor_only_cases.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("cases")).toArray();
    // A missing or misspelt key gives an empty array, and the loop would then pass without
    // checking a case. The minimum size rules that out.
    ASSERT_GT(cases.size(), 100);
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        const QString vendor = c.value(QStringLiteral("vendor")).toString();
        const QString host = c.value(QStringLiteral("hostname")).toString();
        std::vector<int> ports;
        // A case without ports leaves the list empty, which is how the vendor-only cases are
        // written.
        for (const QJsonValue& p : c.value(QStringLiteral("ports")).toArray()) ports.push_back(p.toInt());
        // A case without a label reads as an empty string, so it demands that no label is given.
        EXPECT_EQ(classify_device(shipped(), ports, vendor, host, {}).label, c.value(QStringLiteral("label")).toString())
            << vendor.toStdString() << " / " << host.toStdString();
    }
}

// Every category can be reached: by a rule, by one of its key ports alone or by one
// of its brands.
TEST(ShippedData, EveryCategoryIsReachable) {
    const auto& data = shipped();
    // Categories are identified by address, which works because each pointer leads into the one
    // shared copy.
    std::set<const Category*> reached;
    // An unknown category id would add a null pointer here, which matches no category and so hides
    // nothing in the final check.
    for (const LabelRule& r : data.fingerprints.label_rules) reached.insert(data.fingerprints.category_by_id.value(r.category));
    for (const Category& c : data.fingerprints.categories) {
        // The port is tried alone, so it counts only if this category wins it against the others
        // that list it.
        for (int p : c.key_ports)
            if (_best_category(data, {p}) == &c) reached.insert(&c);
        // The same holds for brands: a head shared by several categories reaches only the one the
        // lookup prefers.
        for (const auto& [head, kw] : c.brand_heads)
            if (_category_by_brand(data.fingerprints, head, {}) == &c) reached.insert(&c);
    }
    for (const Category& c : data.fingerprints.categories) EXPECT_TRUE(reached.count(&c)) << c.id->toStdString();
}

// Real vendor texts from the OUI file, with ports a quick check would see.
TEST(ShippedData, TypicalDevices) {
    // Rows with the same vendor show which input decides. The HP texts give a printer with port
    // 9100, a Windows PC with 445 and 3389 plus a Windows hint, and a server with 445 plus a Linux
    // hint.
    const struct {
        std::vector<int> ports;
        const char* vendor;
        const char* hostname;
        const char* os_hint;
        const char* label;
        const char* group;
    } cases[] = {
        {{80, 554, 8000}, "Hangzhou Hikvision Digital Technology Co.,Ltd.", "", "", "Hikvision IP Camera", "cams"},
        {{80, 554, 37777}, "Zhejiang Dahua Technology Co., Ltd.", "", "", "Dahua IP Camera", "cams"},
        {{}, "Axis Communications AB", "", "", "IP Camera", "cams"},
        {{80, 443, 41794}, "Crestron Electronics, Inc.", "", "", "Control Processor", "auto"},
        {{80}, "Loxone Electronics GmbH", "", "", "Control Processor", "auto"},
        {{80, 3671}, "Weinzierl Engineering GmbH", "", "", "Weinzierl KNX/IP Interface", "auto"},
        {{80, 502}, "Schneider Electric", "", "", "Modbus Gateway", "auto"},
        {{80, 502}, "SMA Solar Technology AG", "", "", "Solar Inverter", "auto"},
        {{80, 1400}, "Sonos, Inc.", "", "", "Sonos Multi-Room Audio", "other"},
        {{80, 60128}, "Onkyo Technology K.K.", "", "", "Onkyo AV Receiver", "other"},
        // D&M makes receivers and HEOS speakers: the vendor alone decides nothing.
        {{}, "D&M Holdings Inc.", "", "", "", "other"},
        {{80, 443, 5001}, "Synology Incorporated", "", "Linux-based", "Synology NAS", "infra"},
        {{80, 8291}, "Routerboard.com", "", "Network device", "Routerboard Router", "infra"},
        {{22, 443}, "Ubiquiti Inc", "U6-Lite", "", "Access Point", "infra"},
        {{80, 9100}, "Brother Industries, Ltd.", "", "", "Brother Printer", "other"},
        // HP's blocks cover its PCs, servers and switches as well as its printers.
        {{80, 443, 9100}, "HP Inc.", "", "", "Printer", "other"},
        {{80, 443, 9100}, "HP Inc.", "NPI1A2B3C", "", "Printer", "other"},
        {{445, 3389}, "Hewlett Packard", "", "Windows", "Windows PC", "other"},
        {{445}, "HP Inc.", "", "Linux-based", "Server", "other"},
        {{80, 4352}, "Seiko Epson Corporation", "", "", "Projector", "other"},
        {{8009}, "Google, Inc.", "", "", "Streaming Player", "other"},
        {{445, 3389}, "Dell Inc.", "DESKTOP-4F2K9QA", "Windows", "Windows PC", "other"},
        {{445}, "Intel Corporate", "", "Windows", "Windows PC", "other"},
        {{}, "Raspberry Pi Trading Ltd", "", "Linux-based", "Server", "other"},
        {{6053}, "Espressif Inc.", "", "", "Espressif IoT Device", "auto"},
        {{}, "Espressif Inc.", "shellyplus1pm-a8032ab12345", "", "Smart Plug/Relay", "auto"},
        {{80}, "Espressif Inc.", "ShellyPro4PM-ABCDEF", "", "Smart Plug/Relay", "auto"},
        {{}, "Lutron Electronics Co., Inc.", "", "", "Lighting Controller", "auto"},
        {{}, "2N TELEKOMUNIKACE a.s.", "", "", "Intercom", "cams"},
        {{}, "Yealink(Xiamen) Network Technology Co.,Ltd.", "", "", "VoIP Phone", "other"},
        {{}, "Control4", "core5-000fff123456", "", "Control Processor", "auto"},
        {{}, "Cisco Systems, Inc", "core-sw1", "", "Network Switch", "infra"},
        {{}, "", "", "", "", "other"},
    };
    // Each row is checked for label and group separately, so a row with an empty label still has
    // to give a group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const QString vendor = QString::fromUtf8(c.vendor), host = QString::fromUtf8(c.hostname);
        EXPECT_EQ(classify_device(shipped(), c.ports, vendor, host, QString::fromUtf8(c.os_hint)).label,
                  QString::fromUtf8(c.label));
        EXPECT_EQ(classify_group(shipped(), c.ports, vendor, QString(), host), QString::fromUtf8(c.group));
    }
}

// The tables are read from several threads at once without locks (scan worker,
// name pool, GUI thread): every reader must see the same answers.
TEST(ShippedData, ConcurrentReadersAgree) {
    // Calling shipped() here finishes the load before any thread starts, so the threads only read.
    const auto& data = shipped();
    const QString vendor = QStringLiteral("Hangzhou Hikvision Digital Technology Co.,Ltd.");
    // The answer worked out on one thread is the yardstick for the others.
    const DeviceType want = classify_device(data, {80, 554}, vendor, QStringLiteral("cam-1"), {});
    std::vector<std::thread> threads;
    // The threads only count differences; the single expectation runs on the test's own thread
    // after the join.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads with 300 rounds of three lookups make 7200 reads.
            for (int i = 0; i < 300; ++i) {
                if (classify_device(data, {80, 554}, vendor, QStringLiteral("cam-1"), {}) != want) ++mismatches;
                // With no ports, the host name has to outweigh the vendor text, which together
                // with camera ports gives the camera group in the table above.
                if (classify_group(data, {}, vendor, {}, QStringLiteral("sonos-kitchen")) != GROUP_OTHER) ++mismatches;
                if (vendor_for_mac(data.vendors, QStringLiteral("00:00:0C:11:22:33")).isEmpty()) ++mismatches;
            }
        });
    // The threads hold references to locals of this test, and destroying a std::thread that is
    // still joinable ends the process.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
