/*
 * Renders two pieces of UI to images and checks them by pixels as well as by widget state. The
 * main window is shot at one size in English and Arabic, and a pixel from each column shows that
 * the layout mirrors. The damaged-data box is built directly, captured once, and its labels and
 * buttons are then compared with that same image.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "kestrovan/ui/dialogs/profile_prompts.h"
#include "kestrovan/ui/shell/main_window.h"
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
        // The mirror of sidebar_x: 116 is half of 232, so in Arabic the two sample points swap,
        // the page at x = 116 and the sidebar at x = 1250.
        const int page_x = shot.language == "ar" ? 116 : 1366 - 116;
        const qreal dpr = shot.image.devicePixelRatio();
        // Image pixels are device pixels, so the logical points are scaled first: at a ratio of 2,
        // (116, 330) reads (232, 660).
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
    // The capture below takes its size from the box, so the box must be laid out first.
    box->adjustSize();
    const QImage image = test::take_screenshot(*box, "damaged_data_prompt", box->size());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.deviceIndependentSize().toSize(), box->size());
    // What the user reads: the message, the folder of the file, and both answers on the box.
    auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Kestrovan's saved-data file is damaged and can't be opened."));
    auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(info->text().contains(QStringLiteral("/home/user/.local/share/Kestrovan")))
        << info->text().toStdString();
    const QColor background = image.pixelColor(0, 0);
    for (const QString& answer : {QStringLiteral("Reset Kestrovan data"), QStringLiteral("Quit")}) {
        SCOPED_TRACE(answer.toStdString());
        QPushButton* button = nullptr;
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == answer) button = b;
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        // A button's own position is relative to its direct parent, so it is mapped to the box
        // before the bounds check.
        const QRect on_box(button->mapTo(box.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(box->rect().contains(on_box));
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(answer));
        // The button is drawn: its frame or its text differ from the box's background.
        const qreal dpr = image.devicePixelRatio();
        // Clipped to the image because pixelColor() outside it returns an invalid colour, which
        // would count as drawn.
        const QRect px = QRect(on_box.topLeft() * dpr, on_box.size() * dpr).intersected(image.rect());
        int drawn = 0;
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) drawn += image.pixelColor(x, y) != background;
        EXPECT_GT(drawn, 0);
    }
    box->close();
}

}  // namespace
}  // namespace kestrovan::ui
