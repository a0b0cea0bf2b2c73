// The settings page shows the stored settings each time it is shown, whoever
// wrote them: the scan page's menus, the first-run disclosure, another copy
// of the page. An edit the user has not finished stays as typed.
#include <memory>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/telemetry/consent.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/settings/settings_page.h"
#include "kestrovan/ui/shared/widgets.h"
#include "../scan/scan_page_fixture.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// The scan page and the settings page on one profile, in a page stack as the
// main window holds them.
class SettingsPageShow : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        store = settings();
        store->set(storage::SCAN_SUBNET, QStringLiteral("192.168.50.0/24"));
    }

    struct Pages {
        std::unique_ptr<QStackedWidget> stack = std::make_unique<QStackedWidget>();
        ScanPage* scan = nullptr;
        SettingsPage* settings = nullptr;
        void show(QWidget* page) {
            stack->setCurrentWidget(page);
            if (!stack->isVisible()) {
                stack->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get()));
            }
        }
    };
    Pages pages(int width = 1366) {
        Pages p;
        p.scan = new ScanPage({.settings_store = store});
        p.settings = new SettingsPage({.settings_store = store, .consent_bus = &bus});
        p.stack->addWidget(p.scan);
        p.stack->addWidget(p.settings);
        p.stack->resize(width, 800);
        return p;
    }

    static QString selected_language(SettingsPage& page) {
        for (auto it = page._lang_buttons.constBegin(); it != page._lang_buttons.constEnd(); ++it)
            if (it.value()->objectName() == QLatin1String("langButtonSelected")) return it.key();
        return {};
    }

    std::shared_ptr<storage::SettingsStore> store;
    ConsentBus bus;
};

TEST_F(SettingsPageShow, ASubnetChosenInTheScanPagesMenuShowsOnTheSettingsPage) {
    Pages p = pages();
    p.show(p.settings);
    EXPECT_EQ(p.settings->_range_input->text(), QStringLiteral("192.168.50.0/24"));
    p.show(p.scan);
    p.scan->_select_subnet(nullptr, QStringLiteral("10.77.0.0/24"));
    p.show(p.settings);
    EXPECT_EQ(p.settings->_range_input->text(), QStringLiteral("10.77.0.0/24"));
    // Automatic detection is stored empty and shows the detected subnet.
    p.show(p.scan);
    p.scan->_select_subnet(nullptr, QString());
    p.show(p.settings);
    EXPECT_EQ(p.settings->_range_input->text(), QStringLiteral("10.20.0.0/24"));
    EXPECT_EQ(store->get(storage::SCAN_SUBNET), QString());  // showing stores nothing
}

TEST_F(SettingsPageShow, EverySettingWrittenElsewhereShowsAtTheNextShowWithoutBeingStoredAgain) {
    Pages p = pages();
    p.show(p.settings);
    SettingsPage& s = *p.settings;
    ASSERT_EQ(selected_language(s), QStringLiteral("en"));
    ASSERT_TRUE(s._ports_toggle->isChecked());
    ASSERT_FALSE(s._launch_toggle->isChecked());
    p.show(p.scan);

    store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));
    store->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("2500"));
    store->set_bool(storage::SCAN_QUICK_PORTS, false);
    store->set_bool(storage::STARTUP_LAUNCH, true);
    store->set(storage::UI_LANGUAGE, QStringLiteral("fr"));
    telemetry::Consent consent(store);
    const bool privacy = !s._tel_toggles.isEmpty();
    if (privacy) {
        consent.set_enabled(telemetry::UPDATE, false);
        consent.set_enabled(telemetry::ANALYTICS, true);
    }
    QSignalSpy announced(&bus, &ConsentBus::channel_changed);
    QSignalSpy ports(s._ports_toggle, &QAbstractButton::toggled);
    QSignalSpy launch(s._launch_toggle, &QAbstractButton::toggled);

    p.show(p.settings);
    EXPECT_EQ(s._range_input->text(), QStringLiteral("10.77.0.0/24"));
    EXPECT_EQ(s._timeout_input->text(), QStringLiteral("2500"));
    EXPECT_FALSE(s._ports_toggle->isChecked());
    EXPECT_TRUE(s._launch_toggle->isChecked());
    EXPECT_EQ(selected_language(s), QStringLiteral("fr"));
    if (privacy) {
        EXPECT_FALSE(s._tel_update_toggle->isChecked());
        EXPECT_TRUE(s._tel_crash_toggle->isChecked());
        EXPECT_TRUE(s._tel_analytics_toggle->isChecked());
    }
    // Shown, not written or announced: no handler ran.
    EXPECT_EQ(ports.count(), 0);
    EXPECT_EQ(launch.count(), 0);
    EXPECT_EQ(announced.count(), 0);

    // Back to what is stored when it changes back.
    p.show(p.scan);
    store->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("99999"));
    store->set(storage::UI_LANGUAGE, QStringLiteral("en"));
    p.show(p.settings);
    EXPECT_EQ(s._timeout_input->text(), QStringLiteral("10000"));
    EXPECT_EQ(selected_language(s), QStringLiteral("en"));
    EXPECT_EQ(store->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("99999"));
}

