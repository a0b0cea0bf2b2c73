/*
 * Checks the sidebar's behaviour and drawing: navigation and highlight, the about card, icons,
 * avatar and logo, and the site switcher popup. Sites supplies a real store under a hand-moved
 * clock, and Rail puts a Sidebar in a shown window and records its navigation keys. A typical
 * switcher test fills the store, builds a Rail on it, clicks a widget, then compares recorded
 * keys, checked items or popup rows. Closed popups and cards are deleted later through the event
 * queue, so tests that count them call drop_deleted() first. Language is switched before the
 * widgets are built.
 */
#include "kestrovan/ui/shell/sidebar.h"

#include <chrono>

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "kestrovan/ui/dialogs/about_dialog.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shell/main_window.h"
#include "kestrovan/ui/shell/shell_fakes.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using Clock = std::chrono::system_clock;

QColor tok(const char* name) { return token_color(QString::fromLatin1(name)); }

// A real site store in a temporary folder whose clock the test moves.
struct Sites {
    // Declared before store, so the folder exists when the database path is built and is removed
    // after this struct lets go of the store.
    QTemporaryDir dir;
    // Creation times start 50 years of 365 days after the epoch, while scan() stamps from year 51,
    // so a scan is later than a site's creation whatever the calling order.
    Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));
    // The clock lambda holds this and reads now at each call, so the store must not ask for the
    // time once the Sites object is gone.
    std::shared_ptr<storage::SiteStore> store =
        std::make_shared<storage::SiteStore>(dir.filePath("kestrovan.db"), [this] { return now; });

    // Moves the clock one second first, so each site gets its own creation time and creation order
    // is unambiguous.
    qint64 add(const QString& name) {
        now += std::chrono::seconds(1);
        return store->create(name, "10.0.0.0/24").id;
    }
    // Borrows the clock for one update: it is set to the scan base plus at_seconds and then put
    // back, so later add() calls keep their own sequence. Two scans with the same at_seconds get
    // equal stamps, which the tie case relies on. An empty count records a scan without a number.
    void scan(qint64 id, std::optional<std::int64_t> count, int at_seconds) {
        const auto saved = now;
        now = Clock::time_point(std::chrono::hours(24 * 365 * 51)) + std::chrono::seconds(at_seconds);
        store->update_scan(id, "10.0.0.0/24", count);
        now = saved;
    }
};

// The rail in a shown window, recording what it hands to on_navigate.
struct Rail {
    // Declared before window, because the sidebar is the window's child and dies with it: its
    // callback writes here and must not outlive the list.
    QStringList calls;
    QWidget window;
    Sidebar* bar = nullptr;

    explicit Rail(std::shared_ptr<storage::SiteStore> store = {}, SiteBus* bus = nullptr) {
        bar = new Sidebar({.on_navigate = [this](const QString& key) { calls << key; },
                           .site_store = std::move(store),
                           .site_bus = bus},
                          &window);
        window.resize(SIDEBAR_WIDTH + 400, 800);
        bar->setGeometry(0, 0, SIDEBAR_WIDTH, 800);
        window.show();
        QCoreApplication::processEvents();
    }
    NavButton* item(const char* key) const { return bar->nav_buttons.at(QString::fromLatin1(key)); }
    QStringList checked() const {
        QStringList keys;
        for (const auto& [key, button] : bar->nav_buttons)
            if (button->isChecked()) keys << key;
        return keys;
    }
    QList<SwitcherPopup*> popups() const { return bar->findChildren<SwitcherPopup*>(); }
    // Clicks the chevron as a user would and returns the popup that is now visible. Filtering on
    // visibility skips closed ones not deleted yet, and null means that the click showed none.
    SwitcherPopup* open() {
        QTest::mouseClick(bar->header_chevron(), Qt::LeftButton);
        const auto all = popups();
        for (SwitcherPopup* p : all)
            if (p->isVisible()) return p;
        return nullptr;
    }
    // Writes each row as name|count in site_rows order, for example Warehouse|12, or Villa|— when
    // there is no count.
    QStringList rows(SwitcherPopup* popup) const {
        QStringList out;
        for (const auto& [id, row] : popup->site_rows)
            out << row->findChild<QLabel*>("switcherRowName")->text() + "|" +
                       row->findChild<QLabel*>("switcherRowCount")->text();
        return out;
    }
};

