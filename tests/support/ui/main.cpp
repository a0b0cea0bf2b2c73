// Main of the widget tests: one QApplication (offscreen unless the caller
// chose a platform), set up as the program's start-up does.
#include <gtest/gtest.h>

#include <QApplication>

#include "kestrovan/slot_guard.h"
#include "support/ui/app.h"

namespace {

// Each test starts a fresh run for the per-run limit of failure reports.
class FreshFailureReports final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kestrovan::_forget_reported_failures(); }
};

}  // namespace

int main(int argc, char** argv) {
    // Plain offscreen means one 1920 x 1080 desktop (Qt's own default is 800 x 600).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KESTROVAN_TEST_DATA_DIR "/offscreen_1920x1080.json");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFailureReports);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    kestrovan::test::init_ui_test_application();
    return RUN_ALL_TESTS();
}