TEST_F(SettingsPageShow, AnEditNotYetFinishedStaysAsTypedAndIsSavedAsBefore) {
    Pages p = pages();
    p.show(p.settings);
    SettingsPage& s = *p.settings;
    s._range_input->selectAll();
    QTest::keyClicks(s._range_input, QStringLiteral("10.9.0.0/24"));
    s._timeout_input->selectAll();
    QTest::keyClicks(s._timeout_input, QStringLiteral("750"));
    ASSERT_TRUE(s._subnet_dirty);
    ASSERT_TRUE(s._timeout_input->isModified());
    store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));
    store->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("2500"));
    // What every show runs, here while both edits are open (a window restored
    // from the task bar keeps the focus where it was).
    s._show_stored();
    EXPECT_EQ(s._range_input->text(), QStringLiteral("10.9.0.0/24"));
    EXPECT_EQ(s._timeout_input->text(), QStringLiteral("750"));
    // Finishing the edits stores them, as it always did.
    Q_EMIT s._range_input->editingFinished();
    Q_EMIT s._timeout_input->editingFinished();
    EXPECT_EQ(store->get(storage::SCAN_SUBNET), QStringLiteral("10.9.0.0/24"));
    EXPECT_EQ(store->get(storage::SCAN_TIMEOUT_MS), QStringLiteral("750"));
    // Saved, the fields follow the store again.
    p.show(p.scan);
    store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));
    store->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("2500"));
    p.show(p.settings);
    EXPECT_EQ(s._range_input->text(), QStringLiteral("10.77.0.0/24"));
    EXPECT_EQ(s._timeout_input->text(), QStringLiteral("2500"));
}

// The subnet chosen on the scan page, whole in its field at the window's
// widths, left to right in both languages.
TEST_F(SettingsPageShow, TheFollowedSubnetIsWholeInItsFieldAtEveryWidthInEnglishAndArabic) {
    for (const char* lang : {"en", "ar"}) {
        test::ScopedLanguage language(QString::fromLatin1(lang));
        for (const int width : {1100, 1366, 1920}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
            store->set(storage::SCAN_SUBNET, QStringLiteral("192.168.50.0/24"));
            Pages p = pages(width);
            p.show(p.settings);
            p.show(p.scan);
            p.scan->_select_subnet(nullptr, QStringLiteral("172.16.254.0/24"));
            p.show(p.settings);
            QLineEdit* field = p.settings->_range_input;
            ASSERT_EQ(field->text(), QStringLiteral("172.16.254.0/24"));
            EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
            EXPECT_TRUE(field->isVisibleTo(p.stack.get()));
            const QRect inner = field->contentsRect().marginsRemoved(field->textMargins());
            EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), inner.width());
            const QRect on_page(field->mapTo(p.settings, QPoint(0, 0)), field->size());
            EXPECT_TRUE(p.settings->rect().contains(on_page)) << on_page.x() << "," << on_page.width();
            // The field stands at the row's trailing edge: right in English, left in Arabic.
            const int middle = p.settings->width() / 2;
            EXPECT_EQ(on_page.center().x() > middle, QString::fromLatin1(lang) == QLatin1String("en"));
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
