// The interface layer in a process that never makes an application object.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/log_capture.h"

namespace {

// The manager is one object for the whole process, so the initial "light" holds only while no
// earlier test in this process has applied another mode. This test leaves it at "dark".
TEST(NoApplication, ThemeStoresTheModeAndSignalsOnce) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto& theme = kestrovan::ui::ThemeManager::instance();
    EXPECT_EQ(theme.mode(), "light");
    theme.set_template_path(QStringLiteral("/nonexistent/kestrovan.qss"));  // never read without an application
    int signals_seen = 0;
    QObject::connect(&theme, &kestrovan::ui::ThemeManager::themeChanged, [&] { ++signals_seen; });
    // With an application present a missing template makes apply throw, so the lack of an
    // exception shows that the file was not opened.
    EXPECT_NO_THROW(theme.apply(QStringLiteral("dark")));
    EXPECT_EQ(theme.mode(), "dark");
    EXPECT_EQ(signals_seen, 1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Without an application the text helpers return their input as it is: no direction marks are
// added, and an untranslated key stands for itself.
TEST(NoApplication, DirectionIsLeftToRight) {
    EXPECT_FALSE(kestrovan::app_is_rtl());
    EXPECT_EQ(kestrovan::ltr(QString()), QString());
    EXPECT_EQ(kestrovan::ltr(QStringLiteral("10.0.0.1")), "10.0.0.1");
    EXPECT_EQ(kestrovan::leading_align(), Qt::Alignment(Qt::AlignLeft));
    EXPECT_EQ(kestrovan::t("Scan"), "Scan");
}

TEST(NoApplication, FontsFallBackWithoutTouchingTheFontDatabase) {
    // The capture must exist before load_font runs, or the message would be missed.
    kestrovan::test::LogCapture logs;
    EXPECT_EQ(kestrovan::ui::load_font(), "Courier New");
    EXPECT_EQ(logs.messages(kestrovan::log::Level::Debug, "kestrovan.ui.theme"),
              std::vector<std::string>{"JetBrains Mono not registered; using Courier New fallback"});
}

}  // namespace
