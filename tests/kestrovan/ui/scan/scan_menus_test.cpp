// The site, adapter and scan options menus as their builders fill them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/menu_overlay.h"
#include "kestrovan/ui/scan/scan_menus.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

// Builds a site with only the fields the menus need. An empty scanned value stands for a site
// never scanned, and a left-out count differs from a count of 0.
storage::Site site(std::int64_t id, const char* name, std::optional<QString> scanned,
                   std::optional<std::int64_t> count = std::nullopt) {
    storage::Site s;
    s.id = id;
    s.name = QString::fromUtf8(name);
    s.last_scanned = std::move(scanned);
    s.last_device_count = count;
    return s;
}

// Reduces sites to their ids, so one comparison checks both which sites were chosen and their
// order.
std::vector<std::int64_t> ids(const std::vector<storage::Site>& sites) {
    std::vector<std::int64_t> out;
    for (const auto& s : sites) out.push_back(s.id);
    return out;
}

// The rows of a menu: push buttons with an inner layout, in content order.
std::vector<QPushButton*> rows(MenuOverlay* popup) {
    // The test for an inner layout leaves out plain buttons such as the manage entry. Items that
    // hold no widget give null, which qobject_cast passes on as null, so they are skipped as well.
    std::vector<QPushButton*> out;
    for (int i = 0; i < popup->content->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(popup->content->itemAt(i)->widget()); b && b->layout())
            out.push_back(b);
    return out;
}

// Returns null when the row has no such label, and the callers dereference the result directly.
QLabel* label(QWidget* row, const char* name) { return row->findChild<QLabel*>(QString::fromLatin1(name)); }

// A shown window with a page inside it. Menus are created for the page but become children of the
// window, so they are deleted with it at the end of the test.
struct Page {
    Page() {
        window.resize(600, 400);
        page = new QWidget(&window);
        window.show();
    }
    QWidget window;
    QWidget* page;
};

TEST(ScanMenus, RecentSitesAreTheThreeLatestScans) {
    // All three stamps share one format and offset, so their order as text is also their order in
    // time: t1, then t2, then t3.
    const QString t1 = "2026-01-01T10:00:00+00:00", t2 = "2026-02-01T10:00:00+00:00", t3 = "2026-03-01T10:00:00+00:00";
    struct Case {
        const char* what;
        std::vector<storage::Site> sites;
        std::vector<std::int64_t> shown;
    } cases[] = {
        {"five, three scanned",
         {site(1, "a", {}), site(2, "b", t1), site(3, "c", t3), site(4, "d", {}), site(5, "e", t2)},
         {3, 5, 2}},
        {"two scanned, three never",
         {site(1, "a", {}), site(2, "b", t1), site(3, "c", {}), site(4, "d", t2), site(5, "e", {})},
         {4, 2, 1}},
        {"a tie keeps creation order", {site(1, "a", t1), site(2, "b", t2), site(3, "c", t1)}, {2, 1, 3}},
        {"none", {}, {}},
    };
    // In the first case sites 3, 5 and 2 hold t3, t2 and t1, so that is the result. With only two
    // scanned, 4 and 2 come first and site 1, the first of the unscanned ones, fills the third
    // place. The tie leaves 1 ahead of 3 as in the input.
    for (const auto& c : cases) EXPECT_EQ(ids(recent_sites(c.sites)), c.shown) << c.what;
}

