// Screenshots of the sites page in English and Arabic: the list with a
// current site, a row open for renaming, and the empty hint.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>

#include "kestrovan/ui/sites/sites_page.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

using namespace std::chrono;

std::shared_ptr<storage::SiteStore> sample_store(const QTemporaryDir& dir) {
    const auto when = sys_days{2026y / June / 12} + 12h + 32min + 8s;
    auto store = std::make_shared<storage::SiteStore>(dir.filePath(QStringLiteral("sites.db")), [when] { return when; });
    const auto villa = store->create(QStringLiteral("Villa Aurora"), QStringLiteral("192.168.1.0/24"));
    store->update_scan(villa.id, QStringLiteral("192.168.1.0/24"), 23);
    const auto office = store->create(QStringLiteral("Office Tavrel"), QStringLiteral("10.0.4.0/24"));
    store->update_scan(office.id, QStringLiteral("10.0.4.0/24"), 1);
    store->create(QStringLiteral("Workshop <b>2"), QStringLiteral("172.16.0.0/24"));
    store->set_current(office.id);
    return store;
}

TEST(SitesPageScreenshots, ListEditRowAndEmptyHint) {
    QTemporaryDir full_dir;
    QTemporaryDir empty_dir;
    const auto full = sample_store(full_dir);
    const auto empty = std::make_shared<storage::SiteStore>(empty_dir.filePath(QStringLiteral("sites.db")));
    const std::int64_t edited = full->list_sites().front().id;

    const auto check_rows = [](int expected) {
        return [expected](QWidget& w, const test::Screenshot& shot) {
            auto& page = static_cast<SitesPage&>(w);
            EXPECT_EQ(page.card_layout()->count(), expected) << shot.path.toStdString();
            EXPECT_FALSE(shot.image.isNull());
        };
    };
    test::take_screenshots(
        QStringLiteral("sites_list"), [&] { return std::make_unique<SitesPage>(SitesPage::Collaborators{full}); },
        test::SCREENSHOT_SIZES, test::SCREENSHOT_LANGUAGES, check_rows(3));
    test::take_screenshots(
        QStringLiteral("sites_edit"),
        [&] {
            auto page = std::make_unique<SitesPage>(SitesPage::Collaborators{full});
            page->_start_rename(edited);
            return page;
        },
        test::SCREENSHOT_SIZES, test::SCREENSHOT_LANGUAGES, check_rows(3));
    test::take_screenshots(
        QStringLiteral("sites_empty"), [&] { return std::make_unique<SitesPage>(SitesPage::Collaborators{empty}); },
        test::SCREENSHOT_SIZES, test::SCREENSHOT_LANGUAGES, check_rows(1));
}

}  // namespace
}  // namespace kestrovan::ui
