// The toolkit's checks on the real probes inside a private namespace lab: the
// reachability verdict and its failures, the Mode row, leaving the process
// during a silent check, a watch over a lossy link, a watch on a silent host
// that comes back, and the IP check's verdicts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "support/lab.h"
#include "scan_context_fixture.h"
#include "support/lab_dns.h"

using namespace kestrovan::ui;
using kestrovan::test::DnsPathsGuard;
using kestrovan::test::FakeDnsServer;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The real probes, recording the hosts they ping; the Internet step aims at `inet`.
class RecordingProbes final : public ToolkitProbes {
public:
    explicit RecordingProbes(const std::string& inet) : ToolkitProbes({q(inet), QStringLiteral("nas.lab")}) {}
    kestrovan::scan::PingResult ping(const QString& host, double timeout,
                                     const std::atomic<bool>* cancel) const override {
        {
            std::lock_guard lock(_m);
            _pinged << host;
        }
        return ToolkitProbes::ping(host, timeout, cancel);
    }
    QStringList pinged() const {
        std::lock_guard lock(_m);
        return _pinged;
    }

private:
    mutable std::mutex _m;
    mutable QStringList _pinged;
};

class ProbesScope {
public:
    explicit ProbesScope(std::shared_ptr<const ToolkitProbes> p) : _prev(set_toolkit_probes(std::move(p))) {}
    ~ProbesScope() { set_toolkit_probes(_prev); }

private:
    std::shared_ptr<const ToolkitProbes> _prev;
};

// Runs one check on a card of its own and returns the three statuses.
QStringList run_check(ReachabilityCard& card) {
    QSignalSpy finished(card.bus(), &ReachabilityBus::finished);
    card.run_button()->click();
    EXPECT_TRUE(finished.wait(20000));
    return {card.row("gw").second->text(), card.row("inet").second->text(), card.row("dns").second->text()};
}

TEST(ToolkitLab, ReachabilityVerdictAndEachFailure) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "dns"}, {.name = "inet"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {{"nas.lab", lab->ip("inet")}});

    {
        SCOPED_TRACE("all good");
        DnsPathsGuard paths(lab->work_dir(), lab->ip("dns"));
        auto probes = std::make_shared<RecordingProbes>(lab->ip("inet"));
        ProbesScope scope(probes);
        ReachabilityCard card;
        EXPECT_EQ(run_check(card), QStringList({"OK", "OK", "OK"}));
        EXPECT_FALSE(card.verdict()->isHidden());
        EXPECT_EQ(probes->pinged(), QStringList({q(*lab->gateway_ip()), q(lab->ip("inet"))}));
    }
    {
        SCOPED_TRACE("DNS server silent");
        lab->nft("dns", "add rule inet kvlab input udp dport 53 drop");
        DnsPathsGuard paths(lab->work_dir(), lab->ip("dns"));
        ProbesScope scope(std::make_shared<RecordingProbes>(lab->ip("inet")));
        ReachabilityCard card;
        EXPECT_EQ(run_check(card), QStringList({"OK", "OK", "Unreachable"}));
        EXPECT_TRUE(card.verdict()->isHidden());
        EXPECT_TRUE(card.row("dns").second->styleSheet().contains(ThemeManager::instance().token("red")));
    }
    {
        SCOPED_TRACE("DNS answer with another ID");
        FakeDnsServer wrong_id([](const QByteArray& query) {
            QByteArray r = FakeDnsServer::answer(query);
            r[0] = static_cast<char>(r[0] ^ 0x5A);
            return r;
        });
        ASSERT_TRUE(wrong_id.ok);
        DnsPathsGuard paths(lab->work_dir(), "127.0.0.2");
        ProbesScope scope(std::make_shared<RecordingProbes>(lab->ip("inet")));
        ReachabilityCard card;
        EXPECT_EQ(run_check(card), QStringList({"OK", "OK", "Unreachable"}));
    }
}

