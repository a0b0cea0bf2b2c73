// The settings page as a person sees it, in English and Arabic, wide and narrow.
#include <gtest/gtest.h>

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include "kestrovan/ui/settings/settings_page.h"
#include "support/ui/app.h"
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
    for (const QString& lang : test::SCREENSHOT_LANGUAGES) {
        test::ScopedLanguage language(lang);
        for (const QSize size : {QSize(1366, 900), QSize(700, 900)}) {
            SCOPED_TRACE((lang + QLatin1Char(' ') + QString::number(size.width())).toStdString());
            SettingsPage page({.settings_store = settings, .site_store = sites, .label_store = labels});
            const QImage image = test::take_screenshot(page, QStringLiteral("settings_page"), size);
            EXPECT_EQ(image.deviceIndependentSize().toSize(), size);
            // The column follows the viewport and every card spans it between
            // the body's 22 px side margins.
            auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
            QWidget* body = scroll->widget();
            EXPECT_EQ(body->width(), scroll->viewport()->width());
            const auto cards = body->findChildren<QFrame*>(QStringLiteral("settingsCard"), Qt::FindDirectChildrenOnly);
            ASSERT_EQ(cards.size(), 5);
            for (QFrame* card : cards) {
                EXPECT_EQ(card->x(), 22);
                EXPECT_EQ(card->width(), body->width() - 44);
            }
        }
    }
}

// The Startup & updates card idle and while a check runs (the button in its
// checking state), in a window short enough that the card is in view.
TEST(SettingsPageScreenshots, StartupCardIdleAndChecking) {
    QTemporaryDir tmp;
    auto settings = std::make_shared<storage::SettingsStore>(tmp.filePath(QStringLiteral("kestrovan.db")));
    settings->set(storage::STARTUP_LAUNCH, QStringLiteral("1"));
    for (const QString& lang : test::SCREENSHOT_LANGUAGES) {
        test::ScopedLanguage language(lang);
        for (const bool checking : {false, true}) {
            SCOPED_TRACE((lang + (checking ? " checking" : " idle")).toStdString());
            SettingsPage page({.settings_store = settings});
            ASSERT_NE(page._check_updates_btn, nullptr);
            if (checking) {
                page._check_updates_btn->setEnabled(false);
                page._check_updates_btn->setText(t(settings_texts::CHECKING));
            }
            const QImage image = test::take_screenshot(
                page, checking ? QStringLiteral("settings_startup_checking") : QStringLiteral("settings_startup_idle"),
                QSize(1000, 760));
            EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(1000, 760));
            // The button sits at the footer's trailing edge.
            QWidget* btn = page._check_updates_btn;
            QWidget* footer = btn->parentWidget();
            if (lang == QLatin1String("ar")) EXPECT_LT(btn->x(), footer->width() / 2);
            else EXPECT_GT(btn->x(), footer->width() / 2);
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
