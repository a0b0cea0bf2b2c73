/*
 * Covers the way from the raw bytes of the system's ping to a latency in milliseconds. A table
 * feeds texts to parse_ping_latency_ms(), and further tests check the console constants and the
 * decoding that comes before parsing. Damaged bytes must turn into replacement characters, so that
 * a latency beside them can still be read.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kestrovan/util.h"

using kestrovan::parse_ping_latency_ms;

namespace {

// An absent output and an absent latency are both nullopt, which keeps them apart from an empty
// text and from 0 ms.
struct LatencyCase {
    const char* name;
    std::optional<QString> output;
    std::optional<double> expected;
};

class PingLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(PingLatency, ParsesTheFirstMillisecondValue) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_ping_latency_ms(c.output), c.expected) << c.name;
}

// The unit must end at a word boundary, so "12msec" gives nothing, and a number that continues a
// word or an address is refused whole: "x2.5ms" yields neither 2.5 nor 5. A comma counts as a
// decimal point, and "<1ms" reads as 1.0.
const LatencyCase kLatencyCases[] = {
    {"absent", std::nullopt, std::nullopt},
    {"empty", QString(), std::nullopt},
    {"windows_reply", QStringLiteral("Reply from 192.168.1.1: bytes=32 time=3ms TTL=64"), 3.0},
    {"iputils_reply",
     QStringLiteral("PING 10.0.0.2 (10.0.0.2) 56(84) bytes of data.\n"
                    "64 bytes from 10.0.0.2: icmp_seq=1 ttl=64 time=0.422 ms\n\n"
                    "--- 10.0.0.2 ping statistics ---\n"
                    "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                    "rtt min/avg/max/mdev = 0.422/0.422/0.422/0.000 ms\n"),
     0.422},
    {"sub_millisecond", QStringLiteral("Reply from 10.0.0.1: bytes=32 time<1ms TTL=128"), 1.0},
    {"comma_decimal", QStringLiteral("Respuesta desde 10.0.0.1: bytes=32 tiempo=1,5 ms TTL=64"), 1.5},
    {"upper_case_with_blank", QStringLiteral("3 MS"), 3.0},
    {"no_break_space", QStringLiteral("time=3\u00A0ms"), 3.0},
    {"narrow_no_break_space", QStringLiteral("time=3\u202Fms"), 3.0},
    {"no_word_boundary", QStringLiteral("12msec"), std::nullopt},
    {"after_letter_and_dot", QStringLiteral("x2.5ms"), std::nullopt},
    {"inside_an_address", QStringLiteral("10.0.0.1ms"), std::nullopt},
    {"timed_out", QStringLiteral("Request timed out.\n1 packets transmitted, 0 received, 100% packet loss"),
     std::nullopt},
    {"first_match_wins", QStringLiteral("time=2ms\nMinimum = 1ms, Maximum = 9ms, Average = 5ms"), 2.0},
    {"arabic_indic_digits", QStringLiteral("time=\u0661\u0662.\u0665 ms"), 12.5},
    {"devanagari_digits", QStringLiteral("\u0968 ms"), 2.0},
    {"digits_outside_the_bmp", QStringLiteral("time=\U000104A3,\U000104A5 ms"), 3.5},
};

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PingLatency, testing::ValuesIn(kLatencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleOutput, ConstantsOnThisPlatform) {
    EXPECT_EQ(kestrovan::NO_WINDOW, 0u);
    // No "oem" codec exists here: absent, and the OS ping decodes as UTF-8.
    EXPECT_FALSE(kestrovan::_resolve_console_encoding().has_value());
    EXPECT_FALSE(kestrovan::CONSOLE_ENCODING.has_value());
    EXPECT_EQ(kestrovan::CONSOLE_ERRORS, QStringLiteral("replace"));
}

TEST(ConsoleOutput, DecodingReplacesInvalidBytesInsteadOfFailing) {
    // The length counts bytes: 9 for the prefix, 2 invalid, 4 for the blank and "caf", 2 for the
    // accented letter. Each invalid byte gets a replacement character of its own.
    const QByteArray bytes("time=3ms \xff\xfe caf\xc3\xa9", 17);
    const QString text = kestrovan::decode_console_output(bytes);
    EXPECT_EQ(text, QStringLiteral("time=3ms \uFFFD\uFFFD caf\u00E9"));
    EXPECT_EQ(parse_ping_latency_ms(text), 3.0);
}

TEST(ConsoleOutput, DecodingReplacesASequenceCutShortAtTheEnd) {
    const QString text = kestrovan::decode_console_output(QByteArray("time=3ms \xe2\x82"));
    // The prefix is 9 characters long, so at least one replacement must follow; how many stand for
    // the cut sequence is left open.
    ASSERT_GT(text.size(), 9);
    EXPECT_TRUE(text.startsWith(QStringLiteral("time=3ms ")));
    for (const QChar c : text.mid(9)) EXPECT_EQ(c, QChar(0xFFFD));
}

}  // namespace
