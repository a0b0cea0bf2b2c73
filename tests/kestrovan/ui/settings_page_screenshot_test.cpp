// The settings page as a person sees it, in English and Arabic, wide and narrow.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kestrovan/ui/settings_page.h"
#include "kestrovan/ui/theme.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

TEST(SettingsPageScreenshots, PageInEnglishAndArabicWideAndNarrow) {
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("kestrovan.db"));
    auto settings = std::make_shared<storage::SettingsStore>(db);
    settings->set(storage::SCAN_SUBNET, QStringLiteral("192.168.10.0/24"));
    auto sites = std::make_shared<storage::SiteStore>(db);
    auto labels = std::make_shared<storage::LabelStore>(db);
    const auto shots = test::take_screenshots(
        "settings_page",
        [&] {
            return std::unique_ptr<QWidget>(new SettingsPage(
                {.settings_store = settings, .site_store = sites, .label_store = labels}));
        },
        {{1366, 900}, {700, 900}});
    ASSERT_EQ(shots.size(), 4u);
    const QColor card = token_color(QStringLiteral("card"));
    for (const auto& shot : shots) {
        SCOPED_TRACE((shot.language + QLatin1Char(' ') + QString::number(shot.size.width())).toStdString());
        EXPECT_EQ(shot.image.deviceIndependentSize().toSize(), shot.size);
        const qreal dpr = shot.image.devicePixelRatio();
        // The longest unbroken run of card colour across a line: the cards span the
        // column between its 22 px margins (a vertical scroll bar may take
        // up to 20 px on one side), at every width.
        int best_first = -1, best_last = -1;
        for (int y = 100; y < 400; y += 10) {
            int first = -1;
            for (int x = 0; x <= shot.size.width(); ++x) {
                const bool in_card = x < shot.size.width() && shot.image.pixelColor(QPoint(x, y) * dpr) == card;
                if (in_card && first < 0) first = x;
                if (in_card || first < 0) continue;
                if (x - 1 - first > best_last - best_first) best_first = first, best_last = x - 1;
                first = -1;
            }
        }
        EXPECT_GE(best_first, 22);
        EXPECT_LE(best_first, 45);
        EXPECT_GE(best_last, shot.size.width() - 45);
        EXPECT_LE(best_last, shot.size.width() - 23);
    }
}

}  // namespace
}  // namespace kestrovan::ui
