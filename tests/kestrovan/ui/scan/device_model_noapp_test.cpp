// The device table's fonts before any application object exists.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kestrovan/ui/scan/device_model.h"

namespace kestrovan::ui {
namespace {

TEST(DeviceTableFontsWithoutApplication, MonoFallsBackToCourierNew) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const QFont mono = _mono_font();
    EXPECT_EQ(mono.family(), "Courier New");
    EXPECT_EQ(mono.pixelSize(), 12);
    EXPECT_EQ(mono.weight(), QFont::Normal);
    EXPECT_EQ(_mono_font(QFont::DemiBold, 12).family(), "Courier New");
    EXPECT_EQ(_ui_font().family(), "Inter");
}

}  // namespace
}  // namespace kestrovan::ui
