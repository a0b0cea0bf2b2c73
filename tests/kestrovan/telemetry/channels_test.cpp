// The channels' pure halves: release ordering, the manifest, the exact
// payload bytes and the samples shown to the user.
#include <memory>

#include <QDateTime>
#include <QJsonDocument>
#include <QVariant>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/telemetry/environment.h"
#include "../storage/storage_test_util.h"
#include "support/scoped_env.h"

namespace kestrovan::telemetry {
namespace {

using storage::testing::at_utc;
using storage::testing::TempFolder;

// Each row asks whether `a` is strictly newer than `b`. A lone false cannot tell equal from older,
// so equality is shown by a pair of rows: "1.0" against "1.0.0" is false both ways round, so
// missing parts count as zero. Parts compare as numbers, not text: "1.10" beats "1.9", and
// "1.0.02" beats "1.0.1". The number before "!" outranks all that follows it, so "1!0.1" beats
// "2.0".
TEST(IsNewer, ReleaseOrdering) {
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"0.2.0", "0.1.0", true},
        {"0.1.0", "0.2.0", false},
        {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false},
        {"1.0.1", "1.0", true},
        {"1.10", "1.9", true},
        {"1.0.02", "1.0.1", true},
        {"v1.0.3", "1.0.2", true},
        {"V1.0.2", "1.0.2", false},
        {"  1.0.3\t", "1.0.2", true},
        {"1!0.1", "2.0", true},
        {"2.0", "1!0.1", false},
        {"0!2.0", "1.0", true},
        // pre-releases: aliases and separators
        {"0.1.0b0", "0.1.0-beta", false},
        {"0.1.0-beta", "0.1.0b0", false},
        {"0.1.0-beta-2", "0.1.0-beta", true},
        {"0.1.0", "0.1.0-beta", true},
        {"0.0.9", "0.1.0-beta", false},
        {"1.0alpha1", "1.0a1", false},
        {"1.0.a.1", "1.0a1", false},
        {"1.0_A_1", "1.0a1", false},
        {"1.0b1", "1.0a9", true},
        {"1.0c1", "1.0b9", true},
        {"1.0rc1", "1.0c1", false},
        {"1.0pre1", "1.0rc1", false},
        {"1.0preview1", "1.0rc1", false},
        {"1.0RC2", "1.0rc1", true},
        // dev < a < b < rc < final < post
        {"1.0a0", "1.0.dev5", true},
        {"1.0.dev5", "1.0a0", false},
        {"1.0", "1.0rc9", true},
        {"1.0.post0", "1.0", true},
        {"1.0-1", "1.0.post0", true},
        {"1.0-1", "1.0.post1", false},
        {"1.0.rev1", "1.0.post1", false},
        {"1.0r2", "1.0.post1", true},
        {"1.0post", "1.0.post0", false},
        {"1.0.dev1", "1.0.dev0", true},
        {"1.0dev", "1.0.dev0", false},
        {"1.0a1.dev1", "1.0a1", false},
        {"1.0a1", "1.0a1.dev1", true},
        {"1.0a1.dev1", "1.0a0", true},
        // dev of post
        {"1.0.post1.dev0", "1.0", true},
        {"1.0.post1.dev0", "1.0.post1", false},
        {"1.0.post1", "1.0.post1.dev0", true},
        {"1.0.post1.dev0", "1.0.post0", true},
        // local labels
        {"1.0+local", "1.0", true},
        {"1.0", "1.0+local", false},
        {"1.0+2", "1.0+abc", true},
        {"1.0+abc", "1.0+2", false},
        {"1.0+10", "1.0+9", true},
        {"1.0+ABC", "1.0+abc", false},
        {"1.0+abc.1", "1.0+abc", true},
        {"1.0+abc-1", "1.0+abc.1", false},
        {"1.0+b", "1.0+a", true},
        {"1.0+local", "1.0.post0", false},
        // unparseable on either side
        {"latest", "1.0.2", false},
        {"1.0.2", "latest", false},
        {"", "1.0", false},
        {"dev", "0.1", false},
        {"1.0.", "0.1", false},
        {"1..0", "0.1", false},
        {"1.0+", "0.1", false},
        {"1.0 1", "0.1", false},
        {"1.0-beta.", "1.0b0", false},
        {"1.0-beta.", "1.0a9", true},
        {"2.0-foo", "1.0", false},
    };
    // Text that cannot be parsed yields false on either side, so a bad version never counts as an
    // update. "1.0-beta." does parse despite its trailing dot: it beats "1.0a9" but not "1.0b0",
    // whereas "1.0." is rejected and does not even beat "0.1".
    for (const auto& c : cases)
        EXPECT_EQ(is_newer(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer) << c.a << " vs " << c.b;
}

// Malformed JSON, or a document that is not an object, comes back as an empty object with no
// error. A typo in a literal therefore looks like a manifest without a version, which matters in
// the checks that expect no result.
QJsonObject manifest(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Takes the update check from the outgoing query to the parsed answer. parse_update_response gets
// the manifest and the running version, and gives a value only when the manifest's version is the
// newer one.
TEST(UpdateManifest, QueryAndParsing) {
    // The whole URL is compared, so an extra query parameter would fail here; version and system
    // slug are all that is sent.
    EXPECT_EQ(update_query(QStringLiteral("0.1.0"), QStringLiteral("win11")),
              UPDATE_URL + QStringLiteral("?v=0.1.0&os=win11"));
    // Only the scheme and the path ends are pinned, because the host comes from the build
    // configuration.
    EXPECT_TRUE(UPDATE_URL.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(UPDATE_URL.endsWith(QStringLiteral("/latest.json")));
    EXPECT_TRUE(CRASH_URL.endsWith(QStringLiteral("/crash")));
    EXPECT_TRUE(EVENT_URL.endsWith(QStringLiteral("/event")));
    // ".invalid" is a reserved top-level domain that never resolves, so a build without a
    // configured host has nowhere to send its request. With a host set, this check is skipped.
    if (QLatin1String(config::UPDATE_HOST).isEmpty()) EXPECT_TRUE(UPDATE_URL.contains(QStringLiteral(".invalid/")));
    if (QLatin1String(config::TELEMETRY_HOST).isEmpty()) EXPECT_TRUE(CRASH_URL.contains(QStringLiteral(".invalid/")));

    // "mandatory" is the string "false" here, and the result is still true: a non-empty string
    // counts as true whatever it says. The "sha256" key has no counterpart in UpdateInfo and does
    // not disturb the parse.
    const auto full = parse_update_response(
        manifest(R"({"latest_version": "0.2.0", "download_url": "https://x/d.exe", "notes": "N", )"
                 R"("published": "2026-07-15", "mandatory": "false", "sha256": "ab"})"),
        QStringLiteral("0.1.0"));
    // ASSERT rather than EXPECT, as the next line dereferences the optional and must not run when
    // it is empty.
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (UpdateInfo{QStringLiteral("0.2.0"), QStringLiteral("https://x/d.exe"), QStringLiteral("N"),
                                 QStringLiteral("2026-07-15"), true}));

    // Only the version is required. It is kept as written, leading "v" included, though the
    // comparison with 0.1.0 ignores that letter; absent fields become empty strings and false.
    const auto sparse = parse_update_response(manifest(R"({"latest_version": "v0.2"})"), QStringLiteral("0.1.0"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(*sparse, (UpdateInfo{QStringLiteral("v0.2"), {}, {}, {}, false}));

    // Wrong types do not sink the manifest. The whole number 7 turns into the text "7", while 1.5
    // and null become empty strings, and a numeric 0 reads as not mandatory.
    const auto odd = parse_update_response(
        manifest(R"({"latest_version": "2.0", "download_url": 7, "notes": 1.5, "published": null, "mandatory": 0})"),
        QStringLiteral("1.0"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->download_url, QStringLiteral("7"));
    EXPECT_EQ(odd->notes, QString());
    EXPECT_EQ(odd->published, QString());
    EXPECT_FALSE(odd->mandatory);

    // Truth follows emptiness and non-zero value: [] , {} and "" are false, 0.5 is true, and [0]
    // is true because the array has an element, whatever that element is.
    const struct {
        const char* json;
        const char* mandatory_want;
    } truth[] = {{R"({"latest_version": "2.0", "mandatory": true})", "1"},
                 {R"({"latest_version": "2.0", "mandatory": []})", "0"},
                 {R"({"latest_version": "2.0", "mandatory": [0]})", "1"},
                 {R"({"latest_version": "2.0", "mandatory": {}})", "0"},
                 {R"({"latest_version": "2.0", "mandatory": ""})", "0"},
                 {R"({"latest_version": "2.0", "mandatory": 0.5})", "1"}};
    // The result is dereferenced unchecked, so every row needs a version newer than 1.0; otherwise
    // the optional is empty and the access is undefined.
    for (const auto& c : truth)
        EXPECT_EQ(parse_update_response(manifest(c.json), QStringLiteral("1.0"))->mandatory,
                  c.mandatory_want[0] == '1')
            << c.json;

    // Ways to get no update: a version that is a number, missing or null, one equal to the running
    // 1.0.2, and one that cannot be parsed.
    for (const char* none : {R"({"latest_version": 2})", R"({})", R"({"latest_version": null})",
                             R"({"latest_version": "1.0.2"})", R"({"latest_version": "latest"})"})
        EXPECT_EQ(parse_update_response(manifest(none), QStringLiteral("1.0.2")), std::nullopt) << none;
    // The running version can be the unparseable one too; then even 2.0 is not offered.
    EXPECT_EQ(parse_update_response(manifest(R"({"latest_version": "2.0"})"), QStringLiteral("dev")), std::nullopt);

    // It crosses threads in queued signals.
    EXPECT_TRUE(QMetaType::fromType<UpdateInfo>().isValid());
    // A queued connection copies its arguments through the metatype system, and this round trip
    // through QVariant relies on the same registration.
    const QVariant v = QVariant::fromValue(*full);
    EXPECT_EQ(v.value<UpdateInfo>(), *full);
}

// Compares serialized bytes, so key order, the space after each colon and comma, and the escaping
// of non-ASCII text are all part of what is checked.
TEST(Payloads, CrashGoldenBytes) {
    // Fixes the locale so the result does not depend on the machine. The payload drops the
    // encoding and swaps the underscore: en_US.UTF-8 becomes "en-US".
    test::ScopedEnv lc("LC_ALL", "en_US.UTF-8");
    const Traceback tb = {
        {QStringLiteral("/home/dev/src/kestrovan/scan/core.cpp"), 212, QStringLiteral("run_scan")},
        {QStringLiteral(R"(C:\Users\d\kestrovan\ui\smile.cpp)"), 9, QString::fromUtf8("f\xf0\x9f\x98\x80")},
    };
    // The literal is split after \xa9 because a hex escape takes every hex digit that follows, and
    // the "E" of "Error" is one. The 654321 microseconds are there to be dropped from "ts".
    const JsonValue payload = build_crash_payload(QString::fromUtf8("Caf\xc3\xa9" "Error"), tb,
                                                  at_utc(2026, 7, 15, 9, 30, 0, 654321),
                                                  QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(to_json_bytes(payload).toStdString(),
              R"({"crash_id": "0123456789abcdef0123456789abcdef", "app_version": "1.0.2", "os": "unknown", )"
              R"("locale": "en-US", "exception_type": "Caf\u00e9Error", "stack": ["scan/core.cpp:212 run_scan", )"
              R"("ui/smile.cpp:9 f\ud83d\ude00"], "ts": "2026-07-15T09:30:00Z"})");

    // An empty id makes the builder call the generator passed last, and an absent traceback gives
    // an empty "stack" array rather than no key. Only the free-standing address is masked; the one
    // glued to "Bad" stays.
    const JsonValue bare = build_crash_payload(QStringLiteral("Bad10.0.0.1 at 10.0.0.1"), std::nullopt,
                                               at_utc(2026, 7, 15, 9, 30, 0), QString(),
                                               [] { return QStringLiteral("made"); });
    EXPECT_EQ(bare.object().find(QStringLiteral("crash_id"))->string(), QStringLiteral("made"));
    EXPECT_EQ(bare.object().find(QStringLiteral("exception_type"))->string(), QStringLiteral("Bad10.0.0.1 at <ip>"));
    EXPECT_EQ(*bare.object().find(QStringLiteral("stack")), JsonValue(JsonArray{}));

    // An underscore in front or a letter behind also keeps an address from being masked, so
    // neither of these two changes. The plain one below, with a space before it and the end of the
    // text after it, does.
    const JsonValue ip = build_crash_payload(QStringLiteral("Error_10.0.0.1 10.0.0.1x"), std::nullopt);
    EXPECT_EQ(ip.object().find(QStringLiteral("exception_type"))->string(), QStringLiteral("Error_10.0.0.1 10.0.0.1x"));
    const JsonValue plain = build_crash_payload(QStringLiteral("Error 10.0.0.1"), std::nullopt);
    EXPECT_EQ(plain.object().find(QStringLiteral("exception_type"))->string(), QStringLiteral("Error <ip>"));

    // Fresh ids: 32 hex digits, a new one each time.
    const QString a = build_crash_payload(QStringLiteral("E"), std::nullopt).object().find(QStringLiteral("crash_id"))->string();
    const QString b = build_crash_payload(QStringLiteral("E"), std::nullopt).object().find(QStringLiteral("crash_id"))->string();
    // Lower-case only and without hyphens, so the usual hyphenated UUID form would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(Payloads, IsoZ) {
    EXPECT_EQ(_iso_z(at_utc(2026, 7, 15, 9, 30, 0)), QStringLiteral("2026-07-15T09:30:00Z"));
    // Fractions are cut, not rounded: rounding 0.999999 s would give 09:30:01.
    EXPECT_EQ(_iso_z(at_utc(2026, 7, 15, 9, 30, 0, 999999)), QStringLiteral("2026-07-15T09:30:00Z"));
    // 11:30 at UTC+2 is the same instant.
    const QDateTime plus2(QDate(2026, 7, 15), QTime(11, 30, 0), Qt::OffsetFromUTC, 7200);
    // toMSecsSinceEpoch already takes off the 7200-second offset, so 11:30 arrives as 09:30 UTC.
    EXPECT_EQ(_iso_z(TimePoint(std::chrono::milliseconds(plus2.toMSecsSinceEpoch()))),
              QStringLiteral("2026-07-15T09:30:00Z"));
    // Without an argument the time is not fixed by the test, so only its shape can be checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")).match(_iso_z()).hasMatch());
}

// A profile store in its own temporary folder with a known install id, so usage payloads can be
// compared byte for byte. Member order matters: the store needs the folder's path and the consent
// needs the store, and destruction runs in reverse, so the folder goes last.
struct UsageProfile {
    TempFolder folder;
    std::shared_ptr<storage::SettingsStore> store = std::make_shared<storage::SettingsStore>(folder.db());
    Consent consent{store};
    // Runs after `consent` is built, yet the payloads carry this id, so Consent must not be
    // changed to read it once at construction.
    UsageProfile() { store->set(KEY_INSTALL_ID, QStringLiteral("8ad2aaaabbbbccccddddeeeeffff0000")); }
};

// Rows are condensed into totals: two launches give 2, and export_used gives 1. For scans no total
// is sent, only one bucket.
TEST(Payloads, UsageGoldenBytes) {
    UsageProfile p;
    const auto at = at_utc(2026, 7, 15, 9, 30, 0);
    // The two scans differ in bucket on purpose: 26-50 comes first, 1-10 later, and the later one
    // is reported. No override row exists, yet its key must appear with 0.
    std::vector<EventRow> rows = {{1, EVENT_APP_LAUNCHED, {}},
                                  {2, EVENT_APP_LAUNCHED, {}},
                                  {3, EVENT_SCAN_COMPLETED, QStringLiteral("26-50")},
                                  {4, EVENT_EXPORT_USED, {}},
                                  {5, EVENT_SCAN_COMPLETED, QStringLiteral("1-10")}};
    const std::string want =
        R"({"install_id": "8ad2aaaabbbbccccddddeeeeffff0000", "app_version": "1.0.2", "os": "unknown", )"
        R"("events": {"app_launched": 2, "scan_completed": {"device_count_bucket": "1-10"}, )"
        R"("export_used": 1, "override_used": 0}, "ts": "2026-07-15T09:30:00Z"})";
    EXPECT_EQ(to_json_bytes(build_analytics_payload(p.consent, rows, at)).toStdString(), want);
    // A scan without a bucket and an unknown name count for nothing.
    rows.push_back({6, EVENT_SCAN_COMPLETED, {}});
    // An unknown event name must not reach the payload, and this one looks like an address to make
    // such a leak plain. Row 6 must not wipe out the 1-10 bucket either, so the expected bytes
    // stay the same.
    rows.push_back({7, QStringLiteral("10.0.0.1"), QStringLiteral("x")});
    EXPECT_EQ(to_json_bytes(build_analytics_payload(p.consent, rows, at)).toStdString(), want);

    // With no scan at all the "scan_completed" key is left out, unlike the plain counters, which
    // stay at 0.
    const std::vector<EventRow> launches = {{1, EVENT_APP_LAUNCHED, {}}, {2, EVENT_OVERRIDE_USED, {}}};
    EXPECT_EQ(to_json_bytes(build_analytics_payload(p.consent, launches, at)).toStdString(),
              R"({"install_id": "8ad2aaaabbbbccccddddeeeeffff0000", "app_version": "1.0.2", "os": "unknown", )"
              R"("events": {"app_launched": 1, "export_used": 0, "override_used": 1}, "ts": "2026-07-15T09:30:00Z"})");

    // Building the payload makes the install id when there is none.
    UsageProfile fresh;
    // Overwrites the fixture's id with an empty value, which counts as having none. Building the
    // payload then has a side effect: it stores the new id, and the last check compares the two.
    fresh.store->set(KEY_INSTALL_ID, QString());
    const JsonValue made = build_analytics_payload(fresh.consent, launches, at);
    EXPECT_EQ(made.object().find(QStringLiteral("install_id"))->string(), *fresh.store->get(KEY_INSTALL_ID));
}

// Both sides of each boundary are covered: 10 and 11, 25 and 26, 50 and 51. Zero and negative
// counts fall into the lowest bucket, and 50 belongs to "26-50" although the top one is called
// "50+".
TEST(Payloads, BucketForCount) {
    const struct {
        std::int64_t count;
        const char* want;
    } cases[] = {{-3, "1-10"}, {0, "1-10"}, {10, "1-10"}, {11, "11-25"}, {25, "11-25"},
                 {26, "26-50"}, {50, "26-50"}, {51, "50+"}, {1000000, "50+"}};
    for (const auto& c : cases) EXPECT_EQ(bucket_for_count(c.count), QLatin1String(c.want)) << c.count;
}

// Every key in order of appearance, depth first.
QStringList keys_of(const JsonValue& v) {
    // A nested object's keys follow directly after their parent: {"events": {"app_launched": 1},
    // "ts": "x"} gives events, app_launched, ts. Arrays are not entered, so the crash stack adds
    // only its own key.
    QStringList out;
    if (v.is_object())
        for (const auto& [k, item] : v.object().members) out << k << keys_of(item);
    return out;
}
// Reads the keys from the sample's text, which keeps their written order; QJsonObject would return
// them sorted.
QStringList keys_of(const QString& sample) {
    QStringList out;
    // The "re" delimiter is needed because the pattern itself contains )" and would end a plain
    // raw string. The colon must directly follow the closing quote, so the one inside
    // "scan/core:212 run_scan" is not taken for a key.
    static const QRegularExpression key(QStringLiteral(R"re("(\w+)":)re"));
    for (auto it = key.globalMatch(sample); it.hasNext();) out << it.next().captured(1);
    return out;
}

// First pins the wording of each sample line by line, then ties the samples to the real builders
// and parser, so that what the user is shown cannot drift from what is sent.
TEST(Copy, SamplesAreExactAndFollowThePayloads) {
    const auto lines = [](const QString& sample) { return sample.split(QLatin1Char('\n')); };
    // Decodes the escapes: \xe2\x80\x94 is a long dash and \xe2\x80\xa6 an ellipsis. Lines that
    // hold them must be ordinary literals, as a raw string would keep the backslashes.
    const auto u8 = [](const char* text) { return QString::fromUtf8(text); };
    // The Windows build shows its own payloads; this one what it sends from here.
    const QString slug = config::WINDOWS_BUILD ? QStringLiteral("win11") : os_slug();
    // The slug appears in the update request, the readable label in the crash and usage samples.
    const QString os = config::WINDOWS_BUILD ? QStringLiteral("Windows 11") : os_label();
    const QString download = config::WINDOWS_BUILD ? QStringLiteral("Kestrovan-0.2.0-setup.exe")
                                                   : QStringLiteral("Kestrovan-0.2.0-linux-x86_64.tar.gz");
    EXPECT_EQ(lines(SAMPLE_UPDATE_REQUEST),
              QStringList({QStringLiteral("GET ") + UPDATE_URL + QStringLiteral("?v=0.1.0&os=") + slug,
                           u8("    (nothing else \xe2\x80\x94 no id, no cookie; the server keeps an IP-free daily "
                              "count only)")}));
    EXPECT_EQ(lines(SAMPLE_UPDATE_RESPONSE),
              QStringList({u8("{"), u8(R"(  "latest_version": "0.2.0",)"), u8(R"(  "min_supported_version": "0.1.0",)"),
                           u8(R"(  "download_url": ")") + WEBSITE_URL + u8("/download/") + download + u8("\","),
                           u8("  \"sha256\": \"<installer hash \xe2\x80\x94 published so the download can be "
                              "verified; the app never downloads anything itself>\","),
                           u8(R"(  "notes": "One-line summary shown in the notice.",)"), u8(R"(  "mandatory": false,)"),
                           u8(R"(  "published": "2026-07-15")"), u8("}")}));
    EXPECT_EQ(lines(SAMPLE_CRASH),
              QStringList({u8("{"),
                           u8("  \"crash_id\": \"c1f9\xe2\x80\xa6  (random, generated for THIS crash only "
                              "\xe2\x80\x94 not stored anywhere on your machine)\","),
                           u8(R"(  "app_version": "0.1.0",)"), u8(R"(  "os": ")") + os + u8("\","),
                           u8(R"(  "locale": "en-US",)"), u8(R"(  "exception_type": "ValueError",)"),
                           u8(R"(  "stack": [)"), u8(R"(    "scan/core:212 run_scan",)"),
                           u8(R"(    "scan/enrichment:288 resolve_hostname")"), u8("  ],"),
                           u8(R"(  "ts": "2026-07-15T09:30:00Z")"), u8("}")}));
    // The spacing is laid out for reading, such as the blanks inside the scan_completed braces,
    // and differs from the serialized form. Hence the comparison with the payload further down
    // goes by keys only.
    EXPECT_EQ(lines(SAMPLE_ANALYTICS),
              QStringList({u8("{"),
                           u8("  \"install_id\": \"8ad2\xe2\x80\xa6  (random per-install UUID; reset it any time "
                              "in Settings)\","),
                           u8(R"(  "app_version": "0.1.0",)"), u8(R"(  "os": ")") + os + u8("\","),
                           u8(R"(  "events": {)"),
                           u8(R"(    "app_launched": 3,)"),
                           u8(R"(    "scan_completed": { "device_count_bucket": "26-50" },)"),
                           u8(R"(    "export_used": 1,)"), u8(R"(    "override_used": 2)"), u8("  },"),
                           u8(R"(  "ts": "2026-07-15T09:30:00Z")"), u8("}")}));
    for (const QString* s : {&SAMPLE_UPDATE_REQUEST, &SAMPLE_UPDATE_RESPONSE, &SAMPLE_CRASH, &SAMPLE_ANALYTICS}) {
        EXPECT_FALSE(s->endsWith(QLatin1Char('\n')));
        // A build for another system must not show the user Windows names or installer files.
        if (!config::WINDOWS_BUILD) EXPECT_FALSE(s->contains(QStringLiteral("Windows")) || s->contains(QStringLiteral(".exe")));
    }

    // Values differ, but names and order must match: adding, renaming or moving a payload key
    // fails here until the sample follows.
    EXPECT_EQ(keys_of(SAMPLE_CRASH), keys_of(build_crash_payload(QStringLiteral("E"), Traceback{})));
    UsageProfile p;
    // One scan with a bucket is needed, since otherwise the payload would lack the scan_completed
    // keys that the sample shows. The counters appear without rows.
    const std::vector<EventRow> rows = {{1, EVENT_SCAN_COMPLETED, QStringLiteral("26-50")}};
    EXPECT_EQ(keys_of(SAMPLE_ANALYTICS), keys_of(build_analytics_payload(p.consent, rows)));
    EXPECT_EQ(keys_of(SAMPLE_UPDATE_RESPONSE),
              QStringList({"latest_version", "min_supported_version", "download_url", "sha256", "notes", "mandatory",
                           "published"}));
    // The sample answer must also work as a real manifest: valid JSON, with a 0.2.0 that is newer
    // than the 0.1.0 passed in.
    const auto sample_info = parse_update_response(
        QJsonDocument::fromJson(SAMPLE_UPDATE_RESPONSE.toUtf8()).object(), QStringLiteral("0.1.0"));
    ASSERT_TRUE(sample_info);
    EXPECT_EQ(sample_info->published, QStringLiteral("2026-07-15"));
}

TEST(Copy, DisclosureTexts) {
    // Pins the number of texts, so adding or removing an entry in TEXTS means changing this figure
    // too.
    EXPECT_EQ(std::size(TEXTS), 17u);
    EXPECT_STREQ(TITLE, "Before you start");
    EXPECT_STREQ(SETTINGS_CARD_TITLE, "Data & privacy");
    EXPECT_EQ(QString::fromUtf8(CLOSING),
              QString::fromUtf8("Turn any of these off and Kestrovan works exactly the same \xe2\x80\x94 no feature "
                                "depends on them, and you won't be asked again."));
    // House style for each text: straight apostrophes, no spaced hyphen standing in for a long
    // dash, and a single line.
    for (const char* text : TEXTS) {
        const QString s = QString::fromUtf8(text);
        EXPECT_FALSE(s.contains(QChar(0x2019))) << text;  // ASCII apostrophes
        EXPECT_FALSE(s.contains(QStringLiteral(" - "))) << text;
        EXPECT_FALSE(s.contains(QStringLiteral("\n"))) << text;
    }
    // U+2014 is the long dash. Counting it catches a dash that was lost or swapped for another
    // character, which the loop's search for " - " would miss if the spaces went too.
    EXPECT_EQ(QString::fromUtf8(UPDATE_CRASH_DESC).count(QChar(0x2014)), 2);
    EXPECT_EQ(QString::fromUtf8(INTRO).count(QChar(0x2014)), 2);
}

}  // namespace
}  // namespace kestrovan::telemetry
