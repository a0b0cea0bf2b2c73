// Main of the interface lab tests: as root the process first moves into a
// private network namespace (a child started by a test with KESTROVAN_LAB_CHILD
// set stays in its parent's), then sets the application up as the widget
// tests' main does.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/lab.h"
#include "support/ui/app.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("KESTROVAN_LAB_CHILD") && !kestrovan::test::enter_private_network_namespace_as_root())
        return 1;
    // Plain offscreen means one 1920 x 1080 desktop (Qt's own default is 800 x 600).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KESTROVAN_TEST_DATA_DIR "/offscreen_1920x1080.json");
    ::testing::InitGoogleTest(&argc, argv);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    kestrovan::test::init_ui_test_application();
    return RUN_ALL_TESTS();
}
