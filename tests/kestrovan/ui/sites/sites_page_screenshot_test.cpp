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
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

using namespace std::chrono;

// Builds the three sites that the list and edit shots share, on a clock that stands still at 12
// June 2026, 12:32:08 UTC, so the scan times in the images don't change from run to run. The
// folder belongs to the caller and has to outlive the returned store, whose database file lies in
// it.
std::shared_ptr<storage::SiteStore> sample_store(const QTemporaryDir& dir) {
    const auto when = sys_days{2026y / June / 12} + 12h + 32min + 8s;
    auto store = std::make_shared<storage::SiteStore>(dir.filePath(QStringLiteral("sites.db")), [when] { return when; });
    const auto villa = store->create(QStringLiteral("Villa Aurora"), QStringLiteral("192.168.1.0/24"));
    store->update_scan(villa.id, QStringLiteral("192.168.1.0/24"), 23);
    const auto office = store->create(QStringLiteral("Office Tavrel"), QStringLiteral("10.0.4.0/24"));
    // One device against the villa's 23 puts both the singular and the plural wording in the
    // picture.
    store->update_scan(office.id, QStringLiteral("10.0.4.0/24"), 1);
    // This site gets no scan, so its row shows the never-scanned text, and the tag in its name has
    // to appear as typed.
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

    // Makes a checker bound to the number of items expected in the card. The empty hint is itself
    // an item, which is why the empty page is checked for 1 and not 0. The cast holds because the
    // factories below build nothing but a SitesPage.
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
            // The rename is started inside the factory, so a page built for another size or
            // language is in edit mode too. The edit row takes the place of the plain one, and the
            // count stays 3.
            auto page = std::make_unique<SitesPage>(SitesPage::Collaborators{full});
            page->_start_rename(edited);
            return page;
        },
        test::SCREENSHOT_SIZES, test::SCREENSHOT_LANGUAGES, check_rows(3));
    test::take_screenshots(
        QStringLiteral("sites_empty"), [&] { return std::make_unique<SitesPage>(SitesPage::Collaborators{empty}); },
        test::SCREENSHOT_SIZES, test::SCREENSHOT_LANGUAGES, check_rows(1));
}

// A row's scan time at the window's widths in both languages: whole, with the
// stored seconds in a locale whose short time has them, and in Arabic digits.
TEST(SitesPageScreenshots, ScanTimeIsWholeAtEveryWidth) {
    // Etc zone names carry the opposite sign to the usual notation: GMT-2 lies two hours east of
    // UTC.
    const test::ScopedZone zone("Etc/GMT-2");  // UTC+02:00
    QTemporaryDir dir;
    // A microsecond short of the next second: 14:32:17.999999 UTC is 16:32:17 in this zone, and
    // rounding would give 16:32:18.
    const auto when = sys_days{2026y / June / 12} + 14h + 32min + 17s + 999999us;
    auto store = std::make_shared<storage::SiteStore>(dir.filePath(QStringLiteral("sites.db")), [when] { return when; });
    const auto villa = store->create(QStringLiteral("Villa Aurora"), QStringLiteral("192.168.1.0/24"));
    store->update_scan(villa.id, QStringLiteral("192.168.1.0/24"), 23);
    const struct {
        const char* locale;
        // The Arabic entry is only the time part, 4:32 with its afternoon mark, so the date before
        // it plays no role in the match.
        QString time;
    } cases[] = {{"C", QStringLiteral("12 Jun 2026 · 16:32:17")},
                 {"ar_EG", QStringLiteral("\u0664:\u0663\u0662 \u0645")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const test::ScopedLocale locale{QLocale(QString::fromLatin1(c.locale))};
        test::take_screenshots(
            QStringLiteral("sites_time_") + QString::fromLatin1(c.locale),
            [&] { return std::make_unique<SitesPage>(SitesPage::Collaborators{store}); },
            {{1100, 600}, {1366, 600}, {1920, 600}}, test::SCREENSHOT_LANGUAGES,
            [&](QWidget& page, const test::Screenshot& shot) {
                SCOPED_TRACE(shot.path.toStdString());
                auto* meta = page.findChild<QLabel*>(QStringLiteral("siteMeta"));
                // A fatal check leaves only this lambda, which is enough to keep the lines below
                // from using a null label.
                ASSERT_NE(meta, nullptr);
                EXPECT_TRUE(meta->text().contains(c.time)) << meta->text().toStdString();
                // A label narrower than its text would cut the time off even though text() still
                // returns it whole.
                EXPECT_GE(meta->width(), meta->fontMetrics().horizontalAdvance(meta->text()));
                // Width alone doesn't show that the label is in sight, so its rectangle is also
                // mapped to the page and has to lie fully inside it.
                const QRect on_page(meta->mapTo(&page, QPoint(0, 0)), meta->size());
                EXPECT_TRUE(page.rect().contains(on_page));
            });
    }
}

}  // namespace
}  // namespace kestrovan::ui
