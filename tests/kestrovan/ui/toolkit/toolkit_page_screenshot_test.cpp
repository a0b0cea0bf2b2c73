// Screenshots of the toolkit page at 1, 2 and 4 columns in English and Arabic,
// with gathered network details, free-address chips and an IP verdict; the
// columns are checked at each width.
#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "fake_probes.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"
#include "scan_context_fixture.h"
#include "support/ui/screenshot.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::FakeScan;
using kestrovan::ui::test::ProbesGuard;

namespace {

// Renders the whole toolkit page at three widths in each screenshot language and checks the column
// layout of every shot. Fake probes and a fake scan supply the content, and one reachability run
// is finished before the first page exists. The screenshot helper gets make to build a filled page
// and check to inspect it.
TEST(ToolkitPageScreenshots, OneTwoAndFourColumns) {
    auto probes = std::make_shared<FakeProbes>();
    probes->info = kestrovan::scan::NetworkInfo{"enp3s0", "192.168.1.2", "192.168.1.0/24", "255.255.255.0",
                                                "02:00:00:00:00:01", "192.168.1.1", "192.168.1.53", "DHCP"};
    ProbesGuard guard(probes);
    auto scan = std::make_shared<FakeScan>();
    scan->scanned = "192.168.1.0/24";
    scan->gateway = "192.168.1.1";
    scan->own_ip = "192.168.1.2";
    for (int i = 3; i <= 9; ++i) scan->rows.append({QString("192.168.1.%1").arg(i), "Sonos", "kitchen"});
    // Shared by all the pages and declared before them, so it outlives each one.
    ReachabilityBus bus;
    QSignalSpy finished(&bus, &ReachabilityBus::finished);
    bus.run();
    ASSERT_TRUE(finished.wait(10000));

    const auto make = [&] {
        auto page = std::make_unique<ToolkitPage>(
            ToolkitPage::Collaborators{.scan_context = kestrovan::ui::test::make_context(scan), .reachability_bus = &bus});
        // One of the addresses .3 to .9 that the fake scan holds as rows.
        page->ipcheck_card()->input()->setText("192.168.1.5");
        page->ipcheck_card()->check_button()->click();
        // Only typed, never started, so no ping samples change the picture.
        page->pingwatch_card()->input()->setText("192.168.1.22");
        // Gathering finishes later, so the wait below gives the details time to arrive before the
        // picture is taken.
        page->netinfo_card()->gather();
        (void)QTest::qWaitFor([&] { return page->netinfo_card()->last_info().has_value(); }, 5000);
        return std::unique_ptr<QWidget>(std::move(page));
    };
    const auto check = [](QWidget& widget, const kestrovan::test::Screenshot& shot) {
        auto& page = static_cast<ToolkitPage&>(widget);
        // Tied to the widths in sizes below: 700 gives 1, 1000 gives 2 and anything else 4. A new
        // size needs its own case here.
        const int expected = shot.size.width() == 700 ? 1 : shot.size.width() == 1000 ? 2 : 4;
        EXPECT_EQ(page.grid()->column_count(), expected) << shot.path.toStdString();
        // The first column stands at the leading edge.
        const QWidget* first = page.grid()->columns().first();
        const QWidget* last = page.grid()->columns().last();
        // Arabic runs right to left, so the first column must have the larger x there and the
        // smaller one otherwise. With one column, first and last are the same widget and there is
        // nothing to compare.
        if (expected > 1) EXPECT_EQ(first->x() > last->x(), shot.language == "ar") << shot.path.toStdString();
    };
    const std::vector<QSize> sizes{{700, 1320}, {1000, 900}, {1600, 760}};
    for (const auto& shot : kestrovan::test::take_screenshots("toolkit_page", make, sizes,
                                                              kestrovan::test::SCREENSHOT_LANGUAGES, check))
        EXPECT_FALSE(shot.image.isNull()) << shot.path.toStdString();
}

}  // namespace
