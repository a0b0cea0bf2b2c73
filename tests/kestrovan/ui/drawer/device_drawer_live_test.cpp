// The device drawer's latency section with its live watch (fake workers that
// report on demand, and once the real worker on loopback) and its action grid
// (Wake-on-LAN and launchers behind the drawer's ports, the real clipboard).
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/wol.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "support/ui/fake_watch_worker.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

using test::FakeWatchThread;

DeviceRef device(QString ip, std::optional<QString> mac, std::optional<double> latency = 4.0) {
    return std::make_shared<DeviceEntry>(QStringLiteral("online"), std::move(ip), std::move(mac), QStringLiteral("Axis"),
                                         QStringLiteral("cam-1"), latency);
}

std::vector<DeviceRef> three() {
    return {device(QStringLiteral("10.0.0.1"), QStringLiteral("AA:BB:CC:00:00:01"), 12.4),
            device(QStringLiteral("10.0.0.2"), QStringLiteral("AA:BB:CC:00:00:02"), 30.0),
            device(QStringLiteral("10.0.0.3"), std::nullopt, std::nullopt)};
}

QString lat_style(const char* token) {
    return QStringLiteral("#drawerLatValue{color:") + ThemeManager::instance().token(QString::fromLatin1(token)) +
           QStringLiteral(";font-family:'JetBrains Mono',monospace;font-size:13px;font-weight:700}");
}

// Delivers what the workers queued for the GUI thread.
void deliver() { QCoreApplication::sendPostedEvents(); }

class DrawerLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(1366, 800);
        host.show();
    }
    void TearDown() override {
        if (Toast* shown = host.findChild<Toast*>()) shown->hide();
    }
    std::unique_ptr<DeviceDrawer> opened(const std::vector<DeviceRef>& devs, int index = 0) {
        auto d = std::make_unique<DeviceDrawer>(&host);
        d->open_for(devs, index);
        if (d->slide()->state() == QAbstractAnimation::Running) d->slide()->setCurrentTime(d->slide()->totalDuration());
        return d;
    }
    QString toast_text() const {
        const Toast* shown = host.findChild<Toast*>();
        return shown != nullptr && !shown->isHidden() ? shown->label()->text() : QString();
    }

    test::FakeWatchFactory watches;
    QWidget host;
};

// ---- value, colour and scan-time display -------------------------------------

