// The scan page's rail, banners, export and scan context on a page with a
// temporary profile, scripted adapters and fake toolkit probes.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "kestrovan/export/csv_exporter.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/telemetry/store.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/csv_export.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/shared/deferred_page.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/shell/telemetry_port.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "scan_page_fixture.h"
#include "support/log_capture.h"
#include "support/ui/app.h"
#include "support/ui/url_capture.h"
#include "kestrovan/ui/shared/product_site.h"
#include "table_fixtures.h"
// After the fixture, whose test:: names are kestrovan::test's.
#include "../toolkit/fake_probes.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

scan::NetworkInfo office() {
    scan::NetworkInfo info;
    info.adapter = QStringLiteral("eth0");
    info.ip = QStringLiteral("10.20.0.7");
    info.cidr = QStringLiteral("10.20.0.0/24");
    info.netmask = QStringLiteral("255.255.255.0");
    info.gateway = QStringLiteral("10.20.0.1");
    return info;
}

class ScanPageRail : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        fake->info = office();
    }
    // The page is returned unshown and without a parent, so it is its own window. The default
    // width of 1800 px is above the 1726 px at which the rail stays open.
    std::unique_ptr<ScanPage> make_page(QSize size = {1800, 900}) {
        auto page = std::make_unique<ScanPage>(ScanPage::Collaborators{.settings_store = store});
        page->resize(size);
        return page;
    }
    // Pretends a scan of `subnet` ran to completion over the table's rows.
    static void complete_scan(ScanPage& page, const QString& subnet) {
        // The subnet and the stopped flag are set before the finish is reported, because the
        // finish files the table's present rows under that subnet. Rows must therefore be added
        // before this call.
        page._scan_subnet = subnet;
        page._scan_stopped = false;
        page._toolkit_scan_finished(true);
    }

    // Inside kestrovan::ui, test:: means kestrovan::ui::test once the fake probes are included, so
    // helpers from kestrovan::test are written with their full name below. The members are built
    // before SetUp() runs, which puts the probes in place before any page exists.
    std::shared_ptr<test::FakeProbes> fake = std::make_shared<test::FakeProbes>();
    test::ProbesGuard probes{fake};
    std::shared_ptr<storage::SettingsStore> store = settings();
};

TEST_F(ScanPageRail, TheRailHoldsTheFourCardsWiredToThePage) {
    // Without defer_rail_cards the cards exist as soon as the page is constructed, so they are
    // checked before it is shown.
    auto page = make_page();
    ASSERT_NE(page->_reach_card, nullptr);
    ASSERT_NE(page->_netinfo_card, nullptr);
    ASSERT_NE(page->_calc_card, nullptr);
    ASSERT_NE(page->_ipcheck_card, nullptr);
    auto* body = qobject_cast<QVBoxLayout*>(page->_toolkit_body->layout());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->itemAt(0)->widget(), page->_reach_card);
    EXPECT_EQ(body->itemAt(3)->widget(), page->_ipcheck_card);
    // Index 0 of the stack is the open rail and index 1 the collapsed one. The open rail is
    // wrapped in a DeferredPage, and the panel itself is reached through page().
    auto* holder = qobject_cast<DeferredPage*>(page->_rail_stack->widget(0));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->page()->objectName(), "toolkitPanel");
    EXPECT_EQ(page->_calc_card->input()->text(), page->_target_subnet);

    // The collapse button folds the rail.
    auto* collapse = page->_rail_stack->widget(0)->findChild<QPushButton*>(QStringLiteral("railCollapseBtn"));
    ASSERT_NE(collapse, nullptr);
    // mouseClick() aims at the middle of the button, so the page is shown and laid out first.
    page->show();
    QTest::mouseClick(collapse, Qt::LeftButton);
    EXPECT_FALSE(page->_rail_open);
    EXPECT_EQ(page->_rail_stack->currentIndex(), 1);
}

TEST_F(ScanPageRail, UnderRtlTheCollapseArrowAndTheBodyMarginsAreMirrored) {
    // The language is set before the page is built, and it outlasts the page because it is
    // declared first.
    kestrovan::test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto page = make_page();
    auto* collapse = page->_rail_stack->widget(0)->findChild<QPushButton*>(QStringLiteral("railCollapseBtn"));
    EXPECT_EQ(collapse->text(), QStringLiteral("\u00ab"));
    // The order is left, top, right, bottom: 12 px on the left and 14 px on the right, the reverse
    // of the English 14 and 12.
    EXPECT_EQ(page->_toolkit_body->layout()->contentsMargins(), QMargins(12, 0, 14, 0));
}

