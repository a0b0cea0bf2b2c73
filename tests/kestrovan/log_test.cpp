#include <gtest/gtest.h>

#include "kestrovan/log.h"
#include "support/log_capture.h"

using kestrovan::log::format;

TEST(Log, FormatsPrintfPlaceholders) {
    EXPECT_EQ(format("Starting %s scan of %s (%d hosts)", {std::string("sendarp"), std::string("10.0.0.0/24"), std::int64_t(254)}),
              "Starting sendarp scan of 10.0.0.0/24 (254 hosts)");
    EXPECT_EQ(format("%.1f ms, 100%%", {12.345}), "12.3 ms, 100%");
    EXPECT_EQ(format("%s and %s", {std::string("one")}), "one and %s");
    EXPECT_EQ(format("%d", {std::string("x")}), "x");
}

TEST(Log, SinkSeesRecordsByLogger) {
    kestrovan::test::LogCapture cap;
    kestrovan::log::Logger logger("kestrovan.test");
    logger.info("hello %s", QStringLiteral("world"));
    logger.warning("n=%d", 3);
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].logger, "kestrovan.test");
    EXPECT_EQ(recs[0].message, "hello world");
    EXPECT_EQ(cap.messages(kestrovan::log::Level::Warning), std::vector<std::string>{"n=3"});
}