// No event loop runs in these tests, so deleteLater() requests stay queued until they are
// delivered explicitly here.
void drop_deleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Sidebar, ConstructionHighlightsScanAndCallsNothing) {
    Rail rail;
    EXPECT_EQ(rail.bar->objectName(), "sidebar");
    EXPECT_EQ(rail.bar->minimumWidth(), 232);
    EXPECT_EQ(rail.bar->maximumWidth(), 232);
    QStringList keys;
    for (const auto& entry : rail.bar->nav_buttons) keys << entry.first;
    keys.sort();
    EXPECT_EQ(keys, QStringList({"help", "scan", "settings", "sites", "toolkit"}));
    EXPECT_EQ(rail.checked(), QStringList{"scan"});
    EXPECT_FALSE(rail.item("help")->isCheckable());
    for (const char* key : Sidebar::NAV_KEYS) EXPECT_TRUE(rail.item(key)->isCheckable()) << key;
    EXPECT_TRUE(rail.calls.isEmpty());
    EXPECT_EQ(rail.bar->header_chevron()->size(), QSize(22, 22));
    for (const auto& entry : rail.bar->nav_buttons) EXPECT_EQ(entry.second->height(), 40) << entry.first.toStdString();
    // 40 px of item height plus a 3 px gap.
    EXPECT_EQ(rail.item("help")->y() - rail.item("settings")->y(), 43);
    EXPECT_EQ(rail.bar->logo_chip()->size(), QSize(30, 30));
    EXPECT_EQ(rail.bar->findChild<QLabel*>("accountName")->text(), "Kestrovan Free");
    EXPECT_EQ(rail.bar->findChild<QLabel*>("sidebarWordmark")->text(), "Kestrovan");
    EXPECT_EQ(rail.item("settings")->text_label()->text(), "Settings");
    // Pages keep their order; Settings and Help sit below the free space.
    EXPECT_LT(rail.item("toolkit")->mapTo(rail.bar, QPoint()).y() + 200,
              rail.item("settings")->mapTo(rail.bar, QPoint()).y());

    // Neither key is a page: help is a plain action and the other is unknown. Both clear the
    // highlight and leave active() empty instead of keeping the previous item.
    for (const char* key : {"help", "nowhere"}) {
        rail.bar->set_active(key);
        EXPECT_TRUE(rail.checked().isEmpty()) << key;
        EXPECT_EQ(rail.bar->active(), "");
    }
    rail.bar->set_active("toolkit");
    EXPECT_EQ(rail.bar->active(), "toolkit");
    // set_active() moves the highlight without reporting a navigation, so code that has just
    // switched the page can call it without causing a loop.
    EXPECT_TRUE(rail.calls.isEmpty());
}

TEST(Sidebar, ArabicTranslatesItemsAndMirrorsTheRows) {
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        test::ScopedLanguage language(lang);
        const bool rtl = QString(lang) == "ar";
        Rail rail;
        EXPECT_EQ(rail.item("settings")->text_label()->text(), rtl ? "الإعدادات" : "Settings");
        EXPECT_EQ(rail.item("help")->text_label()->text(), rtl ? "المساعدة" : "Help");
        auto* name = rail.bar->findChild<QLabel*>("accountName");
        auto* sub = rail.bar->findChild<QLabel*>("accountSub");
        EXPECT_EQ(name->text(), "Kestrovan Free");
        EXPECT_EQ(sub->text(), rtl ? "محلي · لا حاجة إلى حساب" : "Local · no account needed");
        // Qt swaps left and right alignment in right-to-left layouts, so AlignRight alone would
        // end up on the left; AlignAbsolute turns that swap off.
        for (QLabel* line : {name, sub})
            EXPECT_EQ(line->alignment(), Qt::AlignVCenter | (rtl ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft));
        const int chip_x = rail.bar->logo_chip()->mapTo(rail.bar, QPoint()).x();
        const int chevron_x = rail.bar->header_chevron()->mapTo(rail.bar, QPoint()).x();
        EXPECT_EQ(chip_x > chevron_x, rtl);
        SwitcherPopup* popup = rail.bar->build_switcher_popup();
        EXPECT_EQ(rail.rows(popup), QStringList{"Default site|—"});
        EXPECT_EQ(popup->manage_button->text(), rtl ? "إدارة المواقع" : "Manage Sites");
        delete popup;
    }
}

