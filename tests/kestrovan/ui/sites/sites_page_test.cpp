// The sites page over a real site store in a temporary profile: the list and
// its rows, the meta line, avatars, generated names, the inline rename, the
// confirmed delete and the current site through the bus.
#include "kestrovan/ui/sites/sites_page.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "kestrovan/storage/settings_store.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

using storage::Site;
using storage::SiteStore;

// The Unicode isolates for left-to-right text: LRI opens one and PDI closes it. In a right-to-left
// layout they keep the digits and separators of a scan time in their own order.
const QString LRI = QString(QChar(0x2066));
const QString PDI = QString(QChar(0x2069));

// Runs the pending deleteLater() calls for all objects. Calling processEvents() from a test body
// doesn't deliver them, so a test that checks for destroyed widgets has to call this first.
void delete_later_now() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The card's widgets in layout order. An entry is null where the layout item holds no widget, and
// the pointers are stale once a rebuild has deleted the rows, so tests call this again after an
// action that rebuilds.
QList<QWidget*> card_widgets(const SitesPage& page) {
    QList<QWidget*> out;
    for (int i = 0; i < page.card_layout()->count(); ++i) out << page.card_layout()->itemAt(i)->widget();
    return out;
}

// Returns a null string for a row without a name label, which is how the rename tests recognise
// the edit row.
QString name_of(QWidget* row) {
    auto* label = row->findChild<QLabel*>(QStringLiteral("siteName"));
    return label ? label->text() : QString();
}

// Returns the whole list and not the first match, so a test can also check that a row has exactly
// one such button.
QList<QPushButton*> buttons(QWidget* row, const char* name) {
    return row->findChildren<QPushButton*>(QString::fromLatin1(name));
}

// Searches by the visible text, which depends on the language in use. A null result is a valid
// answer here: it is how tests state that a row offers no Open.
QPushButton* button_text(QWidget* row, const QString& text) {
    for (auto* b : row->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Looks for the pill's existence and not its visibility, so it also works on a window that was
// never shown.
bool has_pill(QWidget* row) { return row->findChild<QFrame*>(QStringLiteral("siteCurrentPill")) != nullptr; }

RenameEdit* rename_input(SitesPage& page) { return page.findChild<RenameEdit*>(QStringLiteral("siteRenameInput")); }

// Skips hidden dialogs because one that was closed may stay a child of the window until its
// deferred delete runs.
ConfirmDialog* open_dialog(QWidget& window) {
    for (auto* d : window.findChildren<ConfirmDialog*>()) {
        if (!d->isHidden()) return d;
    }
    return nullptr;
}

// Members are built in the order written and destroyed in reverse. The path therefore needs the
// folder before it, the store the path and the bus the store, and at the end the window goes while
// the bus, the store and the folder still exist.
class SitesPageTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString db_path = dir.filePath(QStringLiteral("profile.db"));
    std::shared_ptr<SiteStore> store = std::make_shared<SiteStore>(db_path);
    SiteBus bus{store.get()};
    QStringList navigated;
    // Runs within the navigation callback, after the key is recorded, so a test can look at the
    // state at the very moment the page navigates.
    std::function<void()> nav_hook;
    QWidget window;
    // The window is its parent and would delete it too. A test that deletes the page early has to
    // set this back to null, or TearDown deletes it twice.
    SitesPage* page = nullptr;

    // The page goes first and the deferred deletes it leaves run at once, while the store and the
    // bus are still alive. Deleting a null page is harmless.
    void TearDown() override {
        delete page;
        delete_later_now();
    }

    // Creates the sites in the order given and returns them in that order, so tests can refer to
    // ids by index. It writes to the store alone: a page already built doesn't show them until it
    // refreshes.
    std::vector<Site> make_sites(std::initializer_list<const char*> names) {
        std::vector<Site> out;
        for (const char* n : names) out.push_back(store->create(QString::fromUtf8(n), QStringLiteral("10.0.0.0/24")));
        return out;
    }

    // Makes a new page under the window and overwrites the pointer to an earlier one without
    // deleting it, so a test that builds in a loop deletes the old page itself. Leaving out the
    // bus or the callback leaves that collaborator at its default.
    SitesPage& build(bool with_bus = true, bool with_nav = true) {
        SitesPage::Collaborators c;
        c.site_store = store;
        if (with_nav) {
            c.on_navigate = [this](const QString& key) {
                navigated << key;
                if (nav_hook) nav_hook();
            };
        }
        if (with_bus) c.site_bus = &bus;
        page = new SitesPage(std::move(c), &window);
        // Both get a fixed size because no layout ties the page to the window.
        window.resize(900, 600);
        page->resize(900, 600);
        return *page;
    }

    // Reads the names from the store and not from the rows, so it tells what was saved whatever
    // the page shows.
    QStringList names() {
        QStringList out;
        for (const Site& s : store->list_sites()) out << s.name;
        return out;
    }
};

TEST_F(SitesPageTest, ListsStoreOrderWithOnePillNoOpenOnTheCurrentRowAndDeleteOnlyWithTwoOrMore) {
    // These names are in no alphabetical order: ignoring case it would be alpha, Mid, Zulu, and by
    // code point Mid, Zulu, alpha. A list sorted either way would fail.
    const auto sites = make_sites({"Zulu", "alpha", "Mid"});
    store->set_current(sites[1].id);
    SitesPage& p = build();
    const auto rows = card_widgets(p);
    ASSERT_EQ(rows.size(), 3);
    const QStringList expected{"Zulu", "alpha", "Mid"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->objectName(), "siteRow");
        EXPECT_EQ(name_of(rows[i]), expected[i]);
        const bool current = i == 1;
        EXPECT_EQ(has_pill(rows[i]), current);
        EXPECT_EQ(button_text(rows[i], "Open") != nullptr, !current);
        ASSERT_EQ(buttons(rows[i], "siteDeleteBtn").size(), 1);
        EXPECT_TRUE(buttons(rows[i], "siteDeleteBtn")[0]->isEnabled());
        for (auto* b : rows[i]->findChildren<QPushButton*>()) EXPECT_EQ(b->height(), PILL_H);
    }
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("siteCurrentText"))->text(), "Current");

    // One site, current or not: Delete disabled.
    for (const bool current : {true, false}) {
        store->delete_(sites[0].id);
        store->delete_(sites[2].id);
        if (current) store->set_current(sites[1].id);
        p._refresh();
        const auto one = card_widgets(p);
        ASSERT_EQ(one.size(), 1);
        EXPECT_FALSE(buttons(one[0], "siteDeleteBtn")[0]->isEnabled());
    }
}

