/*
 * Covers printf-style message formatting and the routing of records to sinks. Loggers are matched
 * to a sink by dotted name and level, and a warning that no sink takes is expected on stderr.
 */
#include <gtest/gtest.h>

#include "kestrovan/log.h"
#include "support/log_capture.h"

using kestrovan::log::format;

TEST(Log, FormatsPrintfPlaceholders) {
    EXPECT_EQ(format("Starting %s scan of %s (%d hosts)", {std::string("sendarp"), std::string("10.0.0.0/24"), std::int64_t(254)}),
              "Starting sendarp scan of 10.0.0.0/24 (254 hosts)");
    EXPECT_EQ(format("%.1f ms, 100%%", {12.345}), "12.3 ms, 100%");
    // A placeholder without an argument stays in the text.
    EXPECT_EQ(format("%s and %s", {std::string("one")}), "one and %s");
    // The argument's own type decides the output, so a string given to %d is printed as it is.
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

TEST(Log, ScopedSinkLeavesOtherLoggersToTheFallback) {
    std::vector<std::string> seen;
    // The scope matches whole name parts: "kestrovan.scan.core" lies below "kestrovan.scan", but
    // "kestrovan.scanner" only shares its letters.
    int id = kestrovan::log::add_sink([&](const kestrovan::log::Record& r) { seen.push_back(r.logger); },
                                      kestrovan::log::Level::Info, "kestrovan.scan");
    kestrovan::log::Logger child("kestrovan.scan.core"), sibling("kestrovan.scanner"), other("kestrovan.storage");
    EXPECT_TRUE(child.enabled(kestrovan::log::Level::Info));
    EXPECT_FALSE(sibling.enabled(kestrovan::log::Level::Info));
    EXPECT_FALSE(other.enabled(kestrovan::log::Level::Info));
    child.info("a");
    sibling.info("b");
    testing::internal::CaptureStderr();
    other.warning("goes to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "goes to stderr\n");
    // The sink holds a reference to seen, so it has to be removed before that vector goes out of
    // scope.
    kestrovan::log::remove_sink(id);
    EXPECT_EQ(seen, std::vector<std::string>{"kestrovan.scan.core"});
}