TEST(ToolkitLab, NoGatewayMeansNoPingAndARedRow) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.hosts = {{.name = "dns"}, {.name = "inet"}};
    auto lab = Lab::create(spec);
    lab->start_dnsmasq("dns", {{"nas.lab", lab->ip("inet")}});
    DnsPathsGuard paths(lab->work_dir(), lab->ip("dns"));
    auto probes = std::make_shared<RecordingProbes>(lab->ip("inet"));
    ProbesScope scope(probes);
    ReachabilityCard card;
    // (Without a default route the adapter has no DNS servers: the DNS step falls
    // back to the system resolver, which this namespace cannot reach.)
    EXPECT_EQ(run_check(card).mid(0, 2), QStringList({"Unreachable", "OK"}));
    EXPECT_TRUE(card.row("gw").second->styleSheet().contains(ThemeManager::instance().token("red")));
    EXPECT_EQ(probes->pinged(), QStringList({q(lab->ip("inet"))}));
    EXPECT_TRUE(card.verdict()->isHidden());
}

TEST(ToolkitLab, ModeRowFollowsTheAddressLifetime) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "dns"}};
    auto lab = Lab::create(spec);
    DnsPathsGuard paths(lab->work_dir(), lab->ip("dns"));
    ProbesScope scope(std::make_shared<ToolkitProbes>());
    NetworkInfoCard card;
    card.show();
    QTRY_VERIFY_WITH_TIMEOUT(card.last_info().has_value(), 10000);
    EXPECT_EQ(card.value_label("mode")->text(), "Static");
    EXPECT_EQ(card.value_label("ip")->text(), q(lab->scanner_ip()));
    EXPECT_EQ(card.value_label("gateway")->text(), q(*lab->gateway_ip()));
    EXPECT_EQ(card.value_label("dns")->text(), q(lab->ip("dns")));
    EXPECT_EQ(card.value_label("netmask")->text(), "255.255.255.0");

    // A finite lifetime is what a DHCP lease gives the address.
    ASSERT_EQ(lab->exec("", "ip addr change " + lab->scanner_ip() + "/24 dev " + lab->scanner_if() +
                                " valid_lft 3600 preferred_lft 3600"),
              0);
    card.gather();
    QTRY_COMPARE_WITH_TIMEOUT(card.value_label("mode")->text(), QString("DHCP"), 10000);
}

// Child side of LeavingDuringASilentCheck: run with the lab's namespace
// inherited; starts a check whose DNS step stays silent and, once that step
// runs, leaves as the program's main() does or by returning normally.
TEST(ToolkitLabChild, DISABLED_LeaveDuringCheck) {
    const char* mode = std::getenv("KESTROVAN_TOOLKIT_EXIT_CHILD");
    const char* dns = std::getenv("KESTROVAN_TOOLKIT_EXIT_DNS");
    const char* dir = std::getenv("KESTROVAN_TOOLKIT_EXIT_DIR");
    if (!mode || !dns || !dir) GTEST_SKIP() << "only run by ToolkitLab.LeavingDuringASilentCheck";
    static DnsPathsGuard paths(dir, dns);
    set_toolkit_probes(std::make_shared<ToolkitProbes>(ToolkitProbeConfig{q(dns), QStringLiteral("nas.lab")}));
    static auto bus = new ReachabilityBus;
    QSignalSpy dns_started(bus, &ReachabilityBus::step_started);
    bus->run();
    while (!dns_started.count() || dns_started.last().at(0).toString() != "dns") ASSERT_TRUE(dns_started.wait(10000));
    std::printf("dns-started\n");
    std::fflush(nullptr);
    if (std::string(mode) == "quick_exit") std::quick_exit(0);
    // Otherwise the test returns and main() ends normally, with the check still running.
}