TEST_F(SitesPageTest, AnAbsentUnknownOrDamagedCurrentPointerGivesNoPillAndOpenRepairsIt) {
    const auto sites = make_sites({"A", "B"});
    // A second store on the same database file. SiteStore::set_current takes an id, so the text
    // that is not a number has to be written through the settings.
    storage::SettingsStore settings(db_path);
    const struct {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"absent", [] {}},
        {"unknown", [&] { store->set_current(9999); }},
        {"not a number", [&] { settings.set(storage::CURRENT_SITE_KEY, QStringLiteral("abc")); }},
    };
    // The absent case has to come first: the Open click that ends a case stores a pointer, and the
    // later cases overwrite it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        SitesPage& p = build();
        const auto rows = card_widgets(p);
        ASSERT_EQ(rows.size(), 2);
        for (QWidget* row : rows) {
            EXPECT_FALSE(has_pill(row));
            EXPECT_NE(button_text(row, "Open"), nullptr);
        }
        // The click has to replace the bad value with a real id, which is then read back from the
        // store.
        button_text(rows[1], "Open")->click();
        EXPECT_EQ(store->current_site_id(), sites[1].id);
        // build() would only overwrite the pointer, and the old page would live on in the window
        // beside the new one.
        delete page;
        page = nullptr;
        delete_later_now();
    }
}

TEST(SitesPageNoStore, ShowsThreeInertPlaceholderRows) {
    QWidget window;
    auto* page = new SitesPage({}, &window);
    const auto rows = card_widgets(*page);
    ASSERT_EQ(rows.size(), 3);
    const QStringList expected{"Villa Aurora", "Office Tavrel", "Workshop"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(name_of(rows[i]), expected[i]);
        // The first placeholder plays the current site, so it has the pill and no Open, and the
        // other two are the other way round.
        EXPECT_EQ(has_pill(rows[i]), i == 0);
        EXPECT_EQ(button_text(rows[i], "Open") != nullptr, i != 0);
        EXPECT_FALSE(buttons(rows[i], "siteDeleteBtn")[0]->isEnabled());
    }
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("sitesEmptyHint")), nullptr);
    for (QWidget* row : rows) {
        // click() does nothing on a disabled button, so a click has an effect only where a button
        // was left enabled.
        for (auto* b : row->findChildren<QPushButton*>()) b->click();
    }
    // Had a click led to a rebuild, the old rows would be gone by now and the pointer comparison
    // below would fail.
    delete_later_now();
    EXPECT_EQ(card_widgets(*page), rows);
    EXPECT_FALSE(page->editing_id());
    // New site lies outside the rows and has to be just as inert, as there is no store to create
    // anything in.
    page->findChild<QPushButton*>(QStringLiteral("sitesNewBtn"))->click();
    EXPECT_EQ(card_widgets(*page), rows);
    EXPECT_EQ(window.findChildren<ConfirmDialog*>().size(), 0);
}

TEST_F(SitesPageTest, AnEmptyStoreShowsTheHintOnly) {
    SitesPage& p = build();
    const auto items = card_widgets(p);
    // The hint sits in the card's layout like a row, so an empty list still has one item.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->objectName(), "sitesEmptyHint");
    EXPECT_EQ(static_cast<QLabel*>(items[0])->text(), "No sites yet — create one with “+ New site”.");
}

TEST_F(SitesPageTest, ARefreshLeavesExactlyTheNewWidgetsAndTheOldOnesAreDeletedLater) {
    make_sites({"A", "B"});
    SitesPage& p = build();
    // A QPointer turns null when its widget is destroyed, so the deletion can be checked without
    // touching freed memory.
    QList<QPointer<QWidget>> old;
    for (QWidget* w : card_widgets(p)) old << w;
    make_sites({"C"});
    p._refresh();
    // The old rows are only marked for deletion by the refresh, so the null checks hold only after
    // this.
    delete_later_now();
    for (const auto& w : old) EXPECT_TRUE(w.isNull());
    const auto now = card_widgets(p);
    ASSERT_EQ(now.size(), 3);
    // The layout could be right while an old row was still a child of the card and painted there,
    // so the direct children are counted as well.
    EXPECT_EQ(p.card()->findChildren<QWidget*>(QStringLiteral("siteRow"), Qt::FindDirectChildrenOnly).size(), 3);
    for (QWidget* w : now) EXPECT_EQ(w->parentWidget(), p.card());
}

