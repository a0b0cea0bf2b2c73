// The reachability check on fake probes: one paced check per run shared by
// every card on the bus, the probe rules of each step, late cards and the pulse.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVariantAnimation>

#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "fake_probes.h"
#include "support/ui/wait.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::ProbesGuard;

namespace {

const QString kDash = QString(QChar(0x2014));
const QString kEllipsis = QString(QChar(0x2026));

QString status_of(const ReachabilityCard& card, const QString& key) { return card.row(key).second->text(); }

QStringList statuses(const ReachabilityCard& card) {
    return {status_of(card, "gw"), status_of(card, "inet"), status_of(card, "dns")};
}

// The pixel at the centre of a label's pixmap.
QColor dot_centre(const QLabel* dot) {
    const QImage img = dot->pixmap().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

bool wait_finished(QSignalSpy& spy, int count = 1) {
    while (spy.count() < count)
        if (!spy.wait(10000)) return false;
    return true;
}

TEST(ReachabilityCheck, OnePacedCheckInOrderSharedByEveryCardOfTheBus) {
    auto probes = std::make_shared<FakeProbes>();
    ProbesGuard guard(probes);
    ReachabilityBus bus;
    ReachabilityCard rail(nullptr, &bus);
    ReachabilityCard page(nullptr, &bus);
    ReachabilityCard alone;  // a private bus of its own

    // The header button: a 26 px pill that never takes focus, also under the style sheet.
    EXPECT_EQ(rail.run_button()->objectName(), "toolkitRunBtn");
    EXPECT_EQ(rail.run_button()->minimumHeight(), 26);
    EXPECT_EQ(rail.run_button()->maximumHeight(), 26);
    EXPECT_EQ(rail.run_button()->focusPolicy(), Qt::NoFocus);

    // Fresh: idle rows, no verdict.
    EXPECT_EQ(statuses(rail), QStringList({kDash, kDash, kDash}));
    EXPECT_TRUE(rail.verdict()->isHidden());
    EXPECT_FALSE(bus.verdict_visible());
    EXPECT_EQ(bus.states().values(), QStringList({"idle", "idle", "idle"}));

    QStringList events;
    QObject::connect(&bus, &ReachabilityBus::step_started, [&](const QString& key) { events << "start " + key; });
    QObject::connect(&bus, &ReachabilityBus::step_resolved,
                     [&](const QString& key, bool ok) { events << (ok ? "ok " : "fail ") + key; });
    bool running_in_finished = true;
    bool verdict_in_finished = false;
    QObject::connect(&bus, &ReachabilityBus::finished, [&](bool) {
        running_in_finished = bus.is_running();
        verdict_in_finished = bus.verdict_visible();
    });
    QSignalSpy started(&bus, &ReachabilityBus::run_started);
    QSignalSpy finished(&bus, &ReachabilityBus::finished);

    rail.run_button()->click();
    page.run_button()->click();  // ignored: a check runs
    bus.run();                   // ignored too
    EXPECT_TRUE(bus.is_running());
    ASSERT_TRUE(wait_finished(finished));
    ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // nothing further arrives

    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(running_in_finished);
    EXPECT_TRUE(verdict_in_finished);
    // One task: the probes ran once each, in step order.
    EXPECT_EQ(probes->calls(), QStringList({"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers",
                                            "dns_server 10.0.0.53"}));
    EXPECT_EQ(events, QStringList({"start gw", "ok gw", "start inet", "ok inet", "start dns", "ok dns"}));

    for (const ReachabilityCard* card : {&rail, &page}) {
        EXPECT_EQ(statuses(*card), QStringList({"OK", "OK", "OK"}));
        EXPECT_FALSE(card->verdict()->isHidden());
        EXPECT_EQ(card->verdict()->text(), "All good — this network is healthy.");
    }
    // The card on its own bus saw nothing.
    EXPECT_EQ(statuses(alone), QStringList({kDash, kDash, kDash}));
    EXPECT_FALSE(alone.bus()->is_running());

    // A card built afterwards shows the result at once.
    ReachabilityCard late(nullptr, &bus);
    EXPECT_EQ(statuses(late), QStringList({"OK", "OK", "OK"}));
    EXPECT_FALSE(late.verdict()->isHidden());

    // A new check hides the verdict and resets every row before any step.
    probes->hold("gateway");
    page.run_button()->click();
    EXPECT_EQ(started.count(), 2);
    for (const ReachabilityCard* card : {&rail, &page, &late}) {
        EXPECT_TRUE(card->verdict()->isHidden());
        EXPECT_EQ(statuses(*card), QStringList({kDash, kDash, kDash}));
    }
    probes->release();
    ASSERT_TRUE(wait_finished(finished, 2));
}

TEST(ReachabilityCheck, CardBuiltMidCheckCatchesUpAndPulses) {
    auto probes = std::make_shared<FakeProbes>();
    ProbesGuard guard(probes);
    probes->hold("ping 192.0.2.53");
    ReachabilityBus bus;
    ReachabilityCard first(nullptr, &bus);
    QSignalSpy finished(&bus, &ReachabilityBus::finished);
    bus.run();
    QTRY_COMPARE_WITH_TIMEOUT(bus.states().value("inet"), QString("wait"), 10000);
    EXPECT_EQ(bus.states().value("gw"), "ok");

    ReachabilityCard late(nullptr, &bus);
    EXPECT_EQ(statuses(late), QStringList({"OK", kEllipsis, kDash}));
    EXPECT_EQ(late.pulse("inet")->state(), QAbstractAnimation::Running);
    EXPECT_NE(late.pulse("gw")->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(late.verdict()->isHidden());

    // The pulse: full opacity at 0 ms, 30 % at 500 ms, full again at 1000 ms.
    QLabel* dot = late.row("inet").first;
    const struct {
        int ms;
        double alpha;
    } frames[] = {{0, 1.0}, {250, 0.65}, {500, 0.3}, {750, 0.65}, {1000, 1.0}};
    for (const auto& f : frames) {
        late.pulse("inet")->setCurrentTime(f.ms);
        EXPECT_NEAR(dot_centre(dot).alphaF(), f.alpha, 0.02) << f.ms;
        EXPECT_EQ(dot->pixmap().devicePixelRatio(), 2.0);
    }

    probes->release();
    ASSERT_TRUE(wait_finished(finished));
    EXPECT_EQ(statuses(late), QStringList({"OK", "OK", "OK"}));
    EXPECT_NE(late.pulse("inet")->state(), QAbstractAnimation::Running);
    // A resolved row: an opaque dot in the state's colour.
    const QColor centre = dot_centre(dot);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.rgb(), token_color("green").rgb());
    EXPECT_FALSE(late.verdict()->isHidden());
}

TEST(ReachabilityCheck, FailedRowIsRedAndNoVerdict) {
    auto probes = std::make_shared<FakeProbes>();
    probes->ping_results.insert("10.0.0.1", {});
    ProbesGuard guard(probes);
    ReachabilityCard card;
    QSignalSpy finished(card.bus(), &ReachabilityBus::finished);
    card.run_button()->click();
    ASSERT_TRUE(wait_finished(finished));
    EXPECT_EQ(statuses(card), QStringList({"Unreachable", "OK", "OK"}));
    EXPECT_TRUE(card.row("gw").second->styleSheet().contains(ThemeManager::instance().token("red")));
    EXPECT_EQ(dot_centre(card.row("gw").first).rgb(), token_color("red").rgb());
    EXPECT_TRUE(card.verdict()->isHidden());
}

}  // namespace
