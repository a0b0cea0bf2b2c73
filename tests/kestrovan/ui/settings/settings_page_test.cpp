// The settings page on real profile stores in a temporary folder: the frame,
// the language, scan options, data and privacy cards, and their failures.
#include "kestrovan/ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <sqlite3.h>

#include "kestrovan/paths.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using namespace settings_texts;
using storage::LabelStore;
using storage::SettingsStore;
using storage::SiteStore;

// Records the URLs handed to the desktop for one scheme while it lives.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    // Qt finds the receiving slot by the name "open" at run time, so the slot must stay public,
    // keep that name and take one QUrl. While the handler is registered, links of the scheme come
    // here and no real program is started by the test.
    explicit UrlCatcher(const QString& scheme) : _scheme(scheme) {
        QDesktopServices::setUrlHandler(_scheme, this, "open");
    }
    // The registration is global to the process. It has to go with the object, or a later openUrl
    // would be delivered to a receiver that no longer exists.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(_scheme); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }

private:
    QString _scheme;
};

// Runs SQL over a second connection to the profile's file. A trigger made here belongs to the
// database, so it also acts on writes through the stores' own connections. The ASSERT leaves only
// this helper, not the calling test.
void run_sql(const QString& db, const char* sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &err);
    // SQLite sets err only on failure, so the null case needs its own text. sqlite3_free accepts
    // null.
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(handle);
}
// (used by the data card tests)

class SettingsPageTest : public ::testing::Test {
protected:
    // The order of the members matters: db is built from tmp and the stores open db, so tmp comes
    // first. Destruction runs backwards, which lets the fixture release its stores before the
    // folder is removed.
    QTemporaryDir tmp;
    QString db = tmp.filePath(QStringLiteral("Kestrovan/kestrovan.db"));
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(db);
    std::shared_ptr<SiteStore> sites = std::make_shared<SiteStore>(db);
    std::shared_ptr<LabelStore> labels = std::make_shared<LabelStore>(db);
    ConsentBus bus;
    // Read while the fixture is built, before SetUp replaces the variable. A null array means it
    // was not set at all, which TearDown keeps apart from set but empty.
    QByteArray saved_localappdata = qgetenv("LOCALAPPDATA");

    void SetUp() override {
        // A telemetry service left over from an earlier test would take the consent writes away
        // from this fixture's store, so the test stops here if one is installed.
        ASSERT_EQ(telemetry::instance(), nullptr);
        // Points the profile lookup at the temporary folder, so that the path the page works out
        // from the environment is the same file as db.
        qputenv("LOCALAPPDATA", tmp.path().toUtf8());
    }
    void TearDown() override {
        // Runs for tests without a service as well. Shutting down here ends an installed service
        // while the fixture's folder and stores still exist.
        telemetry::shutdown();
        if (saved_localappdata.isNull()) qunsetenv("LOCALAPPDATA");
        else qputenv("LOCALAPPDATA", saved_localappdata);
    }

    // The page gets the address of the fixture's bus and shares its stores. Held in a local of the
    // test, it is destroyed before both.
    std::unique_ptr<SettingsPage> page(bool with_stores = true) {
        if (!with_stores) return std::make_unique<SettingsPage>();
        return std::make_unique<SettingsPage>(SettingsPage::Collaborators{
            .settings_store = settings, .site_store = sites, .label_store = labels, .consent_bus = &bus});
    }

    // A store of its own on the profile, behind an installed telemetry
    // service when `with_service`; closing it makes every write fail.
    std::shared_ptr<SettingsStore> own_store(bool with_service) {
        // A connection separate from the fixture's settings. Closing this one leaves settings
        // open, so a test can still read the file and see that nothing was written.
        auto store = std::make_shared<SettingsStore>(db);
        if (with_service)
            telemetry::init(std::make_shared<telemetry::TelemetryService>(
                telemetry::TelemetryService::Options{.settings = store}));
        return store;
    }

    // The toast is looked up from the top-level window, not below the page. A toast that was not
    // created and one that is hidden both give an empty string, so an empty result means that no
    // message is showing.
    static QString toast_text(QWidget& w) {
        Toast* shown = w.window()->findChild<Toast*>();
        return shown && !shown->isHidden() ? shown->label()->text() : QString();
    }
    // Needs a toast that exists already, so call it after toast_text has returned a message.
    static int toast_ms(QWidget& w) { return w.window()->findChild<Toast*>()->dismiss_timer()->interval(); }
};

// Card titles of the body's column, in order.
QStringList card_titles(SettingsPage& p) {
    // Walks the layout rather than using findChildren, because the order on screen is what the
    // tests compare. Any widget in the column other than the header must contain a
    // settingsCardTitle label.
    QStringList out;
    auto* body = p.findChild<QFrame*>(QStringLiteral("settingsBody"));
    for (int i = 0; i < body->layout()->count(); ++i) {
        QWidget* w = body->layout()->itemAt(i)->widget();
        // Spacers and stretches are layout items without a widget.
        if (!w) continue;
        if (w->objectName() == QLatin1String("settingsHeader")) out << QStringLiteral("header");
        else out << w->findChild<QLabel*>(QStringLiteral("settingsCardTitle"))->text();
    }
    return out;
}