TEST(Sidebar, ClicksMoveTheHighlightBeforeNavigating) {
    Rail rail;
    QTest::mouseClick(rail.item("settings"), Qt::LeftButton);
    EXPECT_EQ(rail.checked(), QStringList{"settings"});
    EXPECT_EQ(rail.calls, QStringList{"settings"});

    // A checkable button normally toggles on a click, so the second click could clear the
    // highlight. It must stay, and the callback must still run each time.
    QTest::mouseClick(rail.item("scan"), Qt::LeftButton);
    QTest::mouseClick(rail.item("scan"), Qt::LeftButton);  // the active item again
    EXPECT_EQ(rail.checked(), QStringList{"scan"});
    EXPECT_EQ(rail.calls, QStringList({"settings", "scan", "scan"}));
}

TEST(Sidebar, HighlightIsSetWhenTheCallbackRuns) {
    QStringList seen;
    Sidebar* bar = nullptr;
    QWidget window;
    // The callback dereferences bar, which is assigned only after the constructor returns, so this
    // also depends on construction not navigating.
    bar = new Sidebar({.on_navigate = [&](const QString&) { seen << bar->active(); }}, &window);
    window.show();
    QTest::mouseClick(bar->nav_buttons.at("sites"), Qt::LeftButton);
    EXPECT_EQ(seen, QStringList{"sites"});
}

TEST(Sidebar, HelpOpensOneAboutCardAtATime) {
    Rail rail;
    QTest::mouseClick(rail.item("help"), Qt::LeftButton);
    auto cards = rail.window.findChildren<AboutDialog*>();
    ASSERT_EQ(cards.size(), 1);
    AboutDialog* first = cards.front();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &rail.window);
    EXPECT_EQ(rail.checked(), QStringList{"scan"});
    EXPECT_TRUE(rail.calls.isEmpty());

    // While visible: raised, no second card.
    auto* cover = new QWidget(&rail.window);
    cover->setGeometry(rail.window.rect());
    cover->show();
    cover->raise();
    QTest::mouseClick(rail.item("help"), Qt::LeftButton);
    ASSERT_EQ(rail.window.findChildren<AboutDialog*>().size(), 1);
    // raise() moves a widget to the end of its parent's child list, so being last there means
    // being topmost among siblings. The simulated click goes straight to the help button, so the
    // cover does not block it.
    EXPECT_EQ(rail.window.children().last(), first);  // on top of the cover again
    delete cover;

    // Closed but not yet deleted: a new card opens beside it.
    QPointer<AboutDialog> old(first);
    first->close();
    // close() hides the card at once but deletes it later; the guarded pointer turns null only at
    // the real deletion, which tells the two states apart.
    ASSERT_TRUE(old);
    QTest::mouseClick(rail.item("help"), Qt::LeftButton);
    cards = rail.window.findChildren<AboutDialog*>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(old);
    drop_deleted();
    EXPECT_FALSE(old);
    cards = rail.window.findChildren<AboutDialog*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards.front()->isVisible());
    cards.front()->close();
    drop_deleted();
}

TEST(Sidebar, MainWindowStaysInStepBothWays) {
    test::PageRecorder pages;
    MainWindow w(MainWindow::Collaborators{.pages = pages.factory()});
    w.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(w.sidebar()->nav_buttons.at("settings"), Qt::LeftButton);
    EXPECT_EQ(w.current_page(), PAGE_SETTINGS);
    EXPECT_EQ(w.sidebar()->active(), "settings");
    pages.seen->navigate("sites");  // "Manage Sites" on the scan page
    EXPECT_EQ(w.current_page(), PAGE_SITES);
    EXPECT_EQ(w.sidebar()->active(), "sites");
    QTest::mouseClick(w.sidebar()->nav_buttons.at("toolkit"), Qt::LeftButton);
    EXPECT_EQ(w.current_page(), PAGE_TOOLKIT);
    pages.seen->navigate("scan");  // a site opened on the sites page
    EXPECT_EQ(w.current_page(), PAGE_SCAN);
    EXPECT_EQ(w.sidebar()->active(), "scan");
    w.hide();
}

// ---- Looks ------------------------------------------------------------------

// Every fully opaque pixel of the icon has `colour`, and there is one.
void expect_icon_colour(QLabel* icon, const QColor& colour) {
    // Converted to straight alpha so colours can be compared exactly. Antialiased edge pixels are
    // skipped below since their colour may be rounded, and the final count keeps a blank pixmap
    // from passing.
    const QImage image = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() != 255) continue;
            ++opaque;
            ASSERT_EQ(px.rgb(), colour.rgb()) << x << "," << y;
        }
    EXPECT_GT(opaque, 0);
}

