// The notice of a handler that failed: one line with the store's or the
// system's reason, nothing for a failure said where it happened, and a damaged
// profile file handed to the damage watch instead of a toast.
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <QLabel>
#include <QtTest/QTest>

#include "kestrovan/errors.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {
namespace {

// Store errors, the system error and ValueError keep their reason after the colon. The
// logic_error, the bad_alloc and the thrown int give the bare sentence, so internal wording stays
// off the screen. StoreUnavailableError shows the cause wrapped inside it, not the path it
// carries.
TEST(FailureNotice, OneLineWithTheReasonOfTheStoreOrTheSystemOnly) {
    const struct Case {
        const char* name;
        std::exception_ptr failure;
        // The system error row builds this text from what() instead of a literal, because the
        // wording for an error code comes from the standard library and differs between platforms.
        QString said;
    } cases[] = {
        {"engine error", std::make_exception_ptr(storage::SqliteError(5, "database is locked")),
         QStringLiteral("This action failed: database is locked")},
        {"store that cannot open",
         std::make_exception_ptr(storage::StoreUnavailableError(
             QStringLiteral("/p/kestrovan.db"), std::make_exception_ptr(storage::SqliteError(13, "database or disk is full")))),
         QStringLiteral("This action failed: database or disk is full")},
        {"system error",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_space_on_device), "Cannot write")),
         QStringLiteral("This action failed: ") +
             QString::fromUtf8(std::system_error(std::make_error_code(std::errc::no_space_on_device), "Cannot write").what())},
        {"bad input", std::make_exception_ptr(ValueError(std::string("Not a MAC address: 'x'"))),
         QStringLiteral("This action failed: Not a MAC address: 'x'")},
        {"a fault of the program", std::make_exception_ptr(std::logic_error("vector index 7 out of range")),
         QStringLiteral("This action failed.")},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), QStringLiteral("This action failed.")},
        {"not an exception", std::make_exception_ptr(42), QStringLiteral("This action failed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failed_action_text(c.failure), c.said);
    }
}

TEST(FailureNotice, AFailureMarkedAsToldIsLeftOutAndTheNextIsNot) {
    std::vector<std::exception_ptr> noticed;
    set_failure_notice([&noticed](std::exception_ptr failure) { noticed.push_back(failure); });
    guard_slot("test.told", [] {
        try {
            throw std::runtime_error("said in place");
        } catch (...) {
            // The bare throw that follows rethrows this same exception object, so guard_slot meets
            // the failure that was marked. Throwing a new one would be a different failure,
            // without the mark.
            mark_failure_told(std::current_exception());
            throw;
        }
    });
    EXPECT_TRUE(noticed.empty());
    guard_slot("test.other", [] { throw std::runtime_error("not said"); });
    // The notice holds a reference to the local vector, so it is removed before the test can leave
    // through the assertion below.
    set_failure_notice({});
    ASSERT_EQ(noticed.size(), 1u);
    EXPECT_EQ(describe_failure(noticed[0]), "not said");
}

TEST(FailureNotice, ADamagedFileGoesToTheWatchWhileAHandlerAnswersItElseItIsAToast) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPointer<QWidget> anchor(&window);
    const std::exception_ptr damaged =
        std::make_exception_ptr(storage::SqliteError(11, "database disk image is malformed"));
    // Gives an empty string both when no toast exists and when one exists but is hidden.
    const auto toast_text = [&window] {
        auto* toast = window.findChild<Toast*>();
        return toast && toast->isVisible() ? toast->label()->text() : QString();
    };

    int answered = 0;
    // Discards a damage report left by an earlier test, which would otherwise be mixed up with the
    // one checked below.
    take_damaged_profile();
    set_damaged_profile_handler([&answered] { ++answered; });
    tell_failed_action(damaged, anchor);
    // Told twice before any wait: the two reports must lead to one call of the handler.
    tell_failed_action(damaged, anchor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered > 0; }, 5000));
    // The handler refers to the local counter, and removing it also sets up the second half of the
    // test, where nothing answers.
    set_damaged_profile_handler({});
    EXPECT_EQ(answered, 1);
    // Taking the report also clears it. That is why the check at the end can show that the toast
    // path recorded nothing new.
    EXPECT_EQ(take_damaged_profile(), std::optional<std::string>("database disk image is malformed"));
    EXPECT_EQ(toast_text(), QString());

    // Nothing answers it now (after a reset): said as any other failure.
    tell_failed_action(damaged, anchor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast_text().isEmpty(); }, 5000));
    EXPECT_EQ(toast_text(), QStringLiteral("This action failed: database disk image is malformed"));
    EXPECT_FALSE(take_damaged_profile().has_value());
}

}  // namespace
}  // namespace kestrovan::ui