TEST_F(SettingsPageTest, FrameCardsInOrderWithAndWithoutAStore) {
    {
        // With no collaborators the page still builds. The privacy card is left out because there
        // is no store to read consent from.
        SettingsPage bare;
        EXPECT_EQ(bare.objectName(), QStringLiteral("settingsPage"));
        EXPECT_EQ(card_titles(bare),
                  (QStringList{"header", "Language", "Scan options", "Startup & updates", "Data"}));
        EXPECT_TRUE(bare._tel_toggles.isEmpty());
        auto* scroll = bare.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        EXPECT_TRUE(scroll->widgetResizable());
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
        // The wrappers without a store.
        EXPECT_TRUE(bare._get_bool(storage::UI_LANGUAGE, true));
        // Without a store a read gives back the caller's default, so both defaults are tried: a
        // fixed answer would pass one of them and fail the other.
        EXPECT_FALSE(bare._get_bool(storage::UI_LANGUAGE, false));
        EXPECT_EQ(bare._get(storage::UI_LANGUAGE), std::nullopt);
        // Writes without a store are dropped quietly. The read below still finds nothing, so the
        // value is not held in memory either.
        bare._set(storage::UI_LANGUAGE, QStringLiteral("fr"));
        bare._set_bool(storage::SCAN_QUICK_PORTS, false);
        EXPECT_EQ(bare._get(storage::UI_LANGUAGE), std::nullopt);
    }
    const QStringList with_privacy{"header", "Language", "Scan options", "Startup & updates", "Data & privacy", "Data"};
    EXPECT_EQ(card_titles(*page()), with_privacy);
    {
        // Empty build constants for the rest of this block remove the privacy card, even though a
        // settings store is present. Setting the preview variable to 1 brings it back. The
        // variable is cleared first so that a value from the developer's shell cannot decide the
        // result.
        telemetry::ScopedBuildConstants none({});
        qunsetenv("KESTROVAN_TELEMETRY_PREVIEW");
        EXPECT_EQ(card_titles(*page()), (QStringList{"header", "Language", "Scan options", "Startup & updates", "Data"}));
        qputenv("KESTROVAN_TELEMETRY_PREVIEW", "1");
        EXPECT_EQ(card_titles(*page()), with_privacy);
        qunsetenv("KESTROVAN_TELEMETRY_PREVIEW");
    }
    // No settings store: never the privacy card, and the bus is not followed.
    SettingsPage no_settings({.site_store = sites, .label_store = labels, .consent_bus = &bus});
    // The other stores and the bus do not make up for a missing settings store.
    EXPECT_FALSE(card_titles(no_settings).contains("Data & privacy"));
}