bool is_blue(const QColor& c) { return c.rgb() == tok("blue").rgb(); }

// The app's style sheet off for one scope, so that only the painted accent is blue.
struct NoStyleSheet {
    QString saved = qApp->styleSheet();
    NoStyleSheet() { qApp->setStyleSheet(QString()); }
    ~NoStyleSheet() { qApp->setStyleSheet(saved); }
};

TEST(NavButton, FourLooksInBothDirections) {
    struct Case {
        bool checkable, checked, hovered;
        const char* colour;
        bool accent;
    };
    // The colour turns strong when the item is checked or hovered, while the accent bar depends on
    // checked alone. Items that are not checkable, like help, have only the two hover states,
    // which gives six rows.
    const Case cases[] = {
        {true, false, false, "sb_text", false},  {true, false, true, "sb_strong", false},
        {true, true, false, "sb_strong", true},  {true, true, true, "sb_strong", true},
        {false, false, false, "sb_text", false}, {false, false, true, "sb_strong", false},
    };
    for (const char* lang : {"en", "ar"}) {
        test::ScopedLanguage language(lang);
        const bool rtl = QString(lang) == "ar";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << lang << " checkable " << c.checkable << " checked " << c.checked
                                            << " hovered " << c.hovered);
            QWidget host;
            auto* button = new NavButton("scan", "Scan", c.checkable, &host);
            button->setGeometry(0, 0, 208, 40);
            host.resize(208, 40);
            host.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(button->objectName(), "navItem");
            EXPECT_EQ(button->height(), 40);
            button->setChecked(c.checked);
            QEvent leave(QEvent::Leave);  // the pointer may start over the item
            QCoreApplication::sendEvent(button, &leave);
            if (c.hovered) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QCoreApplication::sendEvent(button, &enter);
            }
            expect_icon_colour(button->icon_label(), tok(c.colour));
            button->text_label()->ensurePolished();
            EXPECT_EQ(button->text_label()->palette().color(QPalette::WindowText).rgb(), tok(c.colour).rgb());
            // The row follows the reading direction.
            EXPECT_EQ(button->icon_label()->x() > 104, rtl);

            // Placed after the colour checks, which run with the sheet still on; from here to the
            // end of the pass only the button's own painting shows.
            NoStyleSheet plain;
            const QImage img = button->grab().toImage();
            const int w = img.width(), mid = img.height() / 2;
            // Counts x from the leading edge, so one set of checks serves both directions: in
            // Arabic x = 0 reads column 207.
            const auto at = [&](int x, int y) { return img.pixelColor(rtl ? w - 1 - x : x, y); };
            EXPECT_EQ(is_blue(at(0, mid)), c.accent);
            EXPECT_EQ(is_blue(at(1, mid)), c.accent);
            if (c.accent) {
                // Columns 0 and 1 are full blue, column 3 is not, and column 2 is neither full
                // blue nor the background sampled at column 6. The bar's antialiased edge thus
                // falls inside column 2, making it between two and three pixels wide.
                const QColor partly = at(2, mid);
                EXPECT_FALSE(is_blue(partly));
                EXPECT_NE(partly.rgb(), at(6, mid).rgb());
            }
            EXPECT_FALSE(is_blue(at(0, 0)));  // cut by the rounded corner
            EXPECT_FALSE(is_blue(at(w - 1, mid)));
            EXPECT_FALSE(is_blue(at(3, mid)));
        }
    }
}

TEST(NavButton, LeavingAndUncheckingRetintAtOnce) {
    QWidget host;
    auto* button = new NavButton("settings", "Settings", true, &host);
    host.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    // Checked while hovered, then left: the strong colour must survive on the checked state alone.
    // Unchecking afterwards drops it at once, since the hover is already gone.
    button->setChecked(true);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->hovered());
    expect_icon_colour(button->icon_label(), tok("sb_strong"));
    button->setChecked(false);
    expect_icon_colour(button->icon_label(), tok("sb_text"));
}