TEST_F(DrawerLiveTest, ValueRoundsHalfToEvenAndTakesItsColourFromTheRoundedFigure) {
    auto d = opened(three());
    struct Case {
        std::optional<double> ms;
        const char* text;
        const char* token;
    };
    const Case cases[] = {
        {12.4, "12 ms", "green"},  {49.4, "49 ms", "green"},  {49.5, "50 ms", "amber"}, {50.5, "50 ms", "amber"},
        {199.4, "199 ms", "amber"}, {199.5, "200 ms", "red"}, {std::nullopt, "\u2014", "muted"},
        // Below one millisecond: never "0 ms".
        {0.5, "<1 ms", "green"},   {0.04, "<1 ms", "green"}, {1.0, "1 ms", "green"},
    };
    for (const Case& c : cases) {
        d->_set_lat_value(c.ms);
        EXPECT_EQ(d->lat_value()->text(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(d->lat_value()->styleSheet(), lat_style(c.token)) << c.text;
    }
    EXPECT_EQ(d->lat_value()->objectName(), QStringLiteral("drawerLatValue"));
    EXPECT_EQ(d->lat_value()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(d->lat_mm()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(d->spark()->objectName(), QStringLiteral("pingWatchSpark"));
    EXPECT_TRUE(d->spark()->placeholder().isEmpty());
}

TEST_F(DrawerLiveTest, ScanTimeLatencyShowsALevelLineUntilTheFirstResult) {
    auto d = opened(three());
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("12 ms"));
    EXPECT_EQ(d->lat_value()->styleSheet(), lat_style("green"));
    EXPECT_EQ(d->spark()->values(), (LatencySeries{12.4, 12.4}));
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("min 12 \u00B7 avg 12 \u00B7 max 12"));
    ASSERT_EQ(watches.ips, QStringList{"10.0.0.1"});

    d->_next();
    d->_next();  // no scan latency
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(d->lat_value()->styleSheet(), lat_style("muted"));
    EXPECT_TRUE(d->spark()->values().isEmpty());
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("\u2014"));
}

// ---- the live series and statistics -------------------------------------------

TEST_F(DrawerLiveTest, LossesBreakThePlotAndLeaveTheStatisticsOfEarlierReplies) {
    auto d = opened(three());
    FakeWatchThread* w = watches.last();
    ASSERT_NE(w, nullptr);
    Q_EMIT w->signals->lost();  // first result a loss
    deliver();
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(d->lat_value()->styleSheet(), lat_style("muted"));
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(d->spark()->values(), LatencySeries{std::nullopt});
    const SparkGeometry nothing = sparkline_geometry(QRect(0, 0, 300, 72), d->spark()->values());
    EXPECT_TRUE(nothing.lines.isEmpty() && nothing.dots.isEmpty());

    d->_start_watch(QStringLiteral("10.0.0.1"));  // a fresh watch starts from empty
    w = watches.last();
    for (double ms : {10.0, 30.0, 20.0}) Q_EMIT w->signals->sample(ms);
    Q_EMIT w->signals->lost();
    deliver();
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("min 10 \u00B7 avg 20 \u00B7 max 30"));
    EXPECT_EQ(d->spark()->values(), (LatencySeries{10.0, 30.0, 20.0, std::nullopt}));

    d->_start_watch(QStringLiteral("10.0.0.1"));
    w = watches.last();
    Q_EMIT w->signals->sample(1.0);
    for (int i = 0; i < 60; ++i) Q_EMIT w->signals->sample(100.0);
    deliver();
    EXPECT_EQ(d->watch_count(), 61);
    EXPECT_EQ(d->spark()->values(), LatencySeries(60, 100.0));  // the 1 ms reply left the plot ...
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("min 1 \u00B7 avg 98 \u00B7 max 100"));  // ... not the readout
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("100 ms"));
    EXPECT_EQ(d->lat_value()->styleSheet(), lat_style("amber"));
}

TEST_F(DrawerLiveTest, RepliesUnderAMillisecondReadLessThanOneAndPlotTheirValues) {
    auto d = opened(three());
    FakeWatchThread* w = watches.last();
    ASSERT_NE(w, nullptr);
    for (double ms : {0.2, 0.4}) Q_EMIT w->signals->sample(ms);
    deliver();
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("<1 ms"));
    EXPECT_EQ(d->lat_value()->styleSheet(), lat_style("green"));
    EXPECT_EQ(d->lat_mm()->text(), QStringLiteral("min <1 \u00B7 avg <1 \u00B7 max <1"));
    EXPECT_EQ(d->spark()->values(), (LatencySeries{0.2, 0.4}));
}

TEST_F(DrawerLiveTest, StepDropsTheOldWatchsLateResultAndPastTheEndKeepsTheWatch) {
    auto d = opened(three());
    QPointer<FakeWatchThread> a = watches.last();
    Q_EMIT a->signals->sample(5.0);  // queued, not yet delivered
    d->_next();
    EXPECT_TRUE(a.isNull()) << "the old worker was joined and released";
    ASSERT_EQ(watches.ips, (QStringList{"10.0.0.1", "10.0.0.2"}));
    deliver();
    EXPECT_EQ(d->watch_count(), 0);
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("30 ms"));  // B's scan-time figure
    EXPECT_EQ(d->spark()->values(), (LatencySeries{30.0, 30.0}));

    d->_next();
    FakeWatchThread* c = watches.last();
    Q_EMIT c->signals->sample(7.0);
    deliver();
    const quint64 gen = d->watch_gen();
    d->_next();  // already the last device
    EXPECT_EQ(d->watch_gen(), gen);
    EXPECT_EQ(watches.last(), c);
    EXPECT_FALSE(c->is_cancelled());
    EXPECT_EQ(d->watch_count(), 1);
}