TEST(ScanMenus, SiteMenuRowsCountsAndManage) {
    Page p;
    MenuOverlay* popup = new_page_menu(p.page, "siteMenuPopup", SITE_MENU_MIN_W);
    EXPECT_EQ(popup->parentWidget(), &p.window);
    // Closing such a widget deletes it through deleteLater, so its rows can still be used here
    // until events are processed.
    EXPECT_TRUE(popup->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(popup->min_card_width, 210);
    std::vector<std::int64_t> picked;
    int managed = 0;
    // The current id is 9, the second site in the list, so the marked row must be found by id and
    // not by being first.
    fill_site_menu(popup, {site(4, "<b>Villa</b>", "x", 12), site(9, "Shop", "x", 0), site(2, "Barn", {})}, 9,
                   [&](std::int64_t id) { picked.push_back(id); }, [&] { ++managed; });
    const auto r = rows(popup);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->objectName(), "siteMenuRow");
    EXPECT_EQ(r[1]->objectName(), "siteMenuRowCurrent");
    EXPECT_EQ(label(r[0], "siteMenuName")->text(), "<b>Villa</b>");
    // Plain text keeps the tags in the name visible as typed instead of turning them into bold
    // text.
    EXPECT_EQ(label(r[0], "siteMenuName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(r[0], "siteMenuCount")->text(), "12");
    EXPECT_EQ(label(r[1], "siteMenuCount")->text(), "0");
    // A missing count shows a dash, while the count of 0 in the row above is printed as a number.
    EXPECT_EQ(label(r[2], "siteMenuCount")->text(), "\u2014");
    EXPECT_EQ(label(r[2], "siteMenuCount")->layoutDirection(), Qt::LeftToRight);
    auto* layout = qobject_cast<QHBoxLayout*>(r[0]->layout());
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 0, 10, 0));
    EXPECT_EQ(layout->spacing(), 8);
    EXPECT_EQ(r[0]->minimumHeight(), MENU_ROW_HEIGHT);
    EXPECT_EQ(r[0]->focusPolicy(), Qt::NoFocus);
    // Clicked out of order on purpose: the ids 2 and 4 show that each row hands over its own site
    // and not its position.
    r[2]->click();
    r[0]->click();
    EXPECT_EQ(picked, (std::vector<std::int64_t>{2, 4}));
    auto* divider = popup->findChild<QFrame*>("siteMenuDivider");
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->maximumHeight(), 1);
    auto* manage = popup->findChild<QPushButton*>("siteMenuManage");
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(manage->text(), "Manage Sites");
    manage->click();
    EXPECT_EQ(managed, 1);

    // Without sites: one inert, current "Default site" row.
    MenuOverlay* empty = new_page_menu(p.page, "siteMenuPopup", SITE_MENU_MIN_W);
    fill_site_menu(empty, {}, std::nullopt, [&](std::int64_t id) { picked.push_back(id); }, [] {});
    const auto e = rows(empty);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->objectName(), "siteMenuRowCurrent");
    EXPECT_EQ(label(e[0], "siteMenuName")->text(), "Default site");
    EXPECT_EQ(label(e[0], "siteMenuCount")->text(), "\u2014");
    e[0]->click();
    // The callback adds to the same list as before, so a size still at 2 means this click reported
    // nothing.
    EXPECT_EQ(picked.size(), 2u);
}

TEST(ScanMenus, AdapterMenuMarksOnlyTheExactTarget) {
    Page p;
    const QList<scan::Adapter> adapters = {{"eth0", "192.168.1.37", "192.168.1.0/24", "255.255.255.0", ""},
                                           {"wlan<0>", "10.0.0.5", "10.0.0.0/24", "255.255.255.0", ""}};
    struct Case {
        QString target;
        std::vector<QString> names;
    } cases[] = {
        {"192.168.1.0/24", {"adapterMenuRowCurrent", "adapterMenuRow"}},
        {"192.168.1.37/24", {"adapterMenuRow", "adapterMenuRow"}},  // host bits: not the same text
    };
    for (const auto& c : cases) {
        MenuOverlay* popup = new_page_menu(p.page, "adapterMenuPopup", SITE_MENU_MIN_W);
        // Starts empty for each case. The popup stays a child of the window after this pass, and
        // its callback refers to this list, so rows of an earlier popup must not be clicked later.
        QStringList picked;
        fill_adapter_menu(popup, adapters, c.target, [&](const QString& cidr) { picked << cidr; });
        auto* title = popup->findChild<QLabel*>("adapterMenuTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "ADAPTER / SUBNET");
        const auto r = rows(popup);
        ASSERT_EQ(r.size(), 2u);
        for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]->objectName(), c.names[i]) << c.target.toStdString();
        EXPECT_EQ(label(r[1], "adapterMenuName")->text(), "wlan<0>");
        EXPECT_EQ(label(r[1], "adapterMenuName")->textFormat(), Qt::PlainText);
        EXPECT_EQ(label(r[1], "adapterMenuCidr")->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(qobject_cast<QHBoxLayout*>(r[0]->layout())->spacing(), 14);
        r[1]->click();
        // The callback receives the adapter's subnet, not its name or its own address 10.0.0.5.
        EXPECT_EQ(picked, QStringList{"10.0.0.0/24"});
    }

    MenuOverlay* none = new_page_menu(p.page, "adapterMenuPopup", SITE_MENU_MIN_W);
    QStringList picked;
    // With no adapters the menu still offers one row, which shows the current target and is marked
    // as current.
    fill_adapter_menu(none, {}, "172.16.0.0/24", [&](const QString& cidr) { picked << cidr; });
    const auto r = rows(none);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->objectName(), "adapterMenuRowCurrent");
    EXPECT_EQ(label(r[0], "adapterMenuName")->text(), "Auto-detected");
    EXPECT_EQ(label(r[0], "adapterMenuCidr")->text(), "172.16.0.0/24");
    r[0]->click();
    // The expected list holds one empty string, which is not the same as an empty list. The click
    // must reach the callback, unlike the inert default row of the site menu.
    EXPECT_EQ(picked, QStringList{QString()});
}