TEST(AccountAvatar, HalfTheDiameterRoundedToEvenAndPaintedDisc) {
    // Ties go to the even number: 25 / 2 = 12.5 gives 12 and 27 / 2 = 13.5 gives 14, where
    // ordinary rounding would turn 12.5 into 13.
    for (const auto& [diameter, px] : {std::pair{28, 14}, {25, 12}, {27, 14}}) {
        SCOPED_TRACE(diameter);
        EXPECT_EQ(_avatar_font_px(diameter), px);
        AccountAvatar avatar(diameter);
        EXPECT_EQ(avatar.size(), QSize(diameter, diameter));
        EXPECT_EQ(avatar.font_used().pixelSize(), px);
        EXPECT_EQ(avatar.font_used().weight(), QFont::Bold);
        const QImage img = avatar.grab().toImage();
        EXPECT_FALSE(is_blue(img.pixelColor(0, 0)));
        EXPECT_TRUE(is_blue(img.pixelColor(diameter / 2, 2)));
        EXPECT_TRUE(is_blue(img.pixelColor(2, diameter / 2)));
        int letter = 0;
        for (int y = 0; y < diameter; ++y)
            for (int x = 0; x < diameter; ++x) letter += img.pixelColor(x, y).rgb() == tok("on_blue").rgb();
        // Antialiasing leaves few pixels in the pure letter colour, so a handful is enough to show
        // that a letter was drawn.
        EXPECT_GT(letter, 4);
    }
}

TEST(SidebarLogo, MissingUnparsableAndRealFiles) {
    QTemporaryDir dir;
    const QPixmap missing = _logo_pixmap(128, dir.filePath("none.svg"));
    EXPECT_TRUE(missing.isNull());
    QFile junk(dir.filePath("junk.svg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an svg");
    junk.close();
    const QPixmap unparsable = _logo_pixmap(128, junk.fileName());
    // A file that exists but cannot be parsed gives a transparent pixmap of full size, unlike a
    // missing file, which gives a null one. _set_logo() falls back to the letter for the null
    // pixmap, while the transparent one is shown as it is, without text.
    ASSERT_FALSE(unparsable.isNull());
    EXPECT_EQ(unparsable.size(), QSize(128, 128));
    EXPECT_EQ(unparsable.toImage().pixelColor(64, 64).alpha(), 0);
    const QPixmap real = _logo_pixmap(LOGO_PX);
    ASSERT_FALSE(real.isNull());
    EXPECT_EQ(real.size(), QSize(128, 128));
    EXPECT_EQ(real.devicePixelRatio(), 1.0);

    QLabel chip;
    _set_logo(&chip, missing);
    EXPECT_EQ(chip.text(), "K");
    _set_logo(&chip, unparsable);
    EXPECT_EQ(chip.text(), "");
    EXPECT_TRUE(chip.hasScaledContents());
    Rail rail;
    EXPECT_EQ(rail.bar->logo_chip()->text(), "");
    EXPECT_FALSE(rail.bar->logo_chip()->pixmap().isNull());
}

TEST(Sidebar, EveryLabelIsPlainText) {
    Sites sites;
    sites.add("<b>x</b>");
    Rail rail(sites.store);
    SwitcherPopup* popup = rail.open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(rail.rows(popup), QStringList{"<b>x</b>|—"});
    // Collected while the popup is open: it is a child of the bar, so its labels are searched
    // along with the rail's.
    QList<QLabel*> labels = rail.bar->findChildren<QLabel*>();
    EXPECT_GT(labels.size(), 10);
    for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // The brackets are drawn: a rich-text label would show only a bold "x".
    QLabel* name = popup->findChild<QLabel*>("switcherRowName");
    EXPECT_GT(name->sizeHint().width(), name->fontMetrics().horizontalAdvance("x") * 3);
    popup->close();
    drop_deleted();
}

// ---- Site switcher ----------------------------------------------------------

TEST(SiteSwitcher, RecentSitesAndCounts) {
    struct Case {
        const char* name;
        int site_count;  // named S0, S1, ... in creation order
        std::vector<std::tuple<int, std::optional<int>, int>> scans;  // site, count, at
        QStringList rows;
    };
    // In the first case the stamps 30, 20 and 10 order the rows S1, S4, S3, and the never scanned
    // S0 and S2 fall outside the three rows; S3 shows a real 0, while S4 was scanned without a
    // count and shows a dash. In the second, S2 leads and unscanned sites fill up in creation
    // order, leaving S3 out. In the third, S0 and S2 tie at 9 and keep creation order, although S2
    // was scanned first.
    const std::vector<Case> cases = {
        {"three of five scanned", 5, {{1, 4, 30}, {3, 0, 10}, {4, {}, 20}}, {"S1|4", "S4|—", "S3|0"}},
        {"one of four scanned", 4, {{2, 7, 5}}, {"S2|7", "S0|—", "S1|—"}},
        {"equal stamps", 3, {{2, 1, 9}, {0, 2, 9}}, {"S0|2", "S2|1", "S1|—"}},
        {"no site", 0, {}, {"Default site|—"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sites sites;
        std::vector<qint64> ids;
        for (int i = 0; i < c.site_count; ++i) ids.push_back(sites.add(QString("S%1").arg(i)));
        for (const auto& [site, count, at] : c.scans)
            sites.scan(ids[site], count ? std::optional<std::int64_t>(*count) : std::nullopt, at);
        Rail rail(sites.store);
        SwitcherPopup* popup = rail.bar->build_switcher_popup();
        EXPECT_EQ(rail.rows(popup), c.rows);
        delete popup;
    }
    Rail bare;
    SwitcherPopup* popup = bare.bar->build_switcher_popup();
    EXPECT_EQ(bare.rows(popup), QStringList{"Default site|—"});
    ASSERT_EQ(popup->site_rows.size(), 1u);
    // The default row carries no site id, which is how a click on it can be told from a real site.
    EXPECT_FALSE(popup->site_rows.front().first);
    EXPECT_EQ(popup->objectName(), "siteSwitcherPopup");
    EXPECT_EQ(popup->windowType(), Qt::Popup);
    EXPECT_FALSE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup->parentWidget(), bare.bar);
    EXPECT_EQ(popup->width(), 212);
    popup->adjustSize();
    for (const auto& [id, row] : popup->site_rows) EXPECT_EQ(row->height(), 30);
    ASSERT_TRUE(popup->manage_button);
    EXPECT_EQ(popup->manage_button->height(), 30);
    EXPECT_EQ(popup->manage_button->text(), "Manage Sites");
    EXPECT_TRUE(popup->findChild<QFrame*>("switcherDivider"));
    delete popup;
}

TEST(SiteSwitcher, PickRuleIsStableAndDescending) {
    const auto site = [](int id, std::optional<QString> stamp) {
        storage::Site s;
        s.id = id;
        s.last_scanned = std::move(stamp);
        return s;
    };
    // Site 5 has the latest stamp and comes first; 2 and 4 share a stamp and keep their input
    // order. A missing stamp and an empty one both count as not scanned, so 1 and 3 are left out.
    const auto picked = _pick_recent_sites({site(1, std::nullopt), site(2, "2026-01-02"), site(3, QString()),
                                            site(4, "2026-01-02"), site(5, "2026-03-01")});
    std::vector<std::int64_t> ids;
    for (const auto& s : picked) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 2, 4}));
    EXPECT_TRUE(_pick_recent_sites({}).empty());
}