TEST_F(DrawerLiveTest, CloseReturnsWithTheThreadJoinedAndAQueuedResultNeverShows) {
    auto d = opened(three());
    QPointer<FakeWatchThread> w = watches.last();
    ASSERT_TRUE(w->isRunning());
    QSignalSpy finished(w.data(), &QThread::finished);
    Q_EMIT w->signals->sample(250.0);
    d->close_drawer();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(d->watch_worker(), nullptr);
    deliver();
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("12 ms"));
    EXPECT_EQ(d->watch_count(), 0);
    d->_stop_watch();  // a second stop does nothing
    EXPECT_EQ(d->watch_worker(), nullptr);
}

TEST_F(DrawerLiveTest, HidingTheWindowStopsTheWatchAndShowingItDoesNotRestartIt) {
    auto d = opened(three());
    QPointer<FakeWatchThread> w = watches.last();
    host.hide();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(d->watch_worker(), nullptr);
    host.show();
    EXPECT_EQ(d->watch_worker(), nullptr);
    EXPECT_EQ(watches.ips.size(), 1);

    d->open_for(three(), 1);  // the next open starts a fresh one
    EXPECT_NE(d->watch_worker(), nullptr);
    EXPECT_EQ(watches.ips.back(), QStringLiteral("10.0.0.2"));
}

TEST_F(DrawerLiveTest, EmptyIpStartsNoWorkerAndKeepsTheScanTimeDisplay) {
    auto d = opened({device(QString(), std::nullopt, 8.0)});
    EXPECT_EQ(d->watch_worker(), nullptr);
    EXPECT_TRUE(watches.ips.isEmpty());
    EXPECT_EQ(d->lat_value()->text(), QStringLiteral("8 ms"));
}

TEST_F(DrawerLiveTest, RealWorkerOnLoopbackReportsAndTheCloseJoinsItsThread) {
    const WatchWorkerFactory previous = set_watch_worker_factory({});
    struct Restore {
        WatchWorkerFactory f;
        ~Restore() { set_watch_worker_factory(std::move(f)); }
    } restore{previous};

    auto d = opened({device(QStringLiteral("127.0.0.1"), std::nullopt, std::nullopt)});
    auto* real = dynamic_cast<ThreadWatchWorker<PingWatchWorker>*>(d->watch_worker());
    ASSERT_NE(real, nullptr);
    QSignalSpy finished(&real->thread(), &QThread::finished);
    const QDeadlineTimer deadline(10000);
    while (d->watch_count() == 0 && !deadline.hasExpired()) QTest::qWait(20);
    ASSERT_GE(d->watch_count(), 1);
    EXPECT_TRUE(d->lat_value()->text().endsWith(QStringLiteral(" ms"))) << d->lat_value()->text().toStdString();
    EXPECT_FALSE(d->spark()->values().isEmpty());
    d->close_drawer();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(d->watch_worker(), nullptr);
}

// ---- action grid ---------------------------------------------------------------

struct PortLog {
    QStringList calls;
    LaunchOutcome answer = LaunchOutcome::Started;
    std::function<void()> wol_failure;  // throws when set
};

DeviceActionPorts recording(PortLog& log) {
    return {
        [&log](const QString& mac, const QString& ip) {
            log.calls << QStringLiteral("wol ") + mac + QLatin1Char(' ') + ip;
            if (log.wol_failure) log.wol_failure();
        },
        [&log](const QString& ip, const LaunchDone& done) {
            log.calls << QStringLiteral("browser ") + ip;
            done(log.answer);
        },
        [&log](const QString& proto, const QString& ip, const LaunchDone& done) {
            log.calls << proto + QLatin1Char(' ') + ip;
            done(log.answer);
        },
    };
}

