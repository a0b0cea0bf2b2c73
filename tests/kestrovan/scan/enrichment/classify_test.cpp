/*
 * Checks how a device's type label, group and suggested label are derived from open ports, vendor,
 * host name, saved label and OS hint. The tables run against one shared set of reference data, so
 * an expected value depends on the fixture's rules, brands and ports as well as on the code. Whole
 * classifications come first, then the helpers that build a label, then grouping and suggestions,
 * which draw on fewer signals. The last test repeats the main calls on empty reference data, where
 * just the built-in answers remain.
 */
#include <gtest/gtest.h>

#include "kestrovan/scan/enrichment/classify.h"
#include "reference_support.h"

using namespace kestrovan::scan;

namespace {

// Loaded on first use and kept until the process ends, so references into the data stay valid
// across tests. The tests share it and must treat it as read-only.
const ReferenceData& basic() {
    static const auto data = kestrovan::test::load_fixture(kestrovan::test::enrichment_fixture("basic"));
    return *data;
}

// The id has to exist in the fixture, because the pointer found is dereferenced directly.
const Category& category(const char* id) { return *basic().fingerprints.category_by_id.value(QString::fromUtf8(id)); }

// One set of signals and the result wanted. In the table below the flag in the result is true
// exactly when the source is a distinctive port.
struct ClassifyCase {
    const char* what;
    std::vector<int> ports;
    const char* vendor;
    const char* hostname;
    const char* os_hint;
    DeviceType want;
};

// The signals are tried in a fixed order: randomized MAC, host-name rules, vendor rules, ports,
// then brand names. The first to give an answer ends the search, so a vendor rule for Hikvision
// wins even with camera port 554 open.
TEST(ClassifyDevice, Precedence) {
    using namespace label_source;
    // Port cases are decided by score. Port 8000 alone is a tie that the category listed first
    // wins; adding 9000 gives Tie A two ordinary hits and the lead; adding 41794, a distinctive
    // port of Controller, outweighs both. A brand goes in front of the label just for a
    // distinctive hit, and just if it belongs to the winning category.
    const ClassifyCase cases[] = {
        {"randomized MAC outranks ports", {554}, "Mobile device (randomized MAC)", "diskstation", "", {"Mobile device", false, MOBILE_MAC}},
        {"host-name rule before vendor rule", {}, "Hikvision", "loxone-ms", "", {"Controller", false, HOSTNAME_TOKEN}},
        {"rule subtype replaces the label", {554}, "", "DiskStation", "Windows", {"NAS", false, HOSTNAME_TOKEN}},
        {"empty subtype keeps the category label", {}, "", "emptysub", "", {"IP Camera", false, HOSTNAME_TOKEN}},
        {"invalid pattern skipped", {}, "", "(", "", {"", false, UNKNOWN}},
        {"require_vendor met", {}, "Crestron Electronics", "core-1", "", {"Controller", false, HOSTNAME_TOKEN}},
        {"require_vendor with empty vendor", {}, "", "core-1", "", {"Tie A", false, HOSTNAME_TOKEN}},
        {"unknown category skipped", {}, "", "ghost", "", {"IP Camera", false, HOSTNAME_TOKEN}},
        {"duplicate id: later category", {}, "", "dupe", "", {"Second Dup", false, HOSTNAME_TOKEN}},
        {"vendor rule with empty host name", {}, "Hangzhou Hikvision", "", "", {"IP Camera", false, VENDOR_TOKEN}},
        {"vendor rule never prefixes or confirms", {554}, "Hikvision", "", "", {"IP Camera", false, VENDOR_TOKEN}},
        {"invalid require_vendor skipped", {}, "ACME Corp", "", "", {"Controller", false, VENDOR_TOKEN}},
        {"other signal reads the vendor", {}, "Widget Co", "widget", "", {"Tie A", false, VENDOR_TOKEN}},
        {"patterns see lower-cased text", {}, "LOWERCASE ONLY", "", "", {"Tie A", false, VENDOR_TOKEN}},
        {"distinctive port with brand", {554, 80}, "Axis Communications AB", "", "", {"Axis IP Camera", true, DISTINCTIVE_PORT}},
        {"brand as written in the file", {554}, "AXIS COMMUNICATIONS AB", "", "", {"Axis IP Camera", true, DISTINCTIVE_PORT}},
        {"distinctive port without vendor", {554}, "", "", "", {"IP Camera", true, DISTINCTIVE_PORT}},
        {"prefix only from the category's brands", {554}, "Crestron", "", "", {"IP Camera", true, DISTINCTIVE_PORT}},
        {"ordinary port only: no prefix", {8000}, "Axis Communications AB", "", "", {"IP Camera", false, PORT_MATCH}},
        {"score tie: first listed wins", {8000}, "", "", "", {"IP Camera", false, PORT_MATCH}},
        {"higher score wins", {8000, 9000}, "", "", "", {"Tie A", false, PORT_MATCH}},
        {"distinctive weighs four", {80, 554}, "", "", "", {"IP Camera", true, DISTINCTIVE_PORT}},
        {"ordinary beats none", {80}, "", "", "", {"Controller", false, PORT_MATCH}},
        {"one distinctive hit beats two ordinary ones", {8000, 9000, 41794}, "", "", "", {"Controller", true, DISTINCTIVE_PORT}},
        {"shortened name", {3671}, "", "", "", {"KNX devices", true, DISTINCTIVE_PORT}},
        {"brand match on vendor", {}, "Dell Inc.", "", "", {"Computer", false, BRAND_MATCH}},
        {"brand match on host name", {}, "", "netgear-r7000", "", {"Anonymous", false, BRAND_MATCH}},
        {"brand match: first pair wins", {}, "Sharedbrand", "", "", {"First Dup", false, BRAND_MATCH}},
        {"brand match only as a whole word", {}, "Dellx", "", "", {"", false, UNKNOWN}},
        {"no port in any category", {12345}, "", "", "", {"", false, UNKNOWN}},
        {"nothing", {}, "", "", "", {"", false, UNKNOWN}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all rows share one assertion and the loop
        // continues after a mismatch.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classify_device(basic(), c.ports, QString::fromUtf8(c.vendor), QString::fromUtf8(c.hostname),
                                  QString::fromUtf8(c.os_hint)),
                  c.want);
    }
}