// After each step the shown list is what the store says, in its order, and
// nothing of an earlier build is reachable from the page or left on screen.
TEST_F(SitesPageTest, EveryRebuildShowsTheStoreAsItIsNowAndNothingOlder) {
    window.show();
    SitesPage& p = build();
    p.show();
    // Reads the store afresh and holds the page against it, so a step needs no list of expected
    // rows. A fatal check inside ends only this call, and the test goes on with its next step.
    const auto expect_shown = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<Site> sites = store->list_sites();
        const std::optional<std::int64_t> current = store->current_site_id();
        const auto rows = card_widgets(p);
        // With no sites the hint is the one item, hence at least 1: 0 sites give 1 and 3 sites
        // give 3.
        ASSERT_EQ(rows.size(), std::max<qsizetype>(1, qsizetype(sites.size())));
        // The card is the page's only one, between the header and the stretch.
        const auto cards = p.findChildren<QFrame*>(QStringLiteral("sitesCard"));
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0], p.card());
        auto* body = static_cast<QBoxLayout*>(p.card()->parentWidget()->layout());
        EXPECT_EQ(body->indexOf(p.card()), 1);
        EXPECT_EQ(body->count(), 3);
        // Lets pending layout and show events run before visibility is checked. Deferred deletes
        // are not run here on purpose of the counts below: an old row has to be out of the page's
        // tree already, not merely waiting to be deleted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(p.card()->isVisible());
        if (sites.empty()) {
            EXPECT_EQ(rows[0]->objectName(), "sitesEmptyHint");
            EXPECT_TRUE(p.findChildren<QFrame*>(QStringLiteral("siteRow")).isEmpty());
            return;
        }
        // This searches the whole page and not just the card, so a row left under some other
        // parent would be counted too.
        EXPECT_EQ(p.findChildren<QFrame*>(QStringLiteral("siteRow")).size(), qsizetype(sites.size()));
        EXPECT_EQ(p.findChildren<RenameEdit*>().size(), p.editing_id() ? 1 : 0);
        for (std::size_t i = 0; i < sites.size(); ++i) {
            SCOPED_TRACE(i);
            QWidget* row = rows[qsizetype(i)];
            EXPECT_EQ(row->parentWidget(), p.card());
            EXPECT_TRUE(row->isVisible());
            // The edit row has no name, pill or Open to compare, so only the place of its input is
            // checked.
            if (p.editing_id() == sites[i].id) {
                ASSERT_NE(rename_input(p), nullptr);
                EXPECT_EQ(rename_input(p)->parentWidget(), row);
                continue;
            }
            EXPECT_EQ(name_of(row), sites[i].name);
            const bool is_current = current == sites[i].id;
            EXPECT_EQ(has_pill(row), is_current);
            EXPECT_EQ(button_text(row, "Open") != nullptr, !is_current);
            EXPECT_EQ(buttons(row, "siteDeleteBtn")[0]->isEnabled(), sites.size() > 1);
            // The expected text comes from the page's own _meta, so this shows that the row was
            // given the right values. The wording is checked by the meta tests.
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("siteMeta"))->text(),
                      SitesPage::_meta({sites[i].name, sites[i].last_device_count, sites[i].last_scanned,
                                        is_current, sites[i].id}));
        }
    };
    expect_shown("empty");
    const auto first = make_sites({"North", "South", "East"});
    p._refresh();
    expect_shown("three sites");
    // The store is changed behind the page's back, so the refresh has to pick up both the new
    // current site and the scan.
    store->set_current(first[2].id);
    store->update_scan(first[0].id, QStringLiteral("10.0.0.0/24"), 7);
    p._refresh();
    expect_shown("current and a scan");
    button_text(card_widgets(p)[1], "Rename")->click();
    expect_shown("rename open");
    rename_input(p)->setText(QStringLiteral("Harbour"));
    QTest::keyClick(rename_input(p), Qt::Key_Return);
    expect_shown("renamed");
    button_text(card_widgets(p)[0], "Open")->click();  // to the scan page; the list follows at the next show
    ASSERT_EQ(navigated, QStringList{"scan"});
    // A show event is sent only when a hidden widget becomes visible, so the page has to be hidden
    // first.
    p.hide();
    p.show();
    expect_shown("opened, then shown again");
    store->delete_(first[1].id);
    p.hide();
    p.show();  // a show rebuilds
    expect_shown("deleted elsewhere");
    QList<QPointer<QWidget>> before;
    for (QWidget* w : p.findChildren<QWidget*>(QStringLiteral("siteRow"))) before << w;
    p.findChild<QPushButton*>(QStringLiteral("sitesNewBtn"))->click();
    expect_shown("created");
    delete_later_now();
    for (const auto& w : before) EXPECT_TRUE(w.isNull());
    // South was renamed to Harbour and then deleted, which leaves North and East. No generated
    // name is taken, so the new site gets number 1.
    EXPECT_EQ(names(), (QStringList{"North", "East", "New site 1"}));
}

TEST_F(SitesPageTest, AFailingStoreKeepsTheOldListAndAFailedRenameKeepsTheEditOpen) {
    const auto sites = make_sites({"A", "B"});
    SitesPage& p = build();
    button_text(card_widgets(p)[0], "Rename")->click();
    rename_input(p)->setText(QStringLiteral("Typed"));
    const auto before = card_widgets(p);
    // From here on the store throws when it is read or written.
    store->close();
    EXPECT_ANY_THROW(p._refresh());
    // The same pointers in the same order: the refresh has to read the store before it takes the
    // old rows down, or a failed read would leave an empty card.
    EXPECT_EQ(card_widgets(p), before);
    p.findChild<QPushButton*>(QStringLiteral("siteSaveBtn"))->click();  // guarded: reported, not fatal
    // The edit ends only once the name is stored, so after a failure the typed text is still there
    // to be saved again.
    EXPECT_EQ(p.editing_id(), sites[0].id);
    ASSERT_NE(rename_input(p), nullptr);
    EXPECT_EQ(rename_input(p)->text(), "Typed");
}

