// Redaction of addresses and paths in crash reports.
#include <gtest/gtest.h>

#include "kestrovan/telemetry/scrubber.h"

namespace kestrovan::telemetry {
namespace {

// Covers redaction from single strings up to whole reports. scrub_text replaces address shapes,
// _relativize shortens a path, scrub_stack shows both applied to a frame, and scrub_report carries
// the text rule through nested values. The tables also list near misses that must stay as they
// are, so a wider pattern fails as surely as a narrower one.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(ScrubText, RedactsMacAndAddressShapes) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", "<mac>"},
        {"aa-bb-cc-dd-ee-ff", "<mac>"},
        {"aa:bb-cc:dd-ee:ff", "<mac>"},
        {"AA:BB:CC:DD:EE:FF:00", "<mac>:00"},
        {"AABB.CCDD.EEFF", "AABB.CCDD.EEFF"},
        {"aabbccddeeff", "aabbccddeeff"},
        {"aa:bb:cc:dd:ee:ff1", "<ip>"},
        {"192.168.1.10", "<ip>"},
        {"0.0.0.0", "<ip>"},
        {"999.999.999.999", "<ip>"},
        {"1.0.2.3", "<ip>"},
        {"1.0.2", "1.0.2"},
        {"10.0.0.1:8080", "<ip>:8080"},
        {"192.168.1.10/24", "<ip>/24"},
        {"1.2.3.4.5", "<ip>.5"},
        {"\xd9\xa1\xd9\xa9\xd9\xa2.\xd9\xa1\xd9\xa6\xd9\xa8.\xd9\xa1.\xd9\xa1\xd9\xa0", "<ip>"},  // Arabic-Indic
        {"_\xd9\xa1\xd9\xa9\xd9\xa2.\xd9\xa1\xd9\xa6\xd9\xa8.\xd9\xa1.\xd9\xa1\xd9\xa0",
         "_\xd9\xa1\xd9\xa9\xd9\xa2.\xd9\xa1\xd9\xa6\xd9\xa8.\xd9\xa1.\xd9\xa1\xd9\xa0"},
        {"_192.168.1.10", "_192.168.1.10"},
        {"fe80::1", "<ip>"},
        {"1:2:3:4", "<ip>"},
        {"12:34:56:78", "<ip>"},
        {"2001:0db8:85a3:0000:0000:8a2e:0370:7334", "<ip>"},
        {"12:34:56", "12:34:56"},
        {"2026-07-15T09:30:00Z", "2026-07-15T09:30:00Z"},
        {"::1", "::1"},
        {"at ::1", "at ::1"},
        {"[::1]", "[::1]"},
        {"x::1", "x<ip>"},
        {"caf\xc3\xa9::1", "caf\xc3\xa9<ip>"},  // é is a word character
        {"\xc3\xa9" "192.168.1.10", "\xc3\xa9" "192.168.1.10"},  // no boundary before the quad
        {"MAC aa:bb:cc:dd:ee:ff at 10.1.2.3", "MAC <mac> at <ip>"},
        {"", ""},
        {"ValueError", "ValueError"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_text(u(c.in)), u(c.want)) << c.in;
}

TEST(ScrubText, RelativizeKeepsOnlyThePackageTail) {
    // The cut falls after the last "kestrovan" folder, matched by case, so
    // a/kestrovan/b/kestrovan/c gives c. Without such a folder only the last path component is
    // left, and backslashes come out as slashes.
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {R"(C:\Users\someone\src\kestrovan\scan\core)", "scan/core"},
        {"/home/someone/kestrovan/telemetry/transport", "telemetry/transport"},
        {R"(C:/work\kestrovan/ui\theme)", "ui/theme"},
        {"a/kestrovan/b/kestrovan/c", "c"},
        {R"(C:\Runtime\lib\json\decoder)", "decoder"},
        {R"(C:\x\kestrovan)", "kestrovan"},
        {R"(C:\Users\Kestrovan\tool)", "tool"},
        {"dir/", ""},
        {"kestrovan/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_relativize(u(c.in)), u(c.want)) << c.in;
}

TEST(ScrubText, StackLinesAndReports) {
    const std::vector<StackFrame> frames = {
        {QStringLiteral(R"(C:\build\kestrovan\scan\core)"), 120, QStringLiteral("_process")},
        {QString(), 7, QStringLiteral("f")},
        {QStringLiteral("/src/kestrovan/x.cpp"), std::nullopt, QStringLiteral("g")},
        {QStringLiteral("/home/u/kestrovan/10.0.0.1/a.cpp"), 3, QStringLiteral("h")},
    };
    EXPECT_EQ(scrub_stack(frames), QStringList({QStringLiteral("scan/core:120 _process"), QStringLiteral("?:7 f"),
                                                QStringLiteral("x.cpp:None g"), QStringLiteral("<ip>/a.cpp:3 h")}));
    EXPECT_EQ(stack_frames(std::nullopt), QStringList());
    EXPECT_EQ(stack_frames(Traceback{frames[1]}), QStringList({QStringLiteral("?:7 f")}));

    JsonObject inner;
    // The same address serves as key and inside the value, to show that keys are kept and only
    // values are scrubbed.
    inner.add(QStringLiteral("10.0.0.9"), QStringLiteral("host 10.0.0.9"));
    JsonObject report;
    report.add(QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("aa:bb:cc:dd:ee:ff"))
        .add(QStringLiteral("n"), 192)
        .add(QStringLiteral("b"), true)
        .add(QStringLiteral("none"), nullptr)
        .add(QStringLiteral("list"), JsonArray{QStringLiteral("1.2.3.4"), JsonArray{QStringLiteral("fe80::1")}, inner});
    JsonObject want_inner;
    want_inner.add(QStringLiteral("10.0.0.9"), QStringLiteral("host <ip>"));
    JsonObject want;
    want.add(QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("<mac>"))
        .add(QStringLiteral("n"), 192)
        .add(QStringLiteral("b"), true)
        .add(QStringLiteral("none"), nullptr)
        .add(QStringLiteral("list"), JsonArray{QStringLiteral("<ip>"), JsonArray{QStringLiteral("<ip>")}, want_inner});
    const JsonValue input = report;
    EXPECT_EQ(scrub_report(input), JsonValue(want));
    EXPECT_EQ(input, JsonValue(report));  // the input is not modified
}

}  // namespace
}  // namespace kestrovan::telemetry