// In the program's window the cards wait: made at the first show of an open
// rail, else when the window builds its deferred parts; once either way.
TEST_F(ScanPageRail, DeferredCardsAreMadeWhenTheRailFirstShowsOpenOrWhenAskedAndOnce) {
    // 1900 px opens the rail, so showing the window makes the cards. 1366 px collapses it, so they
    // must still be missing after the show and come from build_now().
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "open rail" : "collapsed rail");
        QWidget window;
        window.resize(wide ? 1900 : 1366, 800);
        // The layout hands the page to the window, which deletes it at the end of each pass. The
        // raw pointer is valid no longer than that.
        auto* page = new ScanPage(ScanPage::Collaborators{.settings_store = store, .defer_rail_cards = true});
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        EXPECT_EQ(page->_netinfo_card, nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(page->_rail_open, wide);
        if (wide) {
            ASSERT_NE(page->_netinfo_card, nullptr);
            EXPECT_TRUE(page->_netinfo_card->isVisible());
        } else {
            EXPECT_EQ(page->_netinfo_card, nullptr);
        }
        // Does what the window does for its deferred parts. With the rail open the cards exist
        // already and this must leave them alone; with it collapsed this call makes them.
        // findChildren() returns a finished list, so widgets added while building do not disturb
        // the loop.
        for (DeferredPage* part : window.findChildren<DeferredPage*>()) part->build_now();
        NetworkInfoCard* const made = page->_netinfo_card;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->isVisible(), wide);
        EXPECT_EQ(page->_calc_card->input()->text(), page->_target_subnet);
        // Gathering starts when the card is made but may end at any moment, so either state is
        // accepted.
        EXPECT_TRUE(made->is_gathering() || made->last_info().has_value());
        for (DeferredPage* part : window.findChildren<DeferredPage*>()) part->build_now();
        // The second round must build nothing. The pointer shows that the page kept its card, and
        // the count would reveal a duplicate left in the window.
        EXPECT_EQ(page->_netinfo_card, made);
        EXPECT_EQ(window.findChildren<NetworkInfoCard*>().size(), 1);
    }
}

TEST_F(ScanPageRail, WithTheRailCollapsedAtALaptopWidthTheGatewayAndOwnAddressAreTaken) {
    QWidget window;
    window.resize(1366, 800);
    auto* page = new ScanPage(ScanPage::Collaborators{.settings_store = store});
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(page->_rail_open);                 // collapsed by itself
    EXPECT_FALSE(page->_netinfo_card->isVisible());  // never shown
    // Gathering ends some time after the show, so the test waits for its result before it
    // completes the scan and asks about the gateway and the own address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->_netinfo_card->last_info().has_value(); }));
    page->_model->add_device(dev(QStringLiteral("10.20.0.30")));
    complete_scan(*page, QStringLiteral("10.20.0.0/24"));
    const ToolkitScanContext context = page->scan_context();
    // The table supplies only .30. The gateway .1 and the own address .7 come from the gathered
    // network values.
    EXPECT_EQ(context.taken_ips_for(QStringLiteral("10.20.0.0/24")),
              (QSet<QString>{"10.20.0.30", "10.20.0.1", "10.20.0.7"}));
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.1")), (IpStatus{true, true, QStringLiteral("gateway")}));
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.7")), (IpStatus{true, true, QStringLiteral("this device")}));
    // The end of every scan gathers again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_netinfo_card->is_gathering(); }));
    page->_toolkit_scan_finished(false);
    EXPECT_TRUE(page->_netinfo_card->is_gathering());
}

