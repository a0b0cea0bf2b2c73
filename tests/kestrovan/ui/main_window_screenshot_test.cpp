/*
 * Renders the main window at its first-run size and the damaged-database prompt, then checks the
 * resulting images. The window is handed over as a factory and comes back as two shots tagged with
 * their language, whereas the prompt is built, sized and closed by the test itself.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "kestrovan/ui/main_window.h"
#include "kestrovan/ui/profile_prompts.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

TEST(MainWindowScreenshots, FirstRunSizeInEnglishAndArabic) {
    const auto shots = test::take_screenshots(
        "main_window", [] { return std::unique_ptr<QWidget>(new MainWindow()); }, {{1366, 660}});
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.language.toStdString());
        EXPECT_EQ(shot.image.deviceIndependentSize().toSize(), QSize(1366, 660));
        // The sidebar's column (232 px) stands at the leading edge.
        const int sidebar_x = shot.language == "ar" ? 1366 - 116 : 116;
        const int page_x = shot.language == "ar" ? 116 : 1366 - 116;
        const qreal dpr = shot.image.devicePixelRatio();
        // pixelColor counts physical pixels, so the logical points are scaled first: at a ratio of
        // 2, (116, 330) is read at (232, 660). Asserting inequality alone keeps the test
        // independent of the theme's actual colours.
        EXPECT_NE(shot.image.pixelColor(QPoint(sidebar_x, 330) * dpr), shot.image.pixelColor(QPoint(page_x, 330) * dpr));
    }
}

}  // namespace
}  // namespace kestrovan::ui

namespace kestrovan::ui {
namespace {

// The prompts are English in every language: they come before the catalogues.
TEST(MainWindowScreenshots, DamagedDataPrompt) {
    auto box = make_corrupt_db_box(QStringLiteral("/home/user/.local/share/Kestrovan/kestrovan.db"));
    box->adjustSize();
    const QImage image = test::take_screenshot(*box, "damaged_data_prompt", box->size());
    EXPECT_FALSE(image.isNull());
    box->close();
}

}  // namespace
}  // namespace kestrovan::ui
