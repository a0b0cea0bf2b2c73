// Main of the widget tests: one QApplication (offscreen unless the caller
// chose a platform), set up as the program's start-up does.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/ui/app.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    kestrovan::test::init_ui_test_application();
    return RUN_ALL_TESTS();
}