TEST_F(SettingsPageTest, RowNamesLabelsAndNoHorizontalScrollWhenNarrow) {
    auto p = page();
    // The row takes over the control as its child, so deleting the row further down deletes the
    // control too.
    QWidget* control = new QWidget;
    QFrame* plain = p->_row(QStringLiteral("Label"), control);
    EXPECT_EQ(plain->objectName(), QStringLiteral("settingsRow"));
    auto plain_labels = plain->findChildren<QLabel*>();
    ASSERT_EQ(plain_labels.size(), 1);
    EXPECT_EQ(plain_labels[0]->objectName(), QStringLiteral("settingsRowLabel"));
    EXPECT_EQ(plain_labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(control->parentWidget(), plain);

    // Markup is passed on purpose: with the plain text format the tags appear as typed instead of
    // turning the text bold. The last argument selects the object name of the final row, which the
    // style sheet can address separately.
    QFrame* with_sub = p->_row(QStringLiteral("Label"), new QWidget, QStringLiteral("<b>sub</b>"), true);
    EXPECT_EQ(with_sub->objectName(), QStringLiteral("settingsRowLast"));
    auto sub_labels = with_sub->findChildren<QLabel*>();
    ASSERT_EQ(sub_labels.size(), 2);
    EXPECT_EQ(sub_labels[1]->objectName(), QStringLiteral("settingsRowSub"));
    EXPECT_TRUE(sub_labels[1]->wordWrap());
    EXPECT_EQ(sub_labels[1]->textFormat(), Qt::PlainText);
    delete plain;
    delete with_sub;

    p->resize(400, 700);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    auto* scroll = p->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // Wrapping lets the subtitle give way in a narrow window instead of forcing the content wider
    // than the view.
    EXPECT_TRUE(p->findChild<QLabel*>(QStringLiteral("settingsSubtitle"))->wordWrap());
}

// ---- Language ---------------------------------------------------------------

QString selected_language(SettingsPage& p) {
    // Keys are appended rather than returned at the first match. Two buttons marked at once give a
    // joined text such as "enfr", which fails the comparison, and no marked button gives an empty
    // string.
    QString found;
    for (auto it = p._lang_buttons.constBegin(); it != p._lang_buttons.constEnd(); ++it)
        if (it.value()->objectName() == QLatin1String("langButtonSelected")) found += it.key();
    return found;
}

// The style sheet colours a button's labels by the button's name: a pick
// repaints the labels of the old choice as unselected, not only its frame.
TEST_F(SettingsPageTest, PickingALanguageRecoloursTheLabelsOfBothButtons) {
    settings->set(storage::UI_LANGUAGE, QStringLiteral("en"));
    auto p = page();
    p->show();
    auto colour = [&](const char* lang, const char* label) {
        QLabel* l = p->_lang_buttons.value(QString::fromLatin1(lang))->findChild<QLabel*>(QString::fromLatin1(label));
        // Style sheet colours reach the palette when the widget is polished, so this has to come
        // before the palette is read.
        l->ensurePolished();
        return l->palette().color(QPalette::WindowText);
    };
    // Guards the checks below: if selected and unselected labels had the same colour, finding them
    // equal later would prove nothing.
    ASSERT_NE(colour("en", "langNative"), colour("fr", "langNative"));
    QTest::mouseClick(p->_lang_buttons.value(QStringLiteral("ar")), Qt::LeftButton);
    ASSERT_EQ(selected_language(*p), QStringLiteral("ar"));
    for (const char* label : {"langNative", "langCode"}) {
        SCOPED_TRACE(label);
        // French is not picked at any point, so its labels serve as the reference for unselected.
        // English must now match them and Arabic must differ.
        EXPECT_EQ(colour("en", label), colour("fr", label));
        EXPECT_NE(colour("ar", label), colour("fr", label));
    }
}

// Follows one page through several picks. A pick changes the store, the marked button and the
// notice, while the texts and direction of the running window stay as they were until a restart.
TEST_F(SettingsPageTest, LanguageButtonsStoreTheChoiceAndShowTheNoticeInThatLanguage) {
    settings->set(storage::UI_LANGUAGE, QStringLiteral("en"));
    auto p = page();
    ASSERT_EQ(p->_lang_buttons.keys().size(), 4);
    EXPECT_EQ(selected_language(*p), QStringLiteral("en"));
    QPushButton* es = p->_lang_buttons.value(QStringLiteral("es"));
    EXPECT_EQ(es->findChild<QLabel*>(QStringLiteral("langNative"))->text(), QString::fromUtf8("Español"));
    EXPECT_EQ(es->findChild<QLabel*>(QStringLiteral("langCode"))->text(), QStringLiteral("ES"));
    // A button that takes no focus leaves the keyboard focus where it was when it is clicked.
    EXPECT_EQ(es->focusPolicy(), Qt::NoFocus);

    // English is selected already, so the click is no change and brings no restart notice.
    p->_lang_buttons.value(QStringLiteral("en"))->click();
    EXPECT_EQ(toast_text(*p), QString());

    // The press lands on the label inside the button, not on the button's own surface, and must
    // still count as a click on the button.
    QTest::mouseClick(es->findChild<QLabel*>(QStringLiteral("langNative")), Qt::LeftButton);
    EXPECT_EQ(settings->get(storage::UI_LANGUAGE), QStringLiteral("es"));
    EXPECT_EQ(selected_language(*p), QStringLiteral("es"));
    EXPECT_EQ(toast_text(*p), QStringLiteral("Reinicia Kestrovan para aplicar el nuevo idioma."));
    // The restart notice stays up for six seconds.
    EXPECT_EQ(toast_ms(*p), 6000);
    // The running window keeps its language and direction.
    EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("settingsTitle"))->text(), QStringLiteral("Settings"));
    EXPECT_FALSE(app_is_rtl());

    // English again is stored again, with the English notice.
    p->_lang_buttons.value(QStringLiteral("en"))->click();
    EXPECT_EQ(settings->get(storage::UI_LANGUAGE), QStringLiteral("en"));
    EXPECT_EQ(toast_text(*p), QStringLiteral("Restart Kestrovan to apply the new language."));

    p->_lang_buttons.value(QStringLiteral("ar"))->click();
    // Checks only that the notice is no longer the English one. The direction check after it
    // matters most here, as Arabic is the right-to-left choice.
    EXPECT_NE(toast_text(*p), QStringLiteral("Restart Kestrovan to apply the new language."));
    EXPECT_FALSE(app_is_rtl());
}

TEST_F(SettingsPageTest, RestartNoticeFallsBackToEnglishWithoutACatalogue) {
    QTemporaryDir empty;
    // The second argument replaces the folder in which catalogues are looked up. An empty folder
    // has no Spanish text, so the English source text comes back instead of an empty notice.
    EXPECT_EQ(_restart_notice_in(QStringLiteral("es"), empty.path()), QString::fromUtf8(RESTART_NOTICE));
    EXPECT_EQ(_restart_notice_in(QStringLiteral("en")), QString::fromUtf8(RESTART_NOTICE));
    EXPECT_EQ(_restart_notice_in(QStringLiteral("fr")), QStringLiteral("Redémarrez Kestrovan pour appliquer la nouvelle langue."));
    // Odd stored values are treated as absent.
    for (const char* odd : {"ES", "de", ""}) {
        // "ES" fails on its case, "de" is not among the four languages offered, and the empty
        // string names none. In these cases the page selects what it would select with nothing
        // stored.
        settings->set(storage::UI_LANGUAGE, QString::fromLatin1(odd));
        EXPECT_EQ(selected_language(*page()), system_language()) << odd;
    }
}

// Runs only in the process that ctest starts with LC_ALL=de_DE.UTF-8.
TEST_F(SettingsPageTest, GermanSystemLocaleSelectsEnglishAndClickingItStoresNothing) {
    // The system locale comes from the environment of the process, so the test cannot switch it
    // for itself and skips elsewhere.
    if (QLocale::system().name() != QLatin1String("de_DE")) GTEST_SKIP() << "needs LC_ALL=de_DE.UTF-8";
    auto p = page();
    EXPECT_EQ(selected_language(*p), QStringLiteral("en"));
    p->_lang_buttons.value(QStringLiteral("en"))->click();
    // English is selected here as the fallback for German, not as a stored choice. Clicking it
    // must leave the key absent, because a selection that does not change is not written.
    EXPECT_EQ(settings->get(storage::UI_LANGUAGE), std::nullopt);
    EXPECT_EQ(toast_text(*p), QString());
    p->_lang_buttons.value(QStringLiteral("es"))->click();
    EXPECT_EQ(settings->get(storage::UI_LANGUAGE), QStringLiteral("es"));
    EXPECT_EQ(toast_text(*p), QStringLiteral("Reinicia Kestrovan para aplicar el nuevo idioma."));
}