TEST(SiteSwitcher, ChoosingASite) {
    struct Case {
        const char* name;
        bool with_store, with_bus;
    };
    for (const Case& c : {Case{"bus and store", true, true}, Case{"store only", true, false},
                          Case{"neither", false, false}}) {
        SCOPED_TRACE(c.name);
        Sites sites;
        const qint64 id = sites.add("Villa");
        // Neither site is scanned, so creation order makes Villa the first row, the one clicked
        // below.
        sites.add("Office");
        // The bus exists in each case but is handed over only in the first, so the spy can show
        // that the other cases do not signal.
        SiteBus bus(sites.store.get());
        QSignalSpy spy(&bus, &SiteBus::current_site_changed);
        Rail rail(c.with_store ? sites.store : nullptr, c.with_bus ? &bus : nullptr);
        rail.bar->set_active("settings");
        SwitcherPopup* popup = rail.open();
        ASSERT_TRUE(popup);
        QPointer<SwitcherPopup> guarded(popup);
        QPushButton* row = popup->site_rows.front().second;
        EXPECT_EQ(popup->site_rows.front().first, c.with_store ? std::optional<qint64>(id) : std::nullopt);
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_FALSE(popup->isVisible());
        // Without a bus the rail records the choice in the store itself; with neither, the choice
        // is the default row and this store is left untouched.
        EXPECT_EQ(sites.store->current_site_id(), c.with_store ? std::optional<std::int64_t>(id) : std::nullopt);
        ASSERT_EQ(spy.count(), c.with_bus ? 1 : 0);
        if (c.with_bus) EXPECT_EQ(spy.front().front().toLongLong(), id);
        EXPECT_EQ(rail.checked(), QStringList{"scan"});
        EXPECT_EQ(rail.calls, QStringList{"scan"});
        drop_deleted();
        EXPECT_FALSE(guarded);  // a closed popup goes
    }
}

