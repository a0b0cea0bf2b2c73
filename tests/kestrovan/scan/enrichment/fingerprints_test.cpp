/*
 * Checks how brand keywords match text and how device fingerprints are read from JSON. The two
 * small helpers are run over tables of inputs. The loader is run on a fixture, on an absent path
 * and on short JSON texts written to a temporary folder. Each loader test creates its LogCapture
 * before loading, because the number of warnings is part of the expected result.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

#include "kestrovan/scan/enrichment/fingerprints.h"
#include "support/log_capture.h"
#include "reference_support.h"

using namespace kestrovan::scan;
using kestrovan::log::Level;
using kestrovan::test::enrichment_fixture;

namespace {

// The local QFile is closed by its destructor on return, so the whole text is on disk before the
// caller loads it. The caller's QTemporaryDir must stay alive while the path is in use, since it
// deletes the folder when destroyed.
QString write_temp(QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.path() + QStringLiteral("/device_fingerprints.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// The head is the text up to the first white space, slash or parenthesis, after leading white
// space. A separator at the very front therefore gives an empty head: "(Paren) Brand" yields "",
// not "Brand". The control character \x1f counts as white space, while "&" belongs to the word.
TEST(VendorHead, HeadWordRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cisco (Catalyst/SG)", "Cisco"},   {"Hangzhou Hikvision", "Hangzhou"}, {"Netgear/ProSAFE", "Netgear"},
        {"  Loxone  Miniserver", "Loxone"}, {"(Paren) Brand", ""},              {"/Slash", ""},
        {"", ""},                           {"D&M Holdings", "D&M"},            {"Wähler\x1fTV", "Wähler"},
    };
    for (const auto& [brand, head] : cases)
        EXPECT_EQ(_vendor_head(QString::fromUtf8(brand)), QString::fromUtf8(head)) << brand;
}

// A keyword matches only where no letter, digit or underscore touches it on either side. So
// "sonos" fails in "sonos1", while the hyphen in "loxone-ms.local" ends the word.
TEST(BrandKeyword, WholeWordsWithUnicodeBoundaries) {
    const struct {
        const char* keyword;
        const char* text;
        bool match;
    } cases[] = {
        {"loxone", "loxone-ms.local", true},
        {"hikvision", "hangzhou hikvision digital technology co.,ltd.", true},
        {"vision", "hangzhou hikvision", false},
        {"axis", "axis_cam", false},          // the underscore is a word character
        {"wähler", "wähler tv", true},
        {"wähl", "wähler tv", false},         // ä and l are letters: no boundary between them
        {"d&m", "d&m holdings inc.", true},
        {"a.b", "axb", false},                // taken literally
        {"tp-link", "tp-link technologies", true},
        {"sonos", "sonos1", false},
    };
    for (const auto& c : cases) {
        const BrandKeyword k(QString::fromUtf8(c.keyword));
        EXPECT_EQ(k.matches(QString::fromUtf8(c.text)), c.match) << c.keyword << " in " << c.text;
    }
}

TEST(Fingerprints, FixtureTables) {
    kestrovan::test::LogCapture logs;
    const Fingerprints fp = load_fingerprints(enrichment_fixture("basic/device_fingerprints.json"));
    EXPECT_TRUE(logs.messages(Level::Warning).empty());
    // Stops the test on a wrong count, since categories[0] is read further down. Of the 12
    // categories 10 ids remain: one has no id and one repeats an id.
    ASSERT_EQ(fp.categories.size(), 12u);
    EXPECT_EQ(fp.label_rules.size(), 17u);
    // A category without id is not indexed; the later duplicate id wins.
    EXPECT_EQ(fp.category_by_id.size(), 10);
    // value() gives a null pointer for an unknown id, so this line relies on the fixture holding
    // "dup".
    EXPECT_EQ(*fp.category_by_id.value(QStringLiteral("dup"))->short_label, QStringLiteral("Second Dup"));
    // Key ports written as text are no ports.
    EXPECT_EQ(fp.categories[0].key_ports, (std::vector<int>{554, 8000}));

    // Flattened to plain text so that values are compared rather than pointers. The order counts
    // too, and a brand listed in two groups keeps both entries, as "sharedbrand" does.
    std::vector<std::pair<QString, QString>> groups;
    for (const auto& [k, g] : fp.brand_groups) groups.emplace_back(k->keyword, g);
    const std::vector<std::pair<QString, QString>> want_groups = {
        {"axis", "cams"},     {"hikvision", "cams"},   {"crestron", "auto"},    {"loxone", "auto"},
        {"synology", "other"}, {"dell", "other"},      {"mdt", "auto"},         {"netgear", "infra"},
        {"sharedbrand", "infra"}, {"sharedbrand", "cams"}, {"wähler", "other"},
    };
    EXPECT_EQ(groups, want_groups);  // "lighting" is no group; "LG" is too short

    std::vector<QString> cat_keywords;
    for (const auto& [k, c] : fp.brand_categories) cat_keywords.push_back(k->keyword);
    // 11 group entries plus one make 12, which leaves no room for the short "LG" here either.
    EXPECT_EQ(cat_keywords.size(), want_groups.size() + 1);  // and the "lighting" brand
    EXPECT_EQ(fp.brand_categories[8].second->short_label, QStringLiteral("Anonymous"));
}

TEST(Fingerprints, MissingFileWarnsForBothLists) {
    kestrovan::test::LogCapture logs;
    const Fingerprints fp = load_fingerprints(enrichment_fixture("absent/device_fingerprints.json"));
    EXPECT_TRUE(fp.categories.empty() && fp.label_rules.empty() && fp.category_by_id.isEmpty());
    EXPECT_TRUE(fp.brand_groups.empty() && fp.brand_categories.empty());
    const auto w = logs.messages(Level::Warning, "kestrovan.scan.enrichment");
    // Both messages are indexed below, so a different count has to end the test here.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_TRUE(w[0].starts_with("Could not load device_fingerprints.json (") && w[0].ends_with(")")) << w[0];
    EXPECT_TRUE(w[1].starts_with("Could not load label_rules from device_fingerprints.json (")) << w[1];
    EXPECT_NE(w[0].find("No such file"), std::string::npos) << w[0];
}

// Text that is no JSON object, or holds a byte that is not UTF-8, costs two warnings, one for each
// list. A list of the wrong type costs one. Bad entries are dropped singly: in the last row
// "text", 80, 5 and 3 account for the four warnings, while category "b" and pattern "y" survive.
TEST(Fingerprints, ShapeOfTheFile) {
    const struct {
        const char* json;
        std::size_t categories, rules, warnings;
    } cases[] = {
        {R"({"categories": [{"id": "a"}]})", 1, 0, 0},  // no label_rules: no warning
        {R"({"label_rules": [{"pattern": "x"}], "other": 1})", 0, 1, 0},
        {R"([1, 2])", 0, 0, 2},
        {R"({"categories": [)", 0, 0, 2},
        {"{\"categories\": [{\"id\": \"\xff\"}]}", 0, 0, 2},
        {R"({"categories": {"id": "a"}, "label_rules": []})", 0, 0, 1},
        {R"({"categories": ["text", {"id": "b", "key_ports": 80, "representative_brands": ["Ok", 5]}],
             "label_rules": [3, {"pattern": "y"}]})", 1, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        QTemporaryDir dir;
        const QString path = write_temp(dir, c.json);
        // Created afresh for each row, so warnings do not add up from one row to the next.
        kestrovan::test::LogCapture logs;
        const Fingerprints fp = load_fingerprints(path);
        EXPECT_EQ(fp.categories.size(), c.categories);
        EXPECT_EQ(fp.label_rules.size(), c.rules);
        EXPECT_EQ(logs.messages(Level::Warning).size(), c.warnings);
    }
}

}  // namespace