// ---- Scan options ------------------------------------------------------------

void finish_by_blur(QLineEdit* field) {
    // QLineEdit answers a focus loss with editingFinished. Sending the event by hand gives the
    // same result without a shown window or a second widget to take the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Traces when the subnet is written: after a user edit and on finishing, by blur or Enter. The
// page trims the stored value but leaves the field's text alone, and finishing again without a new
// edit writes nothing.
TEST_F(SettingsPageTest, SubnetIsStoredTrimmedOnceAfterAUserEdit) {
    auto p = page();
    QLineEdit* range = p->_range_input;
    // With nothing stored the field shows the detected subnet. This is display only, as the Enter
    // that follows leaves the key absent.
    EXPECT_EQ(range->text(), scan::default_subnet());
    EXPECT_EQ(range->layoutDirection(), Qt::LeftToRight);
    // Finishing without an edit stores nothing.
    QTest::keyClick(range, Qt::Key_Return);
    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), std::nullopt);

    range->clear();
    QTest::keyClicks(range, QStringLiteral("  10.1.2.0/24 "));
    finish_by_blur(range);
    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), QStringLiteral("10.1.2.0/24"));
    // Only the stored copy is trimmed; the field still has the two leading spaces and the trailing
    // one.
    EXPECT_EQ(range->text(), QStringLiteral("  10.1.2.0/24 "));
    // Enter without another edit writes nothing.
    settings->set(storage::SCAN_SUBNET, QStringLiteral("marker"));
    QTest::keyClick(range, Qt::Key_Return);
    // The marker was written behind the page's back, so it survives only if Enter did not store
    // the field again.
    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), QStringLiteral("marker"));
    // Any user edit counts, a retyped original included; not validated.
    QTest::keyClick(range, Qt::Key_Backspace);
    QTest::keyClick(range, Qt::Key_Space);
    QTest::keyClick(range, Qt::Key_Return);
    // Backspace removed the trailing space and Space put it back, so the text is the same as
    // before. The keystrokes alone count as an edit, and the trimmed subnet replaces the marker.
    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), QStringLiteral("10.1.2.0/24"));
    range->selectAll();
    QTest::keyClick(range, Qt::Key_Delete);
    finish_by_blur(range);
    // A cleared field is stored as an empty string, which is a present value and not the same as
    // an absent key.
    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), QString(""));

    settings->set(storage::SCAN_SUBNET, QStringLiteral("not a network"));
    // Stored text is shown as it is, even when it is no subnet.
    EXPECT_EQ(page()->_range_input->text(), QStringLiteral("not a network"));
}

TEST_F(SettingsPageTest, TimeoutIsNormalisedShownAndStoredOnEveryEnter) {
    settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("fast"));
    auto p = page();
    QLineEdit* field = p->_timeout_input;
    EXPECT_EQ(field->text(), QStringLiteral("1000"));
    // The unreadable stored value is shown as 1000 but stays in the store until the user finishes
    // the field.
    EXPECT_EQ(settings->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("fast"));
    // The range is 100 to 10000: "50" and "-20" rise to 100, and "99999" falls to 10000. A
    // fraction is cut, so "2500.9" gives 2500, and "1e3" is read as a number. Text that is no
    // number, an empty field and "nan" give the default of 1000.
    const std::pair<const char*, const char*> cases[] = {
        {"50", "100"},   {"99999", "10000"}, {"-20", "100"}, {"2500.9", "2500"}, {"1e3", "1000"},
        {" 800 ", "800"}, {"abc", "1000"},   {"", "1000"},   {"nan", "1000"},    {"inf", "10000"},  // the shared parser clamps infinities
    };
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        // setText does not count as typing, yet Enter still stores the value. Unlike the subnet,
        // the timeout does not wait for a user edit.
        field->setText(QString::fromLatin1(typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromLatin1(stored));
        EXPECT_EQ(settings->get(storage::SCAN_TIMEOUT_MS), QString::fromLatin1(stored));
    }
    // Enter in the unchanged field stores its value again.
    field->setText(QStringLiteral("2500"));
    QTest::keyClick(field, Qt::Key_Return);
    settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("marker"));
    QTest::keyClick(field, Qt::Key_Return);
    // The marker is overwritten by the second Enter although the field had not changed, the
    // opposite of what the subnet field does.
    EXPECT_EQ(settings->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("2500"));
}

TEST_F(SettingsPageTest, QuickPortSwitchStoresAtOnceAndRevertsWhenTheStoreFails) {
    // With nothing stored the switch is on, and building the page does not write that default.
    EXPECT_TRUE(page()->_ports_toggle->isChecked());
    EXPECT_EQ(settings->get(storage::SCAN_QUICK_PORTS), std::nullopt);
    // A value of another type reads as the default.
    settings->set(storage::SCAN_QUICK_PORTS, QStringLiteral("yes"));
    auto p = page();
    EXPECT_TRUE(p->_ports_toggle->isChecked());
    p->_ports_toggle->click();
    EXPECT_EQ(settings->get(storage::SCAN_QUICK_PORTS), QStringLiteral("0"));
    p->_ports_toggle->click();
    EXPECT_EQ(settings->get(storage::SCAN_QUICK_PORTS), QStringLiteral("1"));

    // A closed store makes the next write fail. The switch was on, so the click turns it off and
    // the page has to put it back on.
    settings->close();
    QSignalSpy toggled(p->_ports_toggle, &QAbstractButton::toggled);
    p->_ports_toggle->click();
    EXPECT_TRUE(p->_ports_toggle->isChecked());
    EXPECT_EQ(toggled.count(), 1);  // the click only; the put-back is silent
    EXPECT_EQ(toast_text(*p), QStringLiteral("Couldn't save this setting."));
    // The fixture's connection is closed, so the file is read through a new one. It still has the
    // "1" of the last successful click.
    EXPECT_EQ(SettingsStore(db).get(storage::SCAN_QUICK_PORTS), QStringLiteral("1"));
}