TEST_F(DrawerLiveTest, GridOrderAndTheEnableMatrix) {
    auto d = opened(three());
    auto* grid = d->action_button("Copy MAC")->parentWidget()->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    for (int i = 0; i < static_cast<int>(ACTIONS.size()); ++i) {
        QPushButton* b = d->action_button(ACTIONS[static_cast<std::size_t>(i)]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(ACTIONS[static_cast<std::size_t>(i)]));
        EXPECT_EQ(b->objectName(), QStringLiteral("drawerActionBtn"));
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        int row = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
        EXPECT_EQ(row, i / 2) << ACTIONS[static_cast<std::size_t>(i)];
        EXPECT_EQ(col, i % 2) << ACTIONS[static_cast<std::size_t>(i)];
    }
    const auto enabled = [&d] {
        QStringList on;
        for (const char* key : ACTIONS)
            if (d->action_button(key)->isEnabled()) on << QString::fromUtf8(key);
        return on;
    };
    const QStringList all{"Wake-on-LAN", "Open in browser", "RDP", "SSH", "Telnet", "Copy IP", "Copy MAC"};
    EXPECT_EQ(enabled(), all);
    d->_next();
    d->_next();  // no MAC
    EXPECT_EQ(enabled(), (QStringList{"Open in browser", "RDP", "SSH", "Telnet", "Copy IP"}));
    d->open_for({device(QStringLiteral("10.0.0.9"), QString())}, 0);  // an empty MAC counts as none
    EXPECT_EQ(enabled(), (QStringList{"Open in browser", "RDP", "SSH", "Telnet", "Copy IP"}));
    d->open_for(three(), 0);
    EXPECT_EQ(enabled(), all);
}

TEST_F(DrawerLiveTest, CopyActsOnTheDeviceShownNow) {
    auto d = opened(three());
    d->_next();
    d->action_button("Copy IP")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(toast_text(), QStringLiteral("Copied \u2014 10.0.0.2"));
    d->action_button("Copy MAC")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AA:BB:CC:00:00:02"));
    EXPECT_EQ(toast_text(), QStringLiteral("Copied \u2014 AA:BB:CC:00:00:02"));

    d->_next();  // no MAC: a call that arrives anyway does nothing
    if (Toast* shown = host.findChild<Toast*>()) shown->hide();
    d->_act_copy_mac();
    d->_act_wol();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AA:BB:CC:00:00:02"));
    EXPECT_EQ(toast_text(), QString());
}

TEST_F(DrawerLiveTest, RightToLeftIsolatesTheValueInTheToastOnly) {
    const test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto d = opened({device(QStringLiteral("192.168.1.20"), QStringLiteral("AA:BB:CC:00:00:01"))});
    d->action_button("Copy IP")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("192.168.1.20"));
    const QString shown = toast_text();
    EXPECT_EQ(shown, fmt(t(DRAWER_COPIED), QStringLiteral("\u2066192.168.1.20\u2069")));
    EXPECT_NE(t(DRAWER_COPIED), QString::fromUtf8(DRAWER_COPIED)) << "the Arabic catalogue translates it";
}

TEST_F(DrawerLiveTest, WakeOnLanToastsForSuccessAndEveryHandledFailure) {
    auto d = opened(three());
    PortLog log;
    d->set_action_ports(recording(log));
    d->action_button("Wake-on-LAN")->click();
    EXPECT_EQ(log.calls, QStringList{"wol AA:BB:CC:00:00:01 10.0.0.1"});
    EXPECT_EQ(toast_text(), QStringLiteral("Magic packet sent \u2192 AA:BB:CC:00:00:01"));

    // No interface of this computer is on the device's network: not "sent".
    log.wol_failure = [] { throw NoLocalSubnetError(QStringLiteral("10.0.0.1")); };
    d->action_button("Wake-on-LAN")->click();
    EXPECT_EQ(toast_text(), QStringLiteral("Not sent: no network of this computer holds 10.0.0.1."));

    log.wol_failure = [] { throw std::system_error(ENETUNREACH, std::system_category(), "send"); };
    d->action_button("Wake-on-LAN")->click();
    EXPECT_EQ(toast_text(), QStringLiteral("Wake-on-LAN failed"));
    log.wol_failure = [] { throw ValueError(QStringLiteral("Not a MAC address: 'x'")); };
    d->_next();
    d->action_button("Wake-on-LAN")->click();
    EXPECT_EQ(log.calls.back(), QStringLiteral("wol AA:BB:CC:00:00:02 10.0.0.2"));
    EXPECT_EQ(toast_text(), QStringLiteral("Wake-on-LAN failed"));
    EXPECT_TRUE(d->is_open());

    // The real sender refuses a malformed MAC before any socket exists.
    auto bad = opened({device(QStringLiteral("10.0.0.5"), QStringLiteral("AA:BB"))});
    bad->action_button("Wake-on-LAN")->click();
    EXPECT_EQ(toast_text(), QStringLiteral("Wake-on-LAN failed"));
}

