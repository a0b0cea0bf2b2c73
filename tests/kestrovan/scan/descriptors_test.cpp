/*
 * Checks how the scan deals with a shortage of file descriptors: which errors count as one, how
 * the open-file limit is raised, and how a blocking open keeps trying until one is free. The
 * errors are made up from error codes, so no test really uses up its descriptors.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>

#include <asio/error.hpp>

#include "kestrovan/scan/descriptors.h"

using namespace kestrovan::scan;

TEST(Descriptors, OutOfDescriptorsInEveryCategoryTheScanMeets) {
    EXPECT_TRUE(out_of_descriptors(EMFILE));
    EXPECT_TRUE(out_of_descriptors(ENFILE));
    EXPECT_FALSE(out_of_descriptors(ECONNREFUSED));
    // asio reports socket errors in a system category of its own.
    EXPECT_TRUE(out_of_descriptors(std::error_code(EMFILE, asio::error::get_system_category())));
    EXPECT_TRUE(out_of_descriptors(std::error_code(ENFILE, std::system_category())));
    EXPECT_TRUE(out_of_descriptors(std::make_error_code(std::errc::too_many_files_open)));
    EXPECT_FALSE(out_of_descriptors(std::error_code(ETIMEDOUT, asio::error::get_system_category())));
    EXPECT_FALSE(out_of_descriptors(std::error_code()));
    // The same number in an unrelated category is something else.
    EXPECT_FALSE(out_of_descriptors(std::error_code(EMFILE, asio::error::get_misc_category())));
}

TEST(Descriptors, StartUpRaisesTheSoftOpenFileLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The test needs room between its soft limit of 64 and a finite hard limit, or there is no
    // raise to see.
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 128) GTEST_SKIP() << "no finite hard limit to raise to";
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto raised = raise_open_file_limit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    // Restores the limit before the first assertion on the result, because a failing ASSERT leaves
    // the test at once and would keep the changed limit for later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(raised);
    EXPECT_EQ(*raised, static_cast<std::uint64_t>(saved.rlim_max));
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}

TEST(Descriptors, BlockingOpeningWaitsUntilADescriptorIsFree) {
    int attempts = 0;
    const auto waits_before = descriptor_waits();
    const std::error_code ec = open_waiting_for_descriptor_blocking([&attempts] {
        // Calls one to three report EMFILE and the fourth succeeds, hence the four attempts
        // expected below.
        return ++attempts < 4 ? std::error_code(EMFILE, std::system_category()) : std::error_code();
    });
    EXPECT_FALSE(ec);
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(descriptor_waits(), waits_before + 1);  // one opening waited, however often it tried
    // Any other failure is reported at once.
    attempts = 0;
    EXPECT_EQ(open_waiting_for_descriptor_blocking([&attempts] {
                  ++attempts;
                  return std::error_code(EACCES, std::system_category());
              }),
              std::error_code(EACCES, std::system_category()));
    EXPECT_EQ(attempts, 1);
}
