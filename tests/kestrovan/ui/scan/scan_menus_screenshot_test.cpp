// Screenshots of the scan toolbar's three menus open on the page, in English
// and Arabic, with the card's edges checked against its trigger: the site
// and adapter cards line up with the selector's leading edge, the options card
// with the split button's trailing edge; a restored snapshot's banner shows
// above the table.
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/scan/menu_overlay.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "scan_page_fixture.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// The screenshots take the whole list, but page_with reads only entry 0, so a second size would
// need a change there too.
const std::vector<QSize> SIZE{{1280, 800}};

// Every page in these tests opens on the same prepared profile: two adapters that are up, two
// sites, and a saved snapshot for the current site.
class ScanMenusScreenshots : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        auto e = std::make_shared<test::FakeEnumerator>();
        e->up[QStringLiteral("eth0")] = true;
        e->up[QStringLiteral("enx00e04c")] = true;
        e->add(QStringLiteral("eth0"), QStringLiteral("AA:BB:CC:00:00:01"),
               {{QStringLiteral("10.20.0.7"), QStringLiteral("255.255.255.0")}});
        e->add(QStringLiteral("enx00e04c"), QStringLiteral("AA:BB:CC:00:00:02"),
               {{QStringLiteral("192.168.50.4"), QStringLiteral("255.255.255.0")}});
        // The old guard has to go before the new one is made. A plain assignment would build the
        // new guard first and destroy the old one afterwards, which could undo the new setup.
        enumerator.reset();
        enumerator = std::make_unique<test::EnumeratorGuard>(e);
        sites = std::make_shared<storage::SiteStore>(tmp.filePath(QStringLiteral("profile.db")));
        const auto villa = sites->create(QStringLiteral("Villa Aurora"), QStringLiteral("10.20.0.0/24"));
        sites->update_scan(villa.id, QStringLiteral("10.20.0.0/24"), 1);
        // The name holds markup, so a menu that read it as rich text would show up in the
        // screenshot. Its count of 0 is a real result, not a missing one.
        const auto shop = sites->create(QStringLiteral("Shop <b>2</b>"), QStringLiteral("10.20.0.0/24"));
        sites->update_scan(shop.id, QStringLiteral("10.20.0.0/24"), 0);
        DeviceEntry cam(status::ONLINE, QStringLiteral("10.20.0.5"), QStringLiteral("AA:00:00:00:00:05"),
                        QStringLiteral("Axis"), QStringLiteral("gate-cam"), 3.0);
        // The snapshot belongs to the site made current on the next line, which gives a newly
        // opened page something to restore and a reason to show the banner.
        sites->save_snapshot(villa.id, QStringLiteral("10.20.0.0/24"), {cam}, QStringLiteral("2026-03-01T06:27:55+00:00"));
        sites->set_current(villa.id);
    }

    // A page at the shot's size with one menu open (none for "banner").
    std::unique_ptr<QWidget> page_with(const char* menu) {
        auto page = std::make_unique<ScanPage>(ScanPage::Collaborators{.site_store = sites, .settings_store = settings()});
        page->resize(SIZE[0]);
        page->show();
        // Lets the first layout finish before the click, so the menu is placed against the
        // trigger's final position.
        QCoreApplication::processEvents();
        // Copied into a std::string so that == compares the text and not the pointers.
        const std::string which = menu;
        if (which == "site") page->_site_selector->click();
        if (which == "adapter") page->_subnet_selector->click();
        if (which == "options") page->_scan_options->click();
        return page;
    }

    // Gives the rectangle of the card inside the overlay, not of the overlay itself, in page
    // coordinates. If no visible menu has that name the result is a null rectangle, which the
    // caller catches with isValid().
    static QRect card_in_page(ScanPage& page, const char* name) {
        for (auto* m : page.findChildren<MenuOverlay*>(QString::fromLatin1(name)))
            if (m->isVisible()) return QRect(m->card->mapTo(&page, QPoint(0, 0)), m->card->size());
        return {};
    }
    // mapTo needs the page to be an ancestor of the widget. Card and trigger end up in the same
    // coordinates and can be compared directly.
    static QRect in_page(ScanPage& page, QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); }

    std::shared_ptr<storage::SiteStore> sites;
};