TEST(ToolkitLab, LeavingDuringASilentCheck) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "dns"}};
    auto lab = Lab::create(spec);
    lab->nft("dns", "add rule inet kvlab input udp dport 53 drop");

    // Seconds from the child reporting the silent DNS step to its exit.
    const auto leave = [&](const char* mode) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTROVAN_TOOLKIT_EXIT_CHILD", mode);
        env.insert("KESTROVAN_TOOLKIT_EXIT_DNS", q(lab->ip("dns")));
        env.insert("KESTROVAN_TOOLKIT_EXIT_DIR", q(lab->work_dir()));
        env.insert("KESTROVAN_LAB_CHILD", "1");  // stays in this lab's namespace
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=ToolkitLabChild.DISABLED_LeaveDuringCheck"});
        QByteArray out;
        while (!out.contains("dns-started") && child.waitForReadyRead(15000)) out += child.readAllStandardOutput();
        if (!out.contains("dns-started")) return -1.0;
        QElapsedTimer t;
        t.start();
        if (!child.waitForFinished(15000)) return -1.0;
        return t.elapsed() / 1000.0;
    };
    const double quick = leave("quick_exit");
    ASSERT_GE(quick, 0.0);
    EXPECT_LT(quick, 1.0);
    // The contrast: a normal return waits for the pool, and so for the silent step.
    const double normal = leave("return");
    ASSERT_GE(normal, 0.0);
    EXPECT_GT(normal, 1.0);
}

TEST(ToolkitLab, WatchOverALossyLinkShowsSamplesAndGaps) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "lossy", .icmp_loss_percent = 30}};
    auto lab = Lab::create(spec);
    ProbesScope scope(std::make_shared<ToolkitProbes>());
    // Four watches side by side gather results four times as fast.
    std::vector<std::unique_ptr<PingWatchCard>> cards;
    for (int i = 0; i < 4; ++i) {
        cards.push_back(std::make_unique<PingWatchCard>());
        cards.back()->input()->setText(q(lab->ip("lossy")));
        cards.back()->start_button()->click();
        ASSERT_TRUE(cards.back()->is_watching());
    }
    const auto results = [&] {
        int samples = 0, gaps = 0;
        for (const auto& c : cards)
            for (const auto& v : c->series()) (v ? samples : gaps) += 1;
        return std::pair{samples, gaps};
    };
    // 0.7^n and 0.3^n: after 28 results both kinds are all but certain.
    QTRY_VERIFY_WITH_TIMEOUT(results().first + results().second >= 28, 30000);
    for (auto& c : cards) c->_stop();
    const auto [samples, gaps] = results();
    EXPECT_GT(samples, 0);
    EXPECT_GT(gaps, 0);
    for (const auto& c : cards)
        if (std::any_of(c->series().begin(), c->series().end(), [](const auto& v) { return v.has_value(); }))
            EXPECT_NE(c->readout()->text().indexOf("min "), -1);
}