TEST_F(SettingsPageTest, LaunchRowNamesWhatTheSwitchDoesOnThisPlatform) {
    auto p = page();
    QStringList rows;
    for (const QLabel* label : p->findChildren<QLabel*>(QStringLiteral("settingsRowLabel"))) rows << label->text();
    EXPECT_TRUE(rows.contains(config::WINDOWS_BUILD ? QStringLiteral("Launch Kestrovan at Windows startup")
                                                    : QStringLiteral("Launch Kestrovan when you log in")))
        << rows.join(QLatin1Char('|')).toStdString();
    // The row text depends on the platform of the build, so on other systems no row label may
    // mention Windows at all.
    if (!config::WINDOWS_BUILD) EXPECT_FALSE(rows.join(QLatin1Char('|')).contains(QStringLiteral("Windows")));
}

TEST_F(SettingsPageTest, FailedWritesOfSubnetTimeoutAndLanguageSaySoAndShowTheStoredValue) {
    settings->set(storage::SCAN_SUBNET, QStringLiteral("10.9.0.0/24"));
    settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("700"));
    settings->set(storage::UI_LANGUAGE, QStringLiteral("en"));
    auto p = page();
    // The trigger aborts inserts into the settings table but leaves reads working. That differs
    // from a closed store: the page can still fetch the stored value and show it again after the
    // failure.
    run_sql(db, "CREATE TRIGGER fail_set BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'injected'); END");
    // A hidden toast reads as empty text, so hiding it between the steps makes each failure bring
    // up its own message rather than pass on the previous one.
    const auto hide_toast = [&p] {
        if (Toast* shown = p->window()->findChild<Toast*>()) shown->hide();
    };

    QLineEdit* range = p->_range_input;
    range->clear();
    QTest::keyClicks(range, QStringLiteral("10.1.2.0/24"));
    QTest::keyClick(range, Qt::Key_Return);
    EXPECT_EQ(range->text(), QStringLiteral("10.9.0.0/24"));
    EXPECT_EQ(toast_text(*p), QStringLiteral("Couldn't save this setting."));
    hide_toast();

    QLineEdit* timeout = p->_timeout_input;
    timeout->setText(QStringLiteral("2500"));
    QTest::keyClick(timeout, Qt::Key_Return);
    // The field returns to the stored 700, not to the typed 2500 or the default 1000.
    EXPECT_EQ(timeout->text(), QStringLiteral("700"));
    EXPECT_EQ(toast_text(*p), QStringLiteral("Couldn't save this setting."));
    hide_toast();

    p->_lang_buttons.value(QStringLiteral("fr"))->click();
    EXPECT_EQ(toast_text(*p), QStringLiteral("Couldn't save this setting."));
    // The mark must stay on or go back to the stored language, or the page would show a choice
    // that the next start does not use.
    EXPECT_EQ(p->_lang_buttons.value(QStringLiteral("en"))->objectName(), QStringLiteral("langButtonSelected"));
    EXPECT_EQ(p->_lang_buttons.value(QStringLiteral("fr"))->objectName(), QStringLiteral("langButton"));

    EXPECT_EQ(settings->get(storage::SCAN_SUBNET), QStringLiteral("10.9.0.0/24"));
    EXPECT_EQ(settings->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("700"));
    EXPECT_EQ(settings->get(storage::UI_LANGUAGE), QStringLiteral("en"));
}

// ---- Data -------------------------------------------------------------------------

class DataCardTest : public SettingsPageTest {
protected:
    // The window owns the page as its parent. Members of the derived fixture are destroyed before
    // those of the base, so the page is gone before the bus and the fixture's hold on the stores.
    QWidget window;
    SettingsPage* data_page = nullptr;