TEST_F(ScanMenusScreenshots, MenusLineUpWithTheirTriggersBothWays) {
    struct Shot {
        const char* name;
        const char* menu;
        const char* popup;
        bool leading;  // the card's leading edge on the trigger's, else the trailing edges
    } shots[] = {
        {"scan_site_menu", "site", "siteMenuPopup", true},
        {"scan_adapter_menu", "adapter", "adapterMenuPopup", true},
        {"scan_options_menu", "options", "scanOptionsPopup", false},
    };
    for (const Shot& s : shots) {
        test::take_screenshots(
            QString::fromLatin1(s.name), [&] { return page_with(s.menu); }, SIZE, test::SCREENSHOT_LANGUAGES,
            [&](QWidget& w, const test::Screenshot& shot) {
                // Holds because page_with, which builds the widget for these shots, makes nothing
                // but ScanPage objects.
                auto& page = static_cast<ScanPage&>(w);
                // Turns leading and trailing into left and right below. The site menu compares
                // left edges in English and right edges in Arabic; the options menu, with leading
                // false, does the reverse.
                const bool rtl = shot.language == "ar";
                const std::string where = shot.path.toStdString();
                const QRect card = card_in_page(page, s.popup);
                // An ASSERT inside a lambda leaves only the lambda, so the remaining shots are
                // still taken and checked.
                ASSERT_TRUE(card.isValid()) << where;
                // The options card is measured against the whole split button, although the click
                // went to its small options segment.
                QWidget* trigger = std::string(s.menu) == "site"      ? static_cast<QWidget*>(page._site_selector)
                                   : std::string(s.menu) == "adapter" ? static_cast<QWidget*>(page._subnet_selector)
                                                                      : static_cast<QWidget*>(page._scan_split);
                const QRect t = in_page(page, trigger);
                // QRect::bottom() is the last row inside the trigger, so + 1 steps just below it
                // and 6 is the gap. A trigger at top 10 with height 34 has bottom 43, and the card
                // starts at 50.
                EXPECT_EQ(card.top(), t.bottom() + 1 + 6) << where;
                // Leading is left to right the left edge, right to left the right edge.
                if (s.leading == !rtl) EXPECT_EQ(card.left(), t.left()) << where;
                else EXPECT_EQ(card.right(), t.right()) << where;
                EXPECT_GE(card.width(), std::string(s.menu) == "options" ? 248 : 210) << where;
                // Matching on part of the name takes in the current row too, whose name ends in
                // Current. Rows named scanOptRow do not match, so the height check covers the site
                // and adapter menus.
                for (auto* row : page.findChildren<QPushButton*>())
                    if (row->objectName().contains("MenuRow") && row->isVisible())
                        EXPECT_GE(row->height(), 34) << where << " " << row->objectName().toStdString();
            });
    }
}

TEST_F(ScanMenusScreenshots, RestoredSnapshotBanner) {
    test::take_screenshots(
        QStringLiteral("scan_last_scan_banner"), [&] { return page_with("banner"); }, SIZE, test::SCREENSHOT_LANGUAGES,
        [](QWidget& w, const test::Screenshot& shot) {
            auto& page = static_cast<ScanPage&>(w);
            EXPECT_TRUE(page._last_scan_banner->isVisible()) << shot.path.toStdString();
            // U+2066 is the left-to-right isolate, which keeps left-to-right text in order inside
            // a right-to-left sentence. Comparing the two booleans also requires that it is absent
            // in the other languages.
            EXPECT_EQ(page._last_scan_text->text().contains(QChar(0x2066)), shot.language == "ar");
        });
}

}  // namespace
}  // namespace kestrovan::ui
