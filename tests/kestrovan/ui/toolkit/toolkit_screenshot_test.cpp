// Screenshots of the reachability, this-network and ping-watch cards in
// English and Arabic: a finished check with a failed step, a gathered record,
// a watch whose series has gaps.
#include <memory>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "fake_probes.h"
#include "kestrovan/i18n.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "support/ui/screenshot.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::ProbesGuard;

namespace {

TEST(ToolkitScreenshots, ReachabilityNetworkAndPingWatch) {
    auto probes = std::make_shared<FakeProbes>();
    probes->ping_results.insert("192.0.2.53", {});  // the Internet step fails
    probes->info = kestrovan::scan::NetworkInfo{"enp3s0", "192.168.1.20", "192.168.1.0/24", "255.255.255.0",
                                                "02:00:00:00:00:01", "192.168.1.1", "192.168.1.53", "DHCP"};
    ProbesGuard guard(probes);
    // One finished check; cards built on the bus afterwards show it.
    ReachabilityBus bus;
    QSignalSpy finished(&bus, &ReachabilityBus::finished);
    bus.run();
    ASSERT_TRUE(finished.wait(10000));

    const auto make = [&bus, &probes] {
        auto sheet = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(sheet.get());
        auto* left = new QVBoxLayout;
        left->addWidget(new ReachabilityCard(sheet.get(), &bus));
        auto* net = new NetworkInfoCard(sheet.get());
        net->gather();
        left->addWidget(net);
        left->addStretch(1);
        row->addLayout(left, 1);
        auto* right = new QVBoxLayout;
        auto* watch = new PingWatchCard(sheet.get());
        right->addWidget(watch);
        right->addStretch(1);
        row->addLayout(right, 2);
        (void)QTest::qWaitFor([net] { return net->last_info().has_value(); }, 5000);
        // A watch with gaps: the worker stays in its first ping, the results are fed.
        probes->hold("ping");
        watch->input()->setText("192.168.1.22");
        watch->start_button()->click();
        const LatencySample series[] = {4.2, 3.9, 5.1, std::nullopt, 6.8, 4.4, 3.7, std::nullopt, std::nullopt,
                                        9.5, 12.0, 7.1, 4.0, std::nullopt, 3.8, 4.6, 5.0, 4.1, 6.2, 4.9};
        for (const auto& v : series) v ? watch->_on_sample(*v) : watch->_on_lost();
        return sheet;
    };
    const auto check = [](QWidget& sheet, const kestrovan::test::Screenshot& shot) {
        SCOPED_TRACE(shot.path.toStdString());
        // The finished check: three steps, the Internet one failed, so no all-clear verdict.
        auto* verdict = sheet.findChild<QLabel*>(QStringLiteral("toolkitVerdict"));
        ASSERT_NE(verdict, nullptr);
        EXPECT_FALSE(verdict->isVisibleTo(&sheet));
        QStringList statuses;
        for (QLabel* status : sheet.findChildren<QLabel*>(QStringLiteral("reachStatus")))
            if (status->isVisibleTo(&sheet)) statuses << status->text();
        ASSERT_EQ(statuses.size(), 3);
        EXPECT_EQ(QSet<QString>(statuses.begin(), statuses.end()).size(), 2) << statuses.join(" | ").toStdString();
        // The gathered record's adapter and address are on screen.
        for (const char* value : {"enp3s0", "192.168.1.20", "192.168.1.53"}) {
            bool shown = false;
            for (QLabel* label : sheet.findChildren<QLabel*>())
                shown = shown || (label->isVisibleTo(&sheet) && label->text().contains(QLatin1String(value)));
            EXPECT_TRUE(shown) << value;
        }
        // The watch reads out its samples.
        auto* readout = sheet.findChild<QLabel*>(QStringLiteral("pingWatchReadout"));
        ASSERT_NE(readout, nullptr);
        EXPECT_TRUE(readout->isVisibleTo(&sheet));
        EXPECT_FALSE(readout->text().isEmpty());
    };
    const auto shots = kestrovan::test::take_screenshots(QStringLiteral("toolkit_cards"), make,
                                                         kestrovan::test::SCREENSHOT_SIZES,
                                                         kestrovan::test::SCREENSHOT_LANGUAGES, check);
    EXPECT_EQ(shots.size(), 4u);
    probes->release();
}

// A silent host, and the same host at its first reply.
TEST(ToolkitScreenshots, PingWatchOnASilentHost) {
    auto probes = std::make_shared<FakeProbes>();
    probes->hold("ping");  // the worker stays in its first ping; the results are fed
    ProbesGuard guard(probes);
    struct Case {
        const char* name;
        bool replied;  // 15 losses, then one reply of 3 ms or none
        const char* count;
    };
    for (const Case& c : {Case{"toolkit_ping_watch_silent", false, "15"}, Case{"toolkit_ping_watch_back", true, "16"}}) {
        const auto make = [&c] {
            auto sheet = std::make_unique<QWidget>();
            auto* column = new QVBoxLayout(sheet.get());
            auto* watch = new PingWatchCard(sheet.get());
            column->addWidget(watch);
            column->addStretch(1);
            watch->input()->setText("10.77.0.9");
            watch->start_button()->click();
            for (int i = 0; i < 15; ++i) watch->_on_lost();
            if (c.replied) watch->_on_sample(3.0);
            return sheet;
        };
        const auto check = [&c](QWidget& sheet, const kestrovan::test::Screenshot& shot) {
            SCOPED_TRACE(shot.path.toStdString());
            auto* watch = sheet.findChild<PingWatchCard*>();
            ASSERT_NE(watch, nullptr);
            EXPECT_TRUE(watch->is_watching());
            auto* status = sheet.findChild<QLabel*>(QStringLiteral("pingWatchStatus"));
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(status->isVisibleTo(&sheet));
            // The address reads left to right inside the translated sentence.
            EXPECT_TRUE(status->text().contains(kestrovan::ltr("10.77.0.9"))) << status->text().toStdString();
            EXPECT_TRUE(status->text().contains(c.count)) << status->text().toStdString();
            // Nothing clipped: the line fits its label and the label the sheet.
            EXPECT_LE(status->mapTo(&sheet, QPoint(status->width(), status->height())).y(), sheet.height());
            EXPECT_LE(status->sizeHint().width(), status->width());
            // The reply is drawn where the hint was.
            auto* spark = watch->sparkline();
            EXPECT_EQ(sparkline_geometry(spark->rect(), spark->values()).placeholder, !c.replied);
        };
        const auto shots = kestrovan::test::take_screenshots(QString::fromUtf8(c.name), make, {QSize(800, 260)},
                                                             kestrovan::test::SCREENSHOT_LANGUAGES, check);
        EXPECT_EQ(shots.size(), 2u);
    }
    probes->release();
}

}  // namespace