TEST(ClassifyDevice, ComputeSubtypes) {
    const Category& compute = category("compute");
    // A NAS port outranks the OS hint: 5001 with Windows is a NAS. Without one, exactly Windows or
    // Linux-based picks the subtype; a lower-case windows or a network-device hint falls back to
    // Computer.
    const struct {
        std::vector<int> ports;
        const char* os_hint;
        const char* want;
    } cases[] = {
        {{445}, "Windows", "Windows PC"}, {{445}, "Linux-based", "Server"}, {{445}, "Network device", "Computer"},
        {{445}, "", "Computer"},          {{5001}, "Windows", "NAS"},       {{}, "windows", "Computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os_hint);
        EXPECT_EQ(_type_name(basic(), compute, c.ports, QString::fromUtf8(c.os_hint)), QString::fromUtf8(c.want));
    }
    // Through the classifier: a distinctive hit on the compute category is a NAS with its brand.
    EXPECT_EQ(classify_device(basic(), {5001, 445}, QStringLiteral("Synology Incorporated"), {}, QStringLiteral("Windows")),
              (DeviceType{QStringLiteral("NAS"), false, label_source::VENDOR_TOKEN}));
    // Dell has no vendor rule here, so the ports decide and the brand is put in front. Synology
    // above was settled by its vendor rule, which is why its label has neither prefix nor
    // confirmation.
    EXPECT_EQ(classify_device(basic(), {5001, 445}, QStringLiteral("Dell Inc."), {}, QStringLiteral("Windows")),
              (DeviceType{QStringLiteral("Dell NAS"), true, label_source::DISTINCTIVE_PORT}));
    // Without ports the brand match selects the compute category. The OS hint still refines the
    // label to Server, but no brand is prefixed.
    EXPECT_EQ(classify_device(basic(), {}, QStringLiteral("Dell Inc."), {}, QStringLiteral("Linux-based")),
              (DeviceType{QStringLiteral("Server"), false, label_source::BRAND_MATCH}));
}

TEST(TypeLabel, ShortenAndPrefix) {
    // The name is cut at an opening parenthesis or an ampersand and limited to three words, and a
    // trailing comma is dropped. So "One, two, three, four" becomes "One, two, three", while
    // commas inside the result stay.
    const std::pair<const char*, const char*> shorten[] = {
        {"KNX devices (protocol port 3671 UDP/TCP)", "KNX devices"},
        {"IP cameras & video surveillance", "IP cameras"},
        {"Routers, switches", "Routers, switches"},
        {"Routers, switches and more", "Routers, switches and"},
        {"One, two, three, four", "One, two, three"},
        {"Access,", "Access"},
        {"", ""},
    };
    for (const auto& [name, want] : shorten) EXPECT_EQ(_shorten_label(QString::fromUtf8(name)), QString::fromUtf8(want)) << name;

    // Qt treats null and empty strings as equal, so this accepts either form of no prefix.
    EXPECT_EQ(_brand_prefix(category("cams"), QString()), QString());
    // The vendor is searched without regard to case, but the prefix keeps the brand's spelling
    // from the reference data.
    EXPECT_EQ(_brand_prefix(category("cams"), QStringLiteral("hangzhou HIKVISION")), QStringLiteral("Hikvision"));
    EXPECT_EQ(_brand_prefix(category("short"), QStringLiteral("LG Electronics")), QString());
    EXPECT_EQ(_type_name(basic(), category("empty"), {}, {}), QString());
}

TEST(TtlToOs, Bands) {
    // Pairs on both sides of each limit: above 200 is a network device, 101 to 200 Windows, 33 to
    // 100 Linux-based, and 32 or less gives no hint. Routers lower the TTL by one per hop, so a
    // host that starts at 128 still counts as Windows after 27 hops, at 101.
    const std::pair<int, const char*> cases[] = {
        {255, "Network device"}, {201, "Network device"}, {200, "Windows"}, {128, "Windows"},   {101, "Windows"},
        {100, "Linux-based"},    {64, "Linux-based"},     {33, "Linux-based"}, {32, ""},        {0, ""},
    };
    for (const auto& [ttl, want] : cases) EXPECT_EQ(ttl_to_os(ttl), QString::fromUtf8(want)) << ttl;
}

TEST(OsHint, MeaningfulOnlyForComputersAndUnknown) {
    for (const char* yes : {"", "NAS", "Windows PC", "Server", "Computer"}) EXPECT_TRUE(os_hint_is_meaningful(QString::fromUtf8(yes))) << yes;
    // The comparison is exact: a lower-case server or a NAS with a brand in front does not count.
    for (const char* no : {"IP Camera", "server", "Synology NAS", "Mobile device"})
        EXPECT_FALSE(os_hint_is_meaningful(QString::fromUtf8(no))) << no;
}

TEST(ClassifyGroup, Steps) {
    // Grouping follows its own steps. A host-name rule settles the result even if its category
    // belongs to no group, and so does the best port category: 7000 gives other although the
    // vendor Axis would point to cameras. Brands are looked for after that, also in the saved
    // label, and a randomized MAC is not special here.
    const struct {
        const char* what;
        std::vector<int> ports;
        const char* vendor;
        const char* label;
        const char* hostname;
        const char* want;
    } cases[] = {
        {"host-name rule decides, whatever the ports", {554}, "", "", "loxone-ms", "auto"},
        {"rule subtype plays no part", {}, "", "", "diskstation", "other"},
        {"rule to a category outside the four groups", {}, "", "", "lamp-1", "other"},
        {"ports point to cameras", {8000}, "", "", "", "cams"},
        {"best port category outside the groups stops the search", {7000}, "Axis", "", "", "other"},
        {"saved label names a camera brand", {}, "", "My Axis camera", "", "cams"},
        {"brand in the host name", {}, "", "", "netgear-r7000", "infra"},
        {"first pair wins", {}, "Sharedbrand", "", "", "infra"},
        {"group-less brand skipped", {}, "Lutron Electronics", "", "", "other"},
        {"randomized MAC gets no special treatment", {8000}, "Mobile device (randomized MAC)", "", "", "cams"},
        {"nothing", {}, "", "", "", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classify_group(basic(), c.ports, QString::fromUtf8(c.vendor), QString::fromUtf8(c.label),
                                 QString::fromUtf8(c.hostname)),
                  QString::fromUtf8(c.want));
    }
}

// No host name or OS hint is passed on, so port 445 gives the general Computer and not a Windows
// or server subtype.
TEST(SuggestLabel, UsesPortsAndVendorOnly) {
    EXPECT_EQ(suggest_label(basic(), {554}, QStringLiteral("Axis Communications AB")),
              (LabelSuggestion{QStringLiteral("Axis IP Camera"), true}));
    // When nothing matches, the result equals a default-constructed suggestion, so callers can
    // recognise that there is nothing to offer.
    EXPECT_EQ(suggest_label(basic(), {12345}, QString()), (LabelSuggestion{}));
    EXPECT_EQ(suggest_label(basic(), {445}, QString()), (LabelSuggestion{QStringLiteral("Computer"), false}));
    EXPECT_EQ(suggest_label(basic(), {}, RANDOMIZED_MAC_VENDOR), (LabelSuggestion{MOBILE_DEVICE_LABEL, false}));
}

TEST(ClassifyDevice, EmptyTables) {
    // Loading a fixture that has no tables still yields a usable object, and the lookups on it
    // find nothing.
    const auto none = kestrovan::test::load_fixture(kestrovan::test::enrichment_fixture("absent"));
    EXPECT_EQ(classify_device(*none, {554, 80}, QStringLiteral("Hikvision"), QStringLiteral("cam")),
              (DeviceType{QString(), false, label_source::UNKNOWN}));
    // The mobile label survives empty tables because it comes from a constant and not from the
    // reference data.
    EXPECT_EQ(classify_device(*none, {554}, RANDOMIZED_MAC_VENDOR).label, MOBILE_DEVICE_LABEL);
    EXPECT_EQ(classify_group(*none, {554}, QStringLiteral("Hikvision"), QStringLiteral("cam"), QStringLiteral("cam")),
              GROUP_OTHER);
    EXPECT_EQ(suggest_label(*none, {554}, QStringLiteral("Hikvision")), (LabelSuggestion{}));
}

}  // namespace