// A device that is down (ignoring ping, or not on the link at all) and then
// comes back: the card says it is watching and counts every unanswered ping,
// and the first reply shows at once.
TEST(ToolkitLab, WatchOnASilentHostCountsItsLossesAndShowsTheFirstReplyAtOnce) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.hosts = {{.name = "quiet", .drop_icmp = true}, {.name = "spare"}};
    auto lab = Lab::create(spec);
    const std::string absent = lab->free_ips(1).at(0);
    struct Case {
        const char* what;
        std::string ip;
        std::string host;  // where the device comes back
        std::string back;  // how
    };
    const Case cases[] = {
        {"a host that ignores ping", lab->ip("quiet"), "quiet", "sysctl -qw net.ipv4.icmp_echo_ignore_all=0"},
        {"an address that no host holds", absent, "spare", "ip addr add " + absent + "/24 dev eth0"},
    };
    ProbesScope scope(std::make_shared<ToolkitProbes>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PingWatchCard card;
        auto* status = card.findChild<QLabel*>(QStringLiteral("pingWatchStatus"));
        ASSERT_NE(status, nullptr);
        const QString ip = q(c.ip);
        const auto unanswered = [&] {
            const auto losses = std::count(card.series().begin(), card.series().end(), std::nullopt);
            return QString("Watching %1 · %2 of %3 pings unanswered").arg(ip).arg(losses).arg(card.series().size());
        };
        card.input()->setText(ip);
        card.start_button()->click();
        ASSERT_TRUE(card.is_watching());
        QTRY_VERIFY_WITH_TIMEOUT(card.series().size() >= 3, 15000);
        EXPECT_EQ(card.series(), LatencySeries(card.series().size(), std::nullopt));
        EXPECT_EQ(card.readout()->text(), QString("min — · avg — · max —"));
        EXPECT_EQ(card.start_button()->text(), "Stop");
        EXPECT_EQ(status->text(), unanswered());
        EXPECT_EQ(card.sparkline()->placeholder(), "Waiting for a reply");

        ASSERT_EQ(lab->exec(c.host, c.back), 0);
        QElapsedTimer back;
        back.start();
        const auto replied = [&] {
            return std::any_of(card.series().begin(), card.series().end(), [](const auto& v) { return v.has_value(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(replied(), 15000);
        // The ping in flight when the device came back may still be lost; the next one is answered.
        EXPECT_LT(back.elapsed(), 3000);
        EXPECT_TRUE(card.readout()->text().startsWith("min "));
        EXPECT_NE(card.readout()->text(), QString("min — · avg — · max —"));
        EXPECT_EQ(status->text(), unanswered());
        EXPECT_FALSE(sparkline_geometry(card.sparkline()->rect(), card.series()).placeholder);
        card._stop();
    }
}

TEST(ToolkitLab, IpCheckLiveHostAbsentHostAndTheGatewayFromTheNetworkRecord) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.hosts = {{.name = "live"}};
    auto lab = Lab::create(spec);
    auto probes = std::make_shared<RecordingProbes>(lab->ip("live"));
    ProbesScope scope(probes);
    NetworkInfoCard net;
    net.show();
    QTRY_VERIFY_WITH_TIMEOUT(net.last_info().has_value(), 10000);
    // A finished scan of the lab subnet that saw nobody: only the gateway and
    // this PC, as the this-network card gathered them, are known taken.
    auto scan = std::make_shared<kestrovan::ui::test::FakeScan>();
    scan->scanned = q(lab->subnet());
    scan->gateway = net.last_info()->gateway;
    scan->own_ip = net.last_info()->ip;
    ASSERT_EQ(scan->gateway, q(*lab->gateway_ip()));
    const auto ctx = kestrovan::ui::test::make_context(scan);
    IpCheckCard card(ctx.ip_status);
    const auto check = [&card](const std::string& ip) {
        card.input()->setText(q(ip));
        card.check_button()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !card.is_running(); }, 10000));
        return card.result_label()->text();
    };
    EXPECT_EQ(check(lab->ip("live")), "In use");
    EXPECT_EQ(check(lab->free_ips(1).at(0)), QString::fromUtf8("No response — appears free."));
    EXPECT_EQ(check(*lab->gateway_ip()), "In use by: gateway");
    EXPECT_EQ(probes->pinged(), QStringList({q(lab->ip("live")), q(lab->free_ips(1).at(0))}));
}

TEST(ToolkitLab, IpCheckCallsAHostThatIgnoresPingButAnswersArpInUse) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.hosts = {{.name = "quiet", .drop_icmp = true}};
    auto lab = Lab::create(spec);
    auto probes = std::make_shared<RecordingProbes>(lab->ip("quiet"));
    ProbesScope scope(probes);
    // A finished scan of the lab subnet from before the host came: it holds nobody.
    auto scan = std::make_shared<kestrovan::ui::test::FakeScan>();
    scan->scanned = q(lab->subnet());
    const auto ctx = kestrovan::ui::test::make_context(scan);
    IpCheckCard card(ctx.ip_status);
    const auto check = [&card](const std::string& ip) {
        card.input()->setText(q(ip));
        card.check_button()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !card.is_running(); }, 15000));
        return card.result_label()->text();
    };
    // The ping goes unanswered; the neighbour table holds the host's MAC.
    EXPECT_EQ(check(lab->ip("quiet")), "In use by: " + q(lab->mac("quiet")));
    EXPECT_EQ(card.result_label()->styleSheet(), _pill_style("red", "red_soft"));
    // Neither ping nor ARP: free.
    const std::string nobody = lab->free_ips(1).at(0);
    EXPECT_EQ(check(nobody), QString::fromUtf8("No response — appears free."));
    EXPECT_EQ(probes->pinged(), QStringList({q(lab->ip("quiet")), q(nobody)}));
}

}  // namespace