TEST(SitesPageMeta, CountAndScanTimeTable) {
    test::ScopedZone zone("Etc/GMT-2");  // UTC+02:00
    // A short time without seconds; those that have them are the next test's.
    const test::ScopedLocale pinned{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // A default-constructed QLocale takes the default set just above.
    const QLocale locale;
    // The date and time are built from the locale itself and not spelled out, because Qt's locale
    // data can change between its versions.
    const QString at_1632 = locale.toString(QDate(2026, 6, 12), QLocale::ShortFormat) + " · " +
                            locale.toString(QTime(16, 32), QLocale::ShortFormat);
    // A missing count is shown as zero devices. The text is taken from the translator because its
    // wording depends on whether a translation is loaded.
    const QString zero = QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 0);
    const struct {
        const char* name;
        std::optional<std::int64_t> count;
        std::optional<QString> scan;
        QString expected_ltr;
        // Differs from the left-to-right text only where a time was parsed. The never-scanned text
        // and a stamp that can't be parsed, which is shown as stored, get no isolates.
        QString expected_rtl;
    } cases[] = {
        {"never", std::nullopt, std::nullopt, zero + " · Last scan: Never scanned", zero + " · Last scan: Never scanned"},
        {"empty", 3, QString(), "3 devices · Last scan: Never scanned", "3 devices · Last scan: Never scanned"},
        {"unparsable", 1, QStringLiteral("last Tuesday"), "1 device · Last scan: last Tuesday",
         "1 device · Last scan: last Tuesday"},
        {"utc to +02:00, no count", std::nullopt, QStringLiteral("2026-06-12T14:32:08+00:00"),
         zero + " · Last scan: " + at_1632, zero + " · Last scan: " + LRI + at_1632 + PDI},
        {"fraction cut, not rounded", 23, QStringLiteral("2026-06-12T14:32:59.999999+00:00"),
         "23 devices · Last scan: " + at_1632, "23 devices · Last scan: " + LRI + at_1632 + PDI},
        {"milliseconds", 23, QStringLiteral("2026-06-12T14:32:59.9999+00:00"), "23 devices · Last scan: " + at_1632,
         "23 devices · Last scan: " + LRI + at_1632 + PDI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fraction rows show the cut: 14:32:59.999999 UTC is 16:32 in this zone, and rounding
        // up would make it 16:33.
        const SiteRow row{QStringLiteral("S"), c.count, c.scan, false, 1};
        EXPECT_EQ(SitesPage::_meta(row), c.expected_ltr);
        // Declared after the first check so that it covers only the second. It goes out of scope
        // with the loop pass, and the next case starts left to right again.
        test::ScopedLayoutDirection rtl(Qt::RightToLeft);
        EXPECT_EQ(SitesPage::_meta(row), c.expected_rtl);
    }
}

// The short time has seconds exactly where the locale's short format has them,
// and then the stored ones, cut, never rounded: never a made-up ":00".
TEST(SitesPageMeta, ScanTimeHasTheStoredSecondsWhereTheShortFormatHasThem) {
    test::ScopedZone zone("Etc/GMT-2");  // UTC+02:00
    // The C row below rests on this. If the C locale's short time lost its seconds, the test
    // should stop here and not fail on a puzzling text.
    ASSERT_TRUE(QLocale::c().timeFormat(QLocale::ShortFormat).contains(QLatin1String("ss")));
    const struct {
        const char* locale;
        QString shown;
    } cases[] = {
        {"en_US", QStringLiteral("6/12/26 · 4:32 PM")},
        {"ar_EG",
         QStringLiteral("\u0661\u0662\u200F/\u0666\u200F/\u0662\u0660\u0662\u0666 · \u0664:\u0663\u0662 \u0645")},
        {"C", QStringLiteral("12 Jun 2026 · 16:32:17")},
    };
    for (const auto& c : cases) {
        const test::ScopedLocale locale{QLocale(QString::fromLatin1(c.locale))};
        // The same second with and without a fraction. Both have to give the same text: 17.999999
        // stays 17 in the C locale, and the other two leave the seconds out.
        for (const char* stamp : {"2026-06-12T14:32:17+00:00", "2026-06-12T14:32:17.999999+00:00"}) {
            SCOPED_TRACE(std::string(c.locale) + " " + stamp);
            EXPECT_EQ(_format_scan(QString::fromLatin1(stamp)), c.shown);
            const test::ScopedLayoutDirection rtl(Qt::RightToLeft);
            // The isolates enclose the date as well as the time, since the text is one run that
            // has to keep its order.
            EXPECT_EQ(_format_scan(QString::fromLatin1(stamp)), LRI + c.shown + PDI);
        }
    }
}

// The letter is a whole code point and not one UTF-16 unit. The house sign U+1F3E0 takes two
// units, so cutting after the first would leave half a character, and U+10428 has to be
// upper-cased to U+10400 as a pair. Digits and signs have no upper case and stay as they are.
TEST(SitesPageAvatar, FirstCodePointUpperCasedOrAQuestionMark) {
    const struct {
        QString name;
        QString letter;
    } cases[] = {
        {QStringLiteral("villa"), QStringLiteral("V")},
        {QStringLiteral("9 Elm"), QStringLiteral("9")},
        {QStringLiteral("#lab"), QStringLiteral("#")},
        {QStringLiteral("élan"), QStringLiteral("É")},
        {QString::fromUcs4(U"\U0001F3E0 Home"), QString::fromUcs4(U"\U0001F3E0")},
        {QString::fromUcs4(U"\U00010428x"), QString::fromUcs4(U"\U00010400")},  // Deseret small → capital
        {QString(), QStringLiteral("?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(_avatar_letter(c.name), c.letter);
        // The avatar comes without a parent, so the test has to own it.
        std::unique_ptr<QWidget> avatar(SitesPage::_avatar(c.name));
        EXPECT_EQ(avatar->objectName(), "siteAvatar");
        EXPECT_EQ(avatar->size(), QSize(34, 34));
        auto* label = avatar->findChild<QLabel*>(QStringLiteral("siteAvatarInitial"));
        EXPECT_EQ(label->text(), c.letter);
        // The letter can be the opening sign of a tag, so it must not be read as rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// The search takes the first gap and not the highest number plus one: with 1 and 3 taken the
// answer is 2. A name that differs in case or by a trailing space counts as another name, so the
// last case still gets 1.
TEST(SitesPageNames, SmallestFreeNumberComparedExactly) {
    const struct {
        QStringList taken;
        QString next;
    } cases[] = {
        {{}, "New site 1"},
        {{"New site 1", "New site 3"}, "New site 2"},
        {{"New site 1", "New site 2", "New site 3"}, "New site 4"},
        {{"new site 1", "New site 1 ", "New site"}, "New site 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_new_site_name(QSet<QString>(c.taken.begin(), c.taken.end())), c.next) << c.taken.join('|').toStdString();
    }
}

TEST_F(SitesPageTest, NewSiteNumbersTheNamesInEveryLanguageAndOpensTheRenameFocused) {
    // Only 1 and 3 are taken here, because the lower-case name doesn't count, so the first new
    // site is number 2.
    make_sites({"New site 1", "New site 3", "new site 2"});
    SitesPage& p = build();
    window.show();
    // Keyboard focus needs a window that is on screen and active, or the focus checks below could
    // not hold.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    auto* add = p.findChild<QPushButton*>(QStringLiteral("sitesNewBtn"));
    add->click();
    EXPECT_EQ(names().last(), "New site 2");
    const Site created = store->list_sites().back();
    EXPECT_EQ(p.editing_id(), created.id);
    EXPECT_FALSE(store->current_site_id());  // not made current
    auto* input = rename_input(p);
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(input->hasFocus());  // handed over once the event loop runs
    // Runs the queued focus change.
    QCoreApplication::processEvents();
    EXPECT_TRUE(input->hasFocus());
    // The whole name is selected, so typing replaces it: the text becomes Lab and not a mix of the
    // two.
    EXPECT_EQ(input->selectedText(), "New site 2");
    QTest::keyClicks(input, QStringLiteral("Lab"));
    EXPECT_EQ(input->text(), "Lab");
    // Renaming to Lab frees the name New site 2, and the next site takes it again. Counting before
    // the save would have given number 4.
    add->click();  // saves "Lab" first
    EXPECT_EQ(names(), (QStringList{"New site 1", "New site 3", "new site 2", "Lab", "New site 2"}));
    {
        // The generated name stays English under Arabic. The numbers 1, 2 and 3 are taken by now,
        // so it is number 4. A translated name would start a count of its own in another language.
        test::ScopedLanguage ar(QStringLiteral("ar"));
        p._create();
    }
    EXPECT_EQ(names().last(), "New site 4");
}

TEST_F(SitesPageTest, SaveBeforeNewSiteCountsTheSavedName) {
    const auto sites = make_sites({"Alpha"});
    SitesPage& p = build();
    button_text(card_widgets(p)[0], "Rename")->click();
    // Trimmed, this is the very name the next new site would get. If the free number were picked
    // before the save, both sites would end up as New site 1.
    rename_input(p)->setText(QStringLiteral("  New site 1 "));
    p.findChild<QPushButton*>(QStringLiteral("sitesNewBtn"))->click();
    EXPECT_EQ(names(), (QStringList{"New site 1", "New site 2"}));
}

// The rename states: from a fresh page with rows A, B, C (B current), each
// event run on the edit of A, then the store and the page checked.
TEST_F(SitesPageTest, RenameStateTable) {
    const struct {
        const char* event;
        QString typed;
        // The table's functions capture nothing and get the fixture and the page as arguments,
        // because the page is built anew for each case.
        std::function<void(SitesPageTest&, SitesPage&)> act;
        QStringList names_after;
        std::optional<int> editing_after;  // index of the site in rename mode
        bool dialog_open = false;
    } cases[] = {
        {"Enter saves, trimmed", "  Rack 1  ",
         [](SitesPageTest&, SitesPage& p) { QTest::keyClick(rename_input(p), Qt::Key_Return); },
         {"Rack 1", "B", "C"}, std::nullopt},
        {"Save saves", "Rack 2",
         [](SitesPageTest&, SitesPage& p) { p.findChild<QPushButton*>(QStringLiteral("siteSaveBtn"))->click(); },
         {"Rack 2", "B", "C"}, std::nullopt},
        {"blank keeps the name", "   ",
         [](SitesPageTest&, SitesPage& p) { QTest::keyClick(rename_input(p), Qt::Key_Enter); },
         {"A", "B", "C"}, std::nullopt},
        {"a name of another site is accepted", "C",
         [](SitesPageTest&, SitesPage& p) { QTest::keyClick(rename_input(p), Qt::Key_Return); },
         {"C", "B", "C"}, std::nullopt},
        {"Escape discards, then Escape after a save does nothing", "Gone",
         [](SitesPageTest&, SitesPage& p) {
             // Escape has closed the edit, so the direct call that follows finds none open and has
             // to do nothing.
             QTest::keyClick(rename_input(p), Qt::Key_Escape);
             p._cancel_rename();
         },
         {"A", "B", "C"}, std::nullopt},
        {"Rename of another row discards", "Gone",
         [](SitesPageTest&, SitesPage& p) { button_text(card_widgets(p)[2], "Rename")->click(); },
         {"A", "B", "C"}, 2},
        {"Open of another row saves", "Saved",
         [](SitesPageTest&, SitesPage& p) { button_text(card_widgets(p)[2], "Open")->click(); },
         {"Saved", "B", "C"}, std::nullopt},
        {"Delete of another row saves and asks", "Saved",
         [](SitesPageTest&, SitesPage& p) { buttons(card_widgets(p)[2], "siteDeleteBtn")[0]->click(); },
         {"Saved", "B", "C"}, std::nullopt, true},
        {"input gone when a structural action saves", "Lost",
         [](SitesPageTest&, SitesPage& p) {
             // With its input gone the edit has no text to save. Open has to end the rename
             // without writing a name and without failing on the missing widget.
             delete rename_input(p);
             const auto before = card_widgets(p);
             p._open(p.editing_id().value());
             EXPECT_EQ(card_widgets(p), before);  // no refresh
         },
         {"A", "B", "C"}, std::nullopt},
        {"confirmed delete of the edited site", "Typed",
         [](SitesPageTest&, SitesPage& p) { p._do_delete(p.editing_id().value()); }, {"B", "C"}, std::nullopt},
        {"focus leaves", "Kept",
         [](SitesPageTest&, SitesPage& p) {
             // Losing focus neither saves nor discards: the store keeps A and the edit stays open.
             p.findChild<QPushButton*>(QStringLiteral("sitesNewBtn"))->setFocus();
             rename_input(p)->clearFocus();
         },
         {"A", "B", "C"}, 0},
        {"show event keeps the typed text", "Kept",
         [](SitesPageTest& f, SitesPage& p) {
             // The page gets a show event only while its window is visible, so the window has to
             // be shown before the page is hidden and shown again.
             f.window.show();
             p.hide();
             p.show();
             EXPECT_EQ(rename_input(p)->text(), "Kept");
         },
         {"A", "B", "C"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The cases share one store, so each starts by emptying it and making A, B and C again.
        // The ids are taken from the new sites and not from the case before.
        for (const Site& s : store->list_sites()) store->delete_(s.id);
        const auto sites = make_sites({"A", "B", "C"});
        store->set_current(sites[1].id);
        SitesPage& p = build();
        // B is current, so the edited row is not the current one and its actions don't depend on
        // the pill.
        button_text(card_widgets(p)[0], "Rename")->click();
        ASSERT_EQ(p.editing_id(), sites[0].id);
        ASSERT_NE(rename_input(p), nullptr);
        EXPECT_EQ(rename_input(p)->text(), "A");
        EXPECT_EQ(name_of(card_widgets(p)[0]), QString());  // the edit row has no name label
        rename_input(p)->setText(c.typed);
        c.act(*this, p);
        EXPECT_EQ(names(), c.names_after);
        if (c.editing_after) {
            // The expected index is turned into an id only here, because the ids aren't known when
            // the table is written.
            EXPECT_EQ(p.editing_id(), sites[*c.editing_after].id);
        } else {
            EXPECT_FALSE(p.editing_id());
        }
        EXPECT_EQ(open_dialog(window) != nullptr, c.dialog_open);
        window.hide();
        delete page;
        page = nullptr;
        // A dialog can outlast the page as a child of the window. One left open would be found by
        // open_dialog in the next case and give a false answer.
        for (auto* d : window.findChildren<ConfirmDialog*>()) delete d;
        delete_later_now();
    }
}

// A rebuild during a rename would throw the typed text away, so a show then leaves the list alone.
// B appears at the first show, C does not at the second, and it turns up once Escape ends the edit
// and the list is read again, which makes 3.
TEST_F(SitesPageTest, AShowRebuildsOnlyWhileNoRenameIsOpen) {
    make_sites({"A"});
    SitesPage& p = build();
    window.show();
    make_sites({"B"});
    p.hide();
    p.show();
    EXPECT_EQ(card_widgets(p).size(), 2);
    button_text(card_widgets(p)[0], "Rename")->click();
    make_sites({"C"});
    p.hide();
    p.show();
    EXPECT_EQ(card_widgets(p).size(), 2);
    QTest::keyClick(rename_input(p), Qt::Key_Escape);
    EXPECT_EQ(card_widgets(p).size(), 3);
}

TEST_F(SitesPageTest, DeleteAsksAndOnlyAcceptDeletes) {
    const auto sites = make_sites({"Rack <b>2", "B"});
    SitesPage& p = build();
    window.resize(900, 600);
    window.show();
    const struct {
        const char* how;
        std::function<void(ConfirmDialog*)> answer;
    } cancels[] = {
        {"Cancel", [](ConfirmDialog* d) { d->cancel_button()->click(); }},
        {"Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"outside press", [](ConfirmDialog* d) { QTest::mousePress(d, Qt::LeftButton, {}, QPoint(2, 2)); }},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.how);
        // The delete button is looked up afresh on each pass and not kept, so the loop doesn't
        // depend on rows surviving the last one.
        buttons(card_widgets(p)[0], "siteDeleteBtn")[0]->click();
        ConfirmDialog* d = open_dialog(window);
        ASSERT_NE(d, nullptr);
        auto* title = d->findChild<QLabel*>(QStringLiteral("confirmTitle"));
        EXPECT_EQ(title->text(), "Delete “Rack <b>2”?");
        // The site's name is part of the title, so rich text would swallow the tag and ask about a
        // different name.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(d->confirm_button()->text(), "Delete");
        c.answer(d);
        // Lets the closed dialog go, so that the check below and the next pass start with none.
        delete_later_now();
        EXPECT_EQ(names(), (QStringList{"Rack <b>2", "B"}));
        EXPECT_EQ(open_dialog(window), nullptr);
    }
    buttons(card_widgets(p)[0], "siteDeleteBtn")[0]->click();
    open_dialog(window)->confirm_button()->click();
    delete_later_now();
    EXPECT_EQ(names(), QStringList{"B"});
    // The last site: no dialog, even when asked directly.
    p._delete(sites[1].id, QStringLiteral("B"));
    EXPECT_EQ(open_dialog(window), nullptr);
    // The step behind the dialog refuses the last site as well, so the rule holds even when it is
    // called without asking first.
    p._do_delete(sites[1].id);
    EXPECT_EQ(names(), QStringList{"B"});
}

TEST_F(SitesPageTest, SiteNamesShowAsTyped) {
    make_sites({"Rack <b>2", "<i>x</i>"});
    SitesPage& p = build();
    const auto rows = card_widgets(p);
    // Covers the avatar and the meta line too, not just the name.
    for (QLabel* label : rows[0]->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(name_of(rows[0]), "Rack <b>2");
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("siteAvatarInitial"))->text(), "<");
    // Starting the rename rebuilds the list, so the row is fetched again below. The edit row has
    // an avatar of its own, which has to treat the name the same way.
    button_text(rows[1], "Rename")->click();
    auto* edit_letter = card_widgets(p)[1]->findChild<QLabel*>(QStringLiteral("siteAvatarInitial"));
    EXPECT_EQ(edit_letter->text(), "<");
    EXPECT_EQ(edit_letter->textFormat(), Qt::PlainText);
}

TEST_F(SitesPageTest, CurrentSiteGoesThroughTheBusOncePerOpenAndPerDeleteOfTheCurrentSite) {
    const auto sites = make_sites({"A", "B", "C"});
    store->set_current(sites[1].id);
    SitesPage& p = build();
    // Attached after the first set_current, which goes straight to the store, so the counts below
    // are the page's doing.
    QSignalSpy spy(&bus, &SiteBus::current_site_changed);
    std::vector<int> seen_at_nav;
    // Notes how many broadcasts had gone out by the time the page navigated. The values 1 and 2
    // checked below mean that the signal comes before the navigation, so the page that opens next
    // already finds the new site announced.
    nav_hook = [&] { seen_at_nav.push_back(spy.count()); };

    p._open(sites[0].id);
    p._open(sites[0].id);  // the current site again: stored and broadcast again
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(seen_at_nav, (std::vector<int>{1, 2}));
    EXPECT_EQ(navigated, (QStringList{"scan", "scan"}));
    // The signal's first argument is the id of the new current site.
    EXPECT_EQ(spy.at(1).at(0).toLongLong(), sites[0].id);

    p._do_delete(sites[2].id);  // not current: nothing broadcast
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store->current_site_id(), sites[0].id);

    p._do_delete(sites[0].id);  // current: the oldest remaining one takes over
    // C is gone already, so B is the only one left to take over. The change is broadcast just as
    // if B had been opened.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(0).toLongLong(), sites[1].id);
    EXPECT_EQ(store->current_site_id(), sites[1].id);
    ASSERT_EQ(card_widgets(p).size(), 1);
    EXPECT_TRUE(has_pill(card_widgets(p)[0]));
}

// A long list, shown: wherever it is scrolled, every row in the viewport is
// the store's row at that place, as a whole row; the rows not built yet keep
// a row's height, so the scroll range is the built list's.
TEST_F(SitesPageTest, ALongListShowsTheRightRowsWhereverItIsScrolled) {
    constexpr int count = 300;
    std::vector<Site> sites;
    for (int i = 0; i < count; ++i) {
        sites.push_back(store->create(QStringLiteral("Site %1").arg(i), QStringLiteral("10.0.0.0/24")));
    }
    // The current row is put in the middle, so that it comes up only after scrolling.
    store->set_current(sites[150].id);
    SitesPage& p = build();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* scroll = p.findChild<QScrollArea*>(QStringLiteral("sitesScroll"));
    QScrollBar* bar = scroll->verticalScrollBar();

    // Lets pending events run, so the page can build what has come into view, then checks those
    // rows and returns their indexes. The viewport is mapped into the card's coordinates because
    // the layout's geometry is given in those.
    const auto rows_in_view = [&] {
        QCoreApplication::processEvents();
        const QRect view(p.card()->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
        std::vector<int> out;
        for (int i = 0; i < p.card_layout()->count(); ++i) {
            QLayoutItem* item = p.card_layout()->itemAt(i);
            if (!item->geometry().intersects(view)) continue;
            out.push_back(i);
            QWidget* row = item->widget();
            // An item in view without a widget would be a blank gap on screen. The failure is
            // noted without leaving, so the other rows are still checked.
            if (!row) {
                ADD_FAILURE() << "row " << i << " in view is not built";
                continue;
            }
            EXPECT_TRUE(row->isVisible()) << i;
            // The built row has to fill the place kept for it, or rows would overlap or leave
            // gaps.
            EXPECT_EQ(row->geometry(), item->geometry()) << i;
            // The edit row has no name label or Open to compare.
            if (p.editing_id() == sites[std::size_t(i)].id) continue;
            EXPECT_EQ(name_of(row), store->list_sites()[std::size_t(i)].name) << i;
            EXPECT_EQ(has_pill(row), i == 150) << i;
            EXPECT_EQ(button_text(row, "Open") != nullptr, i != 150) << i;
            EXPECT_TRUE(buttons(row, "siteDeleteBtn")[0]->isEnabled()) << i;
        }
        return out;
    };

    std::vector<int> first = rows_in_view();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 0);
    // Kept for the comparison at the end: if the height set aside for an unbuilt row were wrong,
    // the range would shift as rows got built.
    const int full_range = bar->maximum();
    ASSERT_GT(full_range, 0);

    // One plain row's height stands for every row not built yet.
    const int row_h = p.card_layout()->itemAt(0)->geometry().height();
    for (int i = 0; i < count; ++i) {
        // Row 150 is left out because it carries the pill, so its height need not match a plain
        // row's.
        if (i != 150) EXPECT_EQ(p.card_layout()->itemAt(i)->geometry().height(), row_h) << i;
    }

    bar->setValue(bar->maximum() / 2);
    const std::vector<int> middle = rows_in_view();
    ASSERT_GT(middle.size(), 3u);
    // Half of the range puts the view around row 150 of 300, so rows below 100 or above 200 would
    // mean that the heights don't add up.
    EXPECT_GT(middle.front(), 100);
    EXPECT_LT(middle.back(), 200);

    // Scrolled through step by step to the end: the rows left behind are
    // not kept, so a rebuild there stays as cheap as at the top.
    for (int v = bar->value(); v < bar->maximum(); v += scroll->viewport()->height() / 2) {
        bar->setValue(v);
        QCoreApplication::processEvents();
    }
    bar->setValue(bar->maximum());
    const std::vector<int> end = rows_in_view();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back(), count - 1);
    EXPECT_EQ(bar->maximum(), full_range);
    int built = 0;
    for (int i = 0; i < p.card_layout()->count(); ++i) built += p.card_layout()->itemAt(i)->widget() ? 1 : 0;
    // Well below the 300 rows passed over, with room for those kept ready around the view.
    EXPECT_LT(built, 60);

    // A rename far down: the edit row replaces the row, in view, and saves.
    QWidget* last = p.card_layout()->itemAt(count - 2)->widget();
    ASSERT_NE(last, nullptr);
    button_text(last, "Rename")->click();
    ASSERT_EQ(p.editing_id(), sites[count - 2].id);
    // Called for its event processing as well as its checks: the edit gets its focus only once the
    // loop runs.
    rows_in_view();
    RenameEdit* input = rename_input(p);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isVisible());
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(p.card_layout()->itemAt(count - 2)->widget(), input->parentWidget());
    input->setText(QStringLiteral("Far down"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(names()[count - 2], "Far down");
    const std::vector<int> after = rows_in_view();
    // The list is rebuilt after the save, and the view has to stay at its end and not jump to the
    // top.
    EXPECT_EQ(after.back(), count - 1);
    EXPECT_EQ(name_of(p.card_layout()->itemAt(count - 2)->widget()), "Far down");

    // A new site from the top of the list: its edit row is scrolled into view.
    bar->setValue(0);
    rows_in_view();
    p.findChild<QPushButton*>(QStringLiteral("sitesNewBtn"))->click();
    QCoreApplication::processEvents();
    // The earlier input was deleted with its row, so it has to be looked up again.
    input = rename_input(p);
    ASSERT_NE(input, nullptr);
    const QRect edit_rect(input->parentWidget()->mapTo(scroll->viewport(), QPoint(0, 0)), input->parentWidget()->size());
    // The row has to be inside the viewport in full. A row half cut off at the bottom edge would
    // still intersect it.
    EXPECT_TRUE(scroll->viewport()->rect().contains(edit_rect)) << edit_rect.y() << " " << scroll->viewport()->height();
    // The new site follows the 300 others, so its index equals the old count.
    EXPECT_EQ(p.card_layout()->indexOf(input->parentWidget()), count);
}

TEST_F(SitesPageTest, WithoutABusOrCallbackTheChoiceIsStillStoredAndThePillMoves) {
    const auto sites = make_sites({"A", "B", "C"});
    store->set_current(sites[0].id);
    // Listens to the fixture's bus, which this page is not given, so the count has to stay at 0.
    QSignalSpy spy(&bus, &SiteBus::current_site_changed);
    SitesPage& p = build(/*with_bus=*/false, /*with_nav=*/false);
    // With no callback there is no other page to go to, so the list has to be rebuilt at once. In
    // the test with navigation it follows only at the next show.
    button_text(card_widgets(p)[2], "Open")->click();
    EXPECT_EQ(store->current_site_id(), sites[2].id);
    EXPECT_TRUE(has_pill(card_widgets(p)[2]));
    EXPECT_FALSE(has_pill(card_widgets(p)[0]));
    p._do_delete(sites[2].id);
    // Deleting the current site C hands over to A, the oldest one left. Without a bus the page has
    // to store this itself.
    EXPECT_EQ(store->current_site_id(), sites[0].id);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(navigated.isEmpty());
}

}  // namespace
}  // namespace kestrovan::ui