// One context object serves the whole test. It is taken before the first scan and must follow the
// page's record from then on, so it is a live view and not a copy of the state at its creation.
TEST_F(ScanPageRail, TheContextAnswersFromTheRecordAndNothingOnceThePageIsGone) {
    auto page = make_page();
    page->_model->add_device(dev(QStringLiteral("10.20.0.30"), QStringLiteral("AA:00:00:00:00:30"), "Axis", "cam"));
    const ToolkitScanContext context = page->scan_context();
    // Without a completed scan the answer is nullopt and not an empty set, which would say that
    // every address is free.
    EXPECT_EQ(context.taken_ips_for(QStringLiteral("10.20.0.0/24")), std::nullopt);  // no completed scan
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.30")), IpStatus{});
    complete_scan(*page, QStringLiteral("10.20.0.0/24"));
    // The detail joins the third and fourth arguments given to dev() with a middle dot.
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.30")),
              (IpStatus{true, true, QStringLiteral("Axis \u00b7 cam")}));
    EXPECT_EQ(page->_ip_scan_detail(QStringLiteral("10.20.0.30")), QStringLiteral("Axis \u00b7 cam"));
    // The table changes (a rescan clears it, a restore replaces it): the record stands.
    page->_model->clear();
    EXPECT_TRUE(context.taken_ips_for(QStringLiteral("10.20.0.0/24"))->contains(QStringLiteral("10.20.0.30")));
    // The .0 address of a /24 names the network itself, so it is reported as reserved although no
    // row has it.
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.0")).reserved, IpStatus::Reserved::network);
    // A finish that is no completion (stopped, sample) changes nothing.
    page->_model->add_device(dev(QStringLiteral("10.9.9.9")));
    page->_scan_subnet = QStringLiteral("10.9.9.0/24");
    page->_toolkit_scan_finished(false);
    EXPECT_EQ(context.taken_ips_for(QStringLiteral("10.9.9.0/24")), std::nullopt);
    EXPECT_TRUE(context.ip_status(QStringLiteral("10.20.0.30")).taken_known);

    page->_target_subnet = QStringLiteral("172.16.0.0/24");
    // The active subnet follows the page's current target, unlike the taken addresses, which stay
    // with the last completed scan.
    EXPECT_EQ(context.active_subnet(), "172.16.0.0/24");
    // The context outlives the page here, as a holder of it may. From now on it must give empty
    // answers instead of reaching into the destroyed page.
    page.reset();
    EXPECT_EQ(context.taken_ips_for(QStringLiteral("10.20.0.0/24")), std::nullopt);
    EXPECT_EQ(context.ip_status(QStringLiteral("10.20.0.30")), IpStatus{});
    EXPECT_EQ(context.active_subnet(), QString());
}

TEST_F(ScanPageRail, TheConflictBannerNamesTheFirstConflictAndItsPillFilters) {
    auto page = make_page();
    page->show();
    page->_model->add_device(dev(QStringLiteral("10.20.0.5"), QStringLiteral("AA:00:00:00:00:05")));
    page->_model->add_device(dev(QStringLiteral("10.20.0.30"), QStringLiteral("AA:00:00:00:00:31")));
    page->_model->add_device(dev(QStringLiteral("10.20.0.30"), QStringLiteral("AA:00:00:00:00:32")));
    page->_model->add_device(dev(QStringLiteral("10.20.0.30")));  // no MAC: counted too
    page->_model->add_device(dev(QStringLiteral("10.20.0.20"), QStringLiteral("AA:00:00:00:00:21")));
    page->_model->add_device(dev(QStringLiteral("10.20.0.20"), QStringLiteral("AA:00:00:00:00:22")));
    // The marking needs the full set of rows, as an address is in conflict only through other rows
    // that share it.
    page->_model->mark_conflicts();
    page->set_state(STATE_TABLE);
    page->_refresh_status(std::nullopt);
    EXPECT_TRUE(page->_conflict_banner->isVisible());
    // Three rows have .30 and two have .20. The banner names .30, which comes first in the table
    // although .20 is the lower address.
    EXPECT_EQ(page->_conflict_message->text(), "3 devices share");
    EXPECT_EQ(page->_conflict_ip->text(), "10.20.0.30");
    EXPECT_EQ(page->_conflict_view_button->text(), "View");

    QTest::mouseClick(page->_conflict_view_button, Qt::LeftButton);
    EXPECT_TRUE(page->_proxy->conflicts_only());
    // Four rows and not five: the two .30 rows and the two .20 rows that have a MAC address. The
    // .30 row without one counts in the banner's message but does not pass the filter.
    EXPECT_EQ(page->_proxy->rowCount(), 4);
    EXPECT_EQ(page->_conflict_view_button->text(), "Show all");
    QTest::mouseClick(page->_conflict_view_button, Qt::LeftButton);
    EXPECT_FALSE(page->_proxy->conflicts_only());
    EXPECT_EQ(page->_proxy->rowCount(), 6);
    EXPECT_EQ(page->_conflict_view_button->text(), "View");

    // The table emptied (a new scan starts): hidden, the filter off, "View".
    QTest::mouseClick(page->_conflict_view_button, Qt::LeftButton);
    page->_model->clear();
    page->_refresh_status(std::nullopt);
    EXPECT_FALSE(page->_conflict_banner->isVisible());
    EXPECT_FALSE(page->_proxy->conflicts_only());
    EXPECT_EQ(page->_conflict_view_button->text(), "View");
}