TEST_F(DrawerLiveTest, LaunchesReportOnlyFailures) {
    auto d = opened(three());
    PortLog log;
    d->set_action_ports(recording(log));
    for (const char* key : {"Open in browser", "RDP", "SSH", "Telnet"}) d->action_button(key)->click();
    EXPECT_EQ(log.calls, (QStringList{"browser 10.0.0.1", "rdp 10.0.0.1", "ssh 10.0.0.1", "telnet 10.0.0.1"}));
    EXPECT_EQ(toast_text(), QString());

    const struct {
        LaunchOutcome outcome;
        const char* key;
        const char* message;
    } failures[] = {
        {LaunchOutcome::NoClient, "Open in browser", "Couldn't open the browser"},
        {LaunchOutcome::Failed, "Open in browser", "Couldn't open the browser"},
        {LaunchOutcome::InvalidAddress, "Open in browser", "Not a valid IP address: 10.0.0.1"},
        {LaunchOutcome::NoClient, "RDP", "No RDP client found \u2014 install one to connect."},
        {LaunchOutcome::NoClient, "SSH", "No SSH client found \u2014 install one to connect."},
        {LaunchOutcome::NoClient, "Telnet", "No Telnet client found \u2014 install one to connect."},
        {LaunchOutcome::InvalidAddress, "RDP", "Not a valid IP address: 10.0.0.1"},
        {LaunchOutcome::NoTerminal, "SSH", "No terminal found to run SSH in \u2014 install one or set TERMINAL."},
        {LaunchOutcome::Failed, "Telnet", "Couldn't start Telnet."},
    };
    for (const auto& f : failures) {
        log.answer = f.outcome;
        d->action_button(f.key)->click();
        EXPECT_EQ(toast_text(), QString::fromUtf8(f.message)) << f.key;
    }
}

QString read_trimmed(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The real browser action on a stub opener: its exit decides the message.
TEST_F(DrawerLiveTest, BrowserToastFollowsTheOpenersExit) {
    QTemporaryDir bin;
    const test::ScopedEnv path("PATH", bin.path().toStdString());
    const auto opener = [&bin](const char* body) {
        QFile f(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    auto d = opened(three());
    opener("#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/url\"; echo $$ > \"${0%/*}/pid\"\n");
    d->action_button("Open in browser")->click();
    // Its exit is handled once the program has reaped it (its /proc entry gone).
    QString pid;
    QTRY_VERIFY_WITH_TIMEOUT(!(pid = read_trimmed(bin.filePath(QStringLiteral("pid")))).isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid), 10000);
    ASSERT_TRUE(kestrovan::test::wait_for_queued_events());
    EXPECT_EQ(toast_text(), QString());
    QFile url(bin.filePath(QStringLiteral("url")));
    ASSERT_TRUE(url.open(QIODevice::ReadOnly));
    EXPECT_EQ(url.readAll(), QByteArray("http://10.0.0.1"));

    opener("#!/bin/sh\nexit 4\n");
    d->action_button("Open in browser")->click();
    QTRY_COMPARE_WITH_TIMEOUT(toast_text(), QStringLiteral("Couldn't open the browser"), 5000);
}

}  // namespace
}  // namespace kestrovan::ui