    // The base SetUp comes first, because it redirects the profile folder before the page is
    // built. The rest seeds both sides of a wipe: a setting, an authorisation and a consent that
    // must stay, and a label, two sites and a snapshot that a confirmed wipe removes.
    void SetUp() override {
        SettingsPageTest::SetUp();
        settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("700"));
        settings->set(QStringLiteral("scan_authorization"), QStringLiteral("1"));
        telemetry::Consent(settings).set_enabled(telemetry::ANALYTICS, true);
        labels->set(QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("Amp"));
        const storage::Site a = sites->create(QStringLiteral("A"), QStringLiteral("10.0.0.0/24"));
        sites->create(QStringLiteral("B"), QStringLiteral("10.0.1.0/24"));
        sites->set_current(a.id);
        sites->save_snapshot(a.id, QStringLiteral("10.0.0.0/24"),
                             {DeviceEntry(QStringLiteral("online"), QStringLiteral("10.0.0.5"), std::nullopt,
                                          QString(), QString(), std::nullopt)});
        data_page = new SettingsPage({.settings_store = settings, .site_store = sites, .label_store = labels,
                                      .consent_bus = &bus},
                                     &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(data_page);
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ConfirmDialog* open_confirmation() {
        // Deferred deletions run here. Without this a dialog answered earlier could still be a
        // child of the window, and findChild might return it instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last answered one
        data_page->_clear_data_btn->click();
        auto* dialog = window.findChild<ConfirmDialog*>();
        EXPECT_NE(dialog, nullptr);
        EXPECT_EQ(data_page->_confirm, dialog);
        return dialog;
    }

    // Used after successful and failed wipes alike, since neither may touch the settings or the
    // consent.
    void expect_settings_kept() {
        EXPECT_EQ(settings->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("700"));
        EXPECT_EQ(settings->get(QStringLiteral("scan_authorization")), QStringLiteral("1"));
        EXPECT_TRUE(telemetry::Consent(settings).is_enabled(telemetry::ANALYTICS));
    }
};

TEST_F(DataCardTest, PathFieldIsReadOnlyLeftToRightAndStartsAtTheBeginning) {
    AppLineEdit* field = data_page->_db_path_input;
    EXPECT_EQ(field->text(), QDir(tmp.path()).filePath(QStringLiteral("Kestrovan/kestrovan.db")));
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
    // A long path shows its beginning instead of scrolling to its end.
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(data_page->_clear_data_btn->objectName(), QStringLiteral("settingsDangerBtn"));
    EXPECT_EQ(data_page->_open_folder_btn->objectName(), QStringLiteral("settingsSecondaryBtn"));
}

TEST_F(DataCardTest, OpenFolderOpensTheFolderAndNothingElse) {
    // Takes over the file scheme before the click, so no file manager opens during the test.
    UrlCatcher files(QStringLiteral("file"));
    data_page->_open_folder_btn->click();
    ASSERT_EQ(files.urls.size(), 1);
    EXPECT_EQ(files.urls[0], QUrl::fromLocalFile(QDir(tmp.path()).filePath(QStringLiteral("Kestrovan"))));

    // A file where the folder should be is never handed to the desktop.
    QTemporaryDir other;
    // The profile is moved after the page was built, so the click must work with the folder as it
    // is now. First a plain file stands at that path, then the parent folder is missing. The count
    // stays at one, from the first click.
    QFile planted(other.filePath(QStringLiteral("Kestrovan")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    qputenv("LOCALAPPDATA", other.path().toUtf8());
    data_page->_open_folder_btn->click();
    qputenv("LOCALAPPDATA", other.filePath(QStringLiteral("missing")).toUtf8());
    data_page->_open_folder_btn->click();
    EXPECT_EQ(files.urls.size(), 1);
}

TEST_F(DataCardTest, NoHomeFolderShowsNoPathAndOpenFolderDoesNothing) {
    const QByteArray home = qgetenv("HOME"), xdg = qgetenv("XDG_DATA_HOME");
    qunsetenv("LOCALAPPDATA");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", "");
    // Emptying HOME is not enough on a system where the user database still names a home folder.
    // The call is tried here to find out whether this machine can produce the failure at all.
    bool no_home = false;
    try {
        user_data_dir();
    } catch (const std::runtime_error&) {
        no_home = true;
    }
    std::unique_ptr<SettingsPage> p;
    // The page must be built while the variables are still broken, as that is when it fills the
    // path field. The environment is put back straight after, before the skip or a check can end
    // the test.
    if (no_home) p = page();
    qputenv("HOME", home);
    if (!xdg.isNull()) qputenv("XDG_DATA_HOME", xdg);
    if (!no_home) GTEST_SKIP() << "the user database names a home folder";
    EXPECT_EQ(p->_db_path_input->text(), QString());
    UrlCatcher files(QStringLiteral("file"));
    p->_open_folder_btn->click();
    EXPECT_TRUE(files.urls.isEmpty());
}

TEST_F(DataCardTest, ConfirmedWipeLeavesOneFreshCurrentSiteAndKeepsSettings) {
    QSignalSpy channel(&bus, &ConsentBus::channel_changed);
    // The highest id so far, taken from the end of the list. Ids must not be used again: if the
    // two seeded sites were 1 and 2, the first wipe must give at least 3 and the second a higher
    // one still.
    std::int64_t last_id = sites->list_sites().back().id;
    // The second round starts from the single fresh site that the first one left, so wiping a
    // profile that is already clean is covered too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ConfirmDialog* dialog = open_confirmation();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Clear data"));
        EXPECT_EQ(dialog->confirm_button()->objectName(), QStringLiteral("confirmDeleteBtn"));
        dialog->confirm_button()->click();
        EXPECT_TRUE(labels->all().empty());
        const auto left = sites->list_sites();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, QStringLiteral("Default site"));
        EXPECT_EQ(left[0].subnet, scan::default_subnet());
        EXPECT_GT(left[0].id, last_id);
        EXPECT_EQ(sites->current_site_id(), left[0].id);
        last_id = left[0].id;
        // Read through a separate connection, so this checks the file and not a value held by the
        // open stores. The id is stored as text.
        EXPECT_EQ(SettingsStore(db).get(QStringLiteral("current_site_id")), QString::number(last_id));
        expect_settings_kept();
        EXPECT_EQ(toast_text(*data_page), QString());
    }
    // A wipe does not change consent, so nothing may be announced on the consent bus in either
    // round.
    EXPECT_EQ(channel.count(), 0);
    EXPECT_EQ(sites->load_snapshot(last_id), std::nullopt);
}

TEST_F(DataCardTest, AWipeTellsEveryScreenTheNewCurrentSite) {
    SiteBus site_bus(sites.get());
    QSignalSpy changed(&site_bus, &SiteBus::current_site_changed);
    auto* p = new SettingsPage({.settings_store = settings, .site_store = sites, .label_store = labels,
                                .site_bus = &site_bus},
                               &window);
    // Calls the step that follows the confirmation directly, without a dialog.
    p->_do_clear_data();
    ASSERT_EQ(changed.count(), 1);
    // The announced id must match the store's current site, so a screen that reads the store on
    // this signal finds the new site there.
    EXPECT_EQ(changed[0][0].toLongLong(), sites->current_site_id());
    // The page is a child of the window, which outlives this test's bus, so it is deleted before
    // the bus goes out of scope.
    delete p;
}

TEST_F(DataCardTest, WipeInSpanishStillNamesTheSiteDefaultSite) {
    test::ScopedLanguage spanish(QStringLiteral("es"));
    auto* p = new SettingsPage({.settings_store = settings, .site_store = sites, .label_store = labels}, &window);
    p->_do_clear_data();
    ASSERT_EQ(sites->list_sites().size(), 1u);
    // The name is stored as data, so it does not follow the language that the page is shown in.
    EXPECT_EQ(sites->list_sites()[0].name, QStringLiteral("Default site"));
    delete p;
}

TEST_F(DataCardTest, AFailedResetKeepsTheOldSitesAndSaysSo) {
    const auto before = sites->list_sites();
    const auto current = sites->current_site_id();
    // Inserting the replacement site fails, at a point where the old sites may already have been
    // deleted. The reset must therefore undo itself as a whole, leaving the list and the current
    // site as they were.
    run_sql(db, "CREATE TRIGGER fail_reset BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, 'injected'); END");
    open_confirmation()->confirm_button()->click();
    EXPECT_EQ(sites->list_sites(), before);
    EXPECT_EQ(sites->current_site_id(), current);
    EXPECT_EQ(toast_text(*data_page), QStringLiteral("Couldn't clear local data."));
    expect_settings_kept();
}

TEST_F(DataCardTest, CancelEscapeAndOutsideClickChangeNothing) {
    const auto before = sites->list_sites();
    // The third answer clicks at the dialog's own corner. The dialog receives clicks outside its
    // card itself and treats them as a refusal.
    const std::function<void(ConfirmDialog*)> answers[] = {
        [](ConfirmDialog* d) { d->cancel_button()->click(); },
        [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](ConfirmDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    for (const auto& answer : answers) {
        ConfirmDialog* dialog = open_confirmation();
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the deferred deletion the page's pointer reads null, so it does not keep the
        // address of a dialog that is gone.
        EXPECT_EQ(data_page->_confirm, nullptr);
        EXPECT_EQ(sites->list_sites(), before);
        EXPECT_EQ(labels->all().size(), 1u);
    }
}

TEST_F(DataCardTest, WithoutStoresConfirmingChangesNothing) {
    auto* p = new SettingsPage({}, &window);
    p->_do_clear_data();
    // The page was given no stores, so the fixture's two sites and one label must still be there.
    EXPECT_EQ(sites->list_sites().size(), 2u);
    EXPECT_EQ(labels->all().size(), 1u);
    delete p;
}

// ---- Data & privacy -------------------------------------------------------------

TEST_F(SettingsPageTest, PrivacySwitchesStartFromConsentAndStoreBeforeOneAnnouncement) {
    auto p = page();
    // With nothing stored, updates and crash reports start on and usage statistics start off.
    ASSERT_EQ(p->_tel_toggles.size(), 3);
    EXPECT_TRUE(p->_tel_update_toggle->isChecked());
    EXPECT_TRUE(p->_tel_crash_toggle->isChecked());
    EXPECT_FALSE(p->_tel_analytics_toggle->isChecked());
    EXPECT_EQ(settings->get(telemetry::KEY_ANALYTICS), std::nullopt);  // building stores nothing
    EXPECT_TRUE(p->findChild<QLabel*>(QStringLiteral("settingsRowSub"), Qt::FindChildrenRecursively) != nullptr);

    const std::pair<QString, ToggleSwitch*> flips[] = {{telemetry::UPDATE, p->_tel_update_toggle},
                                                       {telemetry::CRASH, p->_tel_crash_toggle},
                                                       {telemetry::ANALYTICS, p->_tel_analytics_toggle}};
    for (const auto& [channel, toggle] : flips) {
        SCOPED_TRACE(channel.toStdString());
        QList<std::pair<QString, bool>> stored_at_emit;
        // The listener runs inside the emit and reads the store at that moment. If the page
        // announced first and stored afterwards, it would record the old value.
        auto c = QObject::connect(&bus, &ConsentBus::channel_changed, [&, ch = channel](const QString& name, bool) {
            stored_at_emit.append({name, telemetry::Consent(settings).is_enabled(ch)});
        });
        QSignalSpy spy(&bus, &ConsentBus::channel_changed);
        const bool was = toggle->isChecked();
        toggle->click();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].toString(), channel);
        EXPECT_EQ(spy[0][1].toBool(), !was);
        ASSERT_EQ(stored_at_emit.size(), 1);
        EXPECT_EQ(stored_at_emit[0].second, !was);
        // The listener holds a reference to this round's list, which ends with the round. Left
        // connected, the next flip would write to a list that no longer exists.
        QObject::disconnect(c);
    }
}

TEST_F(SettingsPageTest, BusAnnouncementsMoveTheSwitchWithoutStoringOrEchoing) {
    auto p = page();
    QSignalSpy spy(&bus, &ConsentBus::channel_changed);
    QSignalSpy toggled(p->_tel_crash_toggle, &QAbstractButton::toggled);
    Q_EMIT bus.channel_changed(telemetry::CRASH, false);
    EXPECT_FALSE(p->_tel_crash_toggle->isChecked());
    // The switch moves without its toggled signal. Otherwise the page's handler would take the
    // move for a click, store it and announce it again.
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(spy.count(), 1);  // only the test's own emit
    EXPECT_EQ(settings->get(telemetry::KEY_CRASH), std::nullopt);
    // A channel name without a switch is ignored, and the repeated announcement after it finds the
    // switch already off. The count of three is the test's own emits, so the page added none.
    Q_EMIT bus.channel_changed(QStringLiteral("telemetry"), true);
    Q_EMIT bus.channel_changed(telemetry::CRASH, false);
    EXPECT_FALSE(p->_tel_crash_toggle->isChecked());
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(settings->get(telemetry::KEY_CRASH), std::nullopt);
}

TEST_F(SettingsPageTest, AFailedStoreRevertsThePrivacySwitchSilentlyAndSaysSo) {
    for (const bool with_service : {false, true}) {
        SCOPED_TRACE(with_service);
        auto store = own_store(with_service);
        SettingsPage p({.settings_store = store, .consent_bus = &bus});
        // Closed after the page is built, so the switch starts from its normal value and only the
        // write fails.
        store->close();
        QSignalSpy spy(&bus, &ConsentBus::channel_changed);
        p._tel_crash_toggle->click();
        EXPECT_TRUE(p._tel_crash_toggle->isChecked());
        // The failed flip is not announced, so other listeners do not act on a consent that was
        // not stored.
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(toast_text(p), QStringLiteral("Couldn't save this setting."));
        EXPECT_EQ(settings->get(telemetry::KEY_CRASH), std::nullopt);
        // Removes the service before the next round; TearDown would be too late for that.
        telemetry::shutdown();
    }
}

TEST_F(SettingsPageTest, FlipsGoThroughTheInstalledServiceWhenThereIsOne) {
    // The returned store is not needed here: the installed service shares it and keeps it open.
    own_store(true);
    SettingsPage p({.settings_store = settings});
    settings->close();  // the page's own store is not used while a service is installed
    p._tel_analytics_toggle->click();
    // The page's own store is closed, so this value can only have been written through the
    // service.
    EXPECT_TRUE(SettingsStore(db).get_bool(telemetry::KEY_ANALYTICS));
    EXPECT_EQ(toast_text(p), QString());
}

TEST_F(SettingsPageTest, EachInstallCodeResetOutcomeShowsItsToast) {
    const QRegularExpression code(QStringLiteral("^[0-9a-f]{32}$"));
    {
        auto p = page();
        p->_reset_install_btn->click();
        EXPECT_EQ(toast_text(*p), QString::fromUtf8("Usage statistics are off — no install code yet."));
        // With statistics off and no code stored, a reset creates none.
        EXPECT_EQ(settings->get(telemetry::KEY_INSTALL_ID), std::nullopt);
        // Consent is changed directly in the store, without moving the page's switch. The next
        // click succeeds, so the page goes by stored consent and not by the state of its switch.
        telemetry::Consent(settings).set_enabled(telemetry::ANALYTICS, true);
        p->_reset_install_btn->click();
        EXPECT_EQ(toast_text(*p), QStringLiteral("New install code generated."));
        const QString first = settings->get(telemetry::KEY_INSTALL_ID).value_or(QString());
        EXPECT_TRUE(code.match(first).hasMatch()) << first.toStdString();
        // Off again with a code stored: still rotated.
        telemetry::Consent(settings).set_enabled(telemetry::ANALYTICS, false);
        p->_reset_install_btn->click();
        EXPECT_EQ(toast_text(*p), QStringLiteral("New install code generated."));
        // An existing code is replaced even with statistics off. The refusal above needs both
        // conditions: statistics off and no code stored.
        EXPECT_NE(settings->get(telemetry::KEY_INSTALL_ID), first);
    }
    for (const bool with_service : {false, true}) {
        SCOPED_TRACE(with_service);
        auto store = own_store(with_service);
        SettingsPage p({.settings_store = store});
        // A write failure has its own message, separate from the refusal, whether the reset goes
        // through the service or straight to the store.
        store->close();
        p._reset_install_btn->click();
        EXPECT_EQ(toast_text(p), QStringLiteral("Couldn't reset the install code."));
        telemetry::shutdown();
    }
}

TEST_F(SettingsPageTest, UpdateSentenceNamesTheUpdateHostLeftToRight) {
    const QString domain = _update_domain();
    EXPECT_FALSE(domain.isEmpty());
    // A slash would mean that a scheme or a path was left in; the sentence is to name the host
    // alone.
    EXPECT_FALSE(domain.contains(QLatin1Char('/')));
    auto p = page();
    const QString expected = QString::fromUtf8("Check %1 for a newer version — app version and OS only, no identifier.")
                                 .arg(domain);
    QStringList subs;
    for (QLabel* l : p->findChildren<QLabel*>(QStringLiteral("settingsRowSub"))) subs << l->text();
    EXPECT_TRUE(subs.contains(expected)) << subs.join(" | ").toStdString();

    // The language must be set before the page is built, because the row texts are made at that
    // point.
    test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto rtl = page();
    bool isolated = false;
    for (QLabel* l : rtl->findChildren<QLabel*>(QStringLiteral("settingsRowSub")))
        isolated |= l->text().contains(QString(QChar(0x2066)) + domain + QChar(0x2069));
    EXPECT_TRUE(isolated);
}

}  // namespace
}  // namespace kestrovan::ui

#include "settings_page_test.moc"