TEST_F(ScanPageRail, ExportWritesEveryModelRowAndCountsOnlyAWrittenFile) {
    const std::shared_ptr<TelemetryPort> port = make_telemetry_service(store);
    // Analytics is enabled and the disclosure marked as completed before the first export, so that
    // the events can be counted at the end.
    port->set_enabled(telemetry::ANALYTICS, true);
    port->mark_disclosure_completed();
    QString chosen;
    // The chooser captures `chosen` by reference, so each later assignment changes what the next
    // export receives. The previous chooser must be put back before `chosen` goes out of scope.
    const SaveFileChooser previous =
        set_save_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return chosen; });

    auto page = make_page();
    page->show();
    page->_model->add_device(dev(QStringLiteral("10.20.0.9"), QStringLiteral("AA:00:00:00:00:09"), "Sonos", "den"));
    page->_model->add_device(dev(QStringLiteral("10.20.0.3"), std::nullopt, "Axis"));
    // The search leaves one row in the proxy while the model keeps two. The file must match the
    // model, so the export is shown to ignore the filter.
    page->_on_search_changed(QStringLiteral("sonos"));  // hides the second row
    ASSERT_EQ(page->_proxy->rowCount(), 1);

    chosen = tmp.filePath(QStringLiteral("out.csv"));
    page->_on_export_csv();
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), export_::render_csv(values(page->_model->all_devices())));

    chosen.clear();  // cancelled
    page->_on_export_csv();
    {
        // Opening for writing creates the file "plain", and the end of the block closes it. A path
        // below it can then not be created, which makes the next export fail.
        QFile blocker(tmp.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    chosen = tmp.filePath(QStringLiteral("plain/out.csv"));  // a folder that is a file
    // The capture starts right before the failing export, so the single error belongs to that
    // export and not to the written or cancelled one.
    kestrovan::test::LogCapture logs(log::Level::Error);
    page->_on_export_csv();
    ASSERT_EQ(logs.messages(log::Level::Error, "kestrovan.ui.scan_page").size(), 1u);
    // The toast is searched for from the page's window, since it need not be a child of the page
    // itself.
    auto* t = page->window()->findChild<Toast*>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->label()->text().startsWith("Export failed — ")) << t->label()->text().toStdString();

    set_save_file_chooser(previous);
    // The service is shut down before a separate store object reads the pending events.
    port->shutdown();
    int exports = 0;
    for (const auto& row : telemetry::TelemetryStore().pending_events())
        exports += row.name == telemetry::EVENT_EXPORT_USED ? 1 : 0;
    // Of the three exports, one was written, one cancelled and one failed, and only the first may
    // count.
    EXPECT_EQ(exports, 1);
}

TEST_F(ScanPageRail, TheTeaserIsNotBuiltAndWhenBuiltNotifyOpensTheSiteAndDismissHides) {
    auto page = make_page();
    EXPECT_EQ(page->_pro_banner, nullptr);  // the build constant keeps it off
    page->_on_dismiss_pro();                // touches nothing without it
    // The banner is built by hand and is in no layout of the page. The parent set next gives it an
    // owner and a place in the page's window.
    page->_pro_banner = page->_build_pro_banner();
    page->_pro_banner->setParent(page.get());
    // isVisible() needs the ancestors to be visible as well, so the page is shown and not just the
    // banner.
    page->show();
    page->_pro_banner->show();
    // The capture must exist before the click so that it receives the address that the button
    // opens.
    kestrovan::test::UrlCapture capture;
    QTest::mouseClick(page->_pro_banner->findChild<QPushButton*>(QStringLiteral("proNotifyButton")), Qt::LeftButton);
    EXPECT_EQ(capture.urls, QList<QUrl>{QUrl(product_site_url())});
    // Notify leaves the banner in place; only the dismiss button below hides it.
    EXPECT_TRUE(page->_pro_banner->isVisible());
    QTest::mouseClick(page->_pro_banner->findChild<QPushButton*>(QStringLiteral("proDismissButton")), Qt::LeftButton);
    EXPECT_FALSE(page->_pro_banner->isVisible());
}

}  // namespace
}  // namespace kestrovan::ui