TEST(SiteSwitcher, DefaultSiteAndManageSites) {
    Sites sites;
    SiteBus bus(sites.store.get());
    QSignalSpy spy(&bus, &SiteBus::current_site_changed);
    Rail rail(sites.store, &bus);
    rail.bar->set_active("toolkit");
    SwitcherPopup* popup = rail.open();
    ASSERT_TRUE(popup);
    ASSERT_EQ(rail.rows(popup), QStringList{"Default site|—"});
    QTest::mouseClick(popup->site_rows.front().second, Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    // The default row leads to the scan page but selects nothing: no signal is sent and the store
    // keeps no current site.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(sites.store->current_site_id(), std::nullopt);
    EXPECT_EQ(rail.calls, QStringList{"scan"});

    popup = rail.open();
    ASSERT_TRUE(popup);
    QTest::mouseClick(popup->manage_button, Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(rail.checked(), QStringList{"sites"});
    EXPECT_EQ(rail.calls, QStringList({"scan", "sites"}));
    drop_deleted();
}

TEST(SiteSwitcher, PlacementFollowsTheReadingDirection) {
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        test::ScopedLanguage language(lang);
        Sites sites;
        sites.add("Villa");
        Rail rail(sites.store);
        SwitcherPopup* popup = rail.open();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->width(), 212);
        const QPoint expected =
            QString(lang) == "ar"
                ? rail.bar->mapToGlobal(QPoint(rail.bar->width(), 54)) - QPoint(212 + 10, 0)
                : rail.bar->mapToGlobal(QPoint(10, 54));
        // The computed origin must match exactly, unlike the real window position compared next.
        EXPECT_EQ(rail.bar->_switcher_origin(212), expected);
        // The offscreen platform shifts a new top-level by its frame margin;
        // the X11 screenshot test checks the exact place.
        EXPECT_LE((popup->pos() - expected).manhattanLength(), 4);
        QPushButton* row = popup->site_rows.front().second;
        const int name_x = row->findChild<QLabel*>("switcherRowName")->x();
        const int count_x = row->findChild<QLabel*>("switcherRowCount")->x();
        EXPECT_EQ(name_x > count_x, QString(lang) == "ar");
        popup->close();
        drop_deleted();
    }
}

TEST(SiteSwitcher, EveryOpeningReadsTheStoreAfresh) {
    Sites sites;
    Rail rail(sites.store);
    SwitcherPopup* first = rail.open();
    ASSERT_TRUE(first);
    EXPECT_EQ(rail.rows(first), QStringList{"Default site|—"});
    first->close();
    const qint64 id = sites.add("Warehouse");
    sites.scan(id, 12, 1);
    SwitcherPopup* second = rail.open();
    ASSERT_TRUE(second);
    EXPECT_EQ(rail.rows(second), QStringList{"Warehouse|12"});
    // Only the closed popup is waiting for deletion, so the second one survives and the count is
    // 1.
    drop_deleted();
    EXPECT_EQ(rail.popups().size(), 1);
    second->close();
    drop_deleted();
}

TEST(SiteSwitcher, FailingStoreShowsNoPopupAndAFailedChoiceStaysOpen) {
    Sites sites;
    sites.add("Villa");
    SiteBus bus(sites.store.get());
    Rail rail(sites.store, &bus);
    SwitcherPopup* popup = rail.open();
    ASSERT_TRUE(popup);
    // Makes the store fail while the popup is open. The choice must be stored before anything else
    // happens: on failure the popup stays, the highlight does not move and no navigation is
    // reported.
    sites.store->close();
    QTest::mouseClick(popup->site_rows.front().second, Qt::LeftButton);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(rail.calls.isEmpty());
    EXPECT_EQ(rail.checked(), QStringList{"scan"});
    popup->close();
    drop_deleted();

    EXPECT_EQ(rail.open(), nullptr);
    // A popup begun before the store failed may still await deletion, so the queue is drained
    // before counting.
    drop_deleted();
    EXPECT_TRUE(rail.popups().isEmpty());
    EXPECT_TRUE(rail.calls.isEmpty());
}

}  // namespace
}  // namespace kestrovan::ui