TEST(ScanMenus, ScanOptionsRowsAndBoxes) {
    Page p;
    MenuOverlay* popup = new_page_menu(p.page, "scanOptionsPopup", SCAN_OPT_MIN_W);
    QPushButton* ports = fill_scan_options_menu(popup);
    // The same button is returned and kept in the popup. Painting the icons later depends on that
    // stored pointer.
    EXPECT_EQ(popup->port_option, ports);
    EXPECT_EQ(popup->content->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(popup->findChild<QLabel*>("scanOptTitle")->text(), "SCAN OPTIONS");
    auto* locked = popup->findChild<QPushButton*>("scanOptLocked");
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->text(), "Ping sweep (always on)");
    // The ping sweep is not a choice, so its row is disabled and a click cannot change it.
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_EQ(ports->objectName(), "scanOptRow");
    EXPECT_EQ(ports->text(), "Quick port check");
    EXPECT_EQ(ports->iconSize(), QSize(16, 16));
    EXPECT_EQ(ports->focusPolicy(), Qt::NoFocus);

    // Device pixels of the 16 px tile at ratio 2: inside the box off the tick, and on the tick.
    const auto at = [](QPushButton* b, int x, int y) {
        // At ratio 2 the 16 px icon becomes an image of 32 by 32 pixels. Pixel (16, 26) is
        // therefore point (8, 13) of the tile, low in the box, and (14, 21) is point (7, 10.5).
        return b->icon().pixmap(QSize(16, 16), 2.0).toImage().pixelColor(x, y);
    };
    // Expected colours are read from the theme, so the checks follow a change of its values.
    const auto token = [](const char* name) { return QColor(ThemeManager::instance().token(name)); };
    sync_scan_option_icons(popup, true);
    EXPECT_EQ(at(ports, 16, 26), token("blue"));
    EXPECT_EQ(at(ports, 14, 21), token("on_blue"));
    // The locked row is ticked as well, but in the border and muted colours instead of blue.
    EXPECT_EQ(at(locked, 16, 26), token("border"));
    EXPECT_EQ(at(locked, 14, 21), token("muted"));
    sync_scan_option_icons(popup, false);
    // Without the tick the inside of the box is fully transparent, so both sample points have
    // alpha 0, and only the outline near the top is still drawn.
    EXPECT_EQ(at(ports, 16, 26).alpha(), 0);
    EXPECT_EQ(at(ports, 14, 21).alpha(), 0);
    EXPECT_GT(at(ports, 16, 2).alpha(), 0);  // the outline

    // No port_option: nothing is painted.
    MenuOverlay* other = new_page_menu(p.page, "siteMenuPopup", SITE_MENU_MIN_W);
    auto* stray = new QPushButton;
    // Carries the locked row's name, so a search by name alone would find it and give it an icon.
    stray->setObjectName("scanOptLocked");
    other->content->addWidget(stray);
    sync_scan_option_icons(other, true);
    EXPECT_TRUE(stray->icon().isNull());

    // The lookup accepts a widget inside a menu or the menu itself. A widget outside any menu and
    // a null pointer both give null, so callers can pass either.
    EXPECT_EQ(enclosing_menu(ports), popup);
    EXPECT_EQ(enclosing_menu(popup), popup);
    EXPECT_EQ(enclosing_menu(p.page), nullptr);
    EXPECT_EQ(enclosing_menu(nullptr), nullptr);
}

}  // namespace
}  // namespace kestrovan::ui
