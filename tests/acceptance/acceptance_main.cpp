// Main of the acceptance walk: as root the process first moves into a private
// network namespace (it becomes the scanner host of the lab), then makes the
// core application object the probe client's local socket needs.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/lab.h"

int main(int argc, char** argv) {
    if (!kestrovan::test::enter_private_network_namespace_as_root()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    return RUN_ALL_TESTS();
}
