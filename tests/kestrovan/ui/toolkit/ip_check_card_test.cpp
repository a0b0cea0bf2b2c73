// The IP check on a fake ip_status and fake probes: the rules in order, the
// pill's style sheet per verdict, one probe at a time, reserved addresses,
// plain text, and agreement with the subnet calculator's free addresses.
#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "fake_probes.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "scan_context_fixture.h"
#include "support/ui/app.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::FakeScan;
using kestrovan::ui::test::ProbesGuard;

namespace {

// Read from the theme at each call, so the expected colours are those of the theme in force when
// the check is made.
QString tok(const char* name) { return ThemeManager::instance().token(name); }

// The exact sheet, written out: text token on background token.
QString sheet(const char* fg, const char* bg) {
    return "background-color: " + tok(bg) + "; color: " + tok(fg) +
           ";border-radius: 8px; padding: 6px 9px; font-size: 11.5px; font-weight: 600;";
}

// Member order matters: the fake probes are installed before the card is built, and on destruction
// the card goes first and the previous probes come back after it. The context reads the scan's
// fields at each call, so a test may change them after the card exists.
struct Fixture {
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    ProbesGuard guard{probes};
    std::shared_ptr<FakeScan> scan = std::make_shared<FakeScan>();
    ToolkitScanContext ctx = kestrovan::ui::test::make_context(scan);
    IpCheckCard card{ctx.ip_status};

    Fixture() {
        probes->use_ping_default = false;  // silent unless scripted
        scan->scanned = "192.168.1.0/24";
        scan->gateway = "192.168.1.1";
        scan->own_ip = "192.168.1.2";
        // The first row has texts to name the device by; the second has none, so its verdict is
        // the bare IN_USE.
        scan->rows = {{"192.168.1.20", "Sonos", "kitchen"}, {"192.168.1.21", "", ""}};
    }
    // Types `ip`, checks and waits for a running probe to answer.
    void check(const QString& ip) {
        card.input()->setText(ip);
        card.check_button()->click();
        // Waiting this way runs the event loop, which the probe's queued result needs to reach the
        // card. A verdict reached without a probe leaves nothing running, so the wait ends at
        // once.
        QTRY_VERIFY(!card.is_running());
    }
    QString pill() const { return card.result_label()->text(); }
    QString style() const { return card.result_label()->styleSheet(); }
};

TEST(IpCheckCard, InvalidEntriesAreRefusedBeforeAnythingElse) {
    Fixture f;
    EXPECT_TRUE(f.card.result_label()->isHidden());
    EXPECT_EQ(f.card.input()->placeholderText(), "192.168.1.50");
    // In order: too few parts, a part over 255, a leading zero, a prefix length, nothing at all, a
    // space inside, a host name, too many parts, and digits that are not ASCII.
    for (const char* text : {"192.168.1", "192.168.1.256", "192.168.01.5", "192.168.1.5/24", "", "192.168. 1.5",
                             "nas.local", "1.2.3.4.5", "١٩٢.168.1.5"}) {
        SCOPED_TRACE(text);
        f.check(text);
        EXPECT_EQ(f.pill(), IP_INVALID);
        EXPECT_EQ(f.style(), sheet("muted", "card"));
        EXPECT_FALSE(f.card.result_label()->isHidden());
    }
    // Refused text must reach neither the scan context nor the network.
    EXPECT_TRUE(f.scan->calls.isEmpty());
    EXPECT_EQ(f.probes->count("ping"), 0);
    // Surrounding spaces are stripped before anything reads the address.
    f.check("  192.168.1.20\t");
    // The whole call list is compared, so this also shows that the refused entries above added no
    // status call.
    EXPECT_EQ(f.scan->calls, QStringList({"status 192.168.1.20"}));
}

TEST(IpCheckCard, VerdictsAndTheirPills) {
    Fixture f;
    // This address has both a ping answer and a neighbour-table entry. The ping decides first, so
    // the pill reads IN_USE without the hardware address.
    f.probes->ping_results.insert("192.168.1.30", {true, 0.4});
    f.probes->macs.insert("192.168.1.32", "02:00:00:00:00:32");  // ignores ping, answers ARP
    f.probes->macs.insert("192.168.1.30", "02:00:00:00:00:30");
    // `probed` tells whether the verdict needs the network. Addresses outside the scan, known
    // devices, the gateway, this device and the two reserved addresses are settled from the
    // context alone; only a covered address with nothing known about it is pinged.
    struct Case {
        const char* ip;
        bool probed;
        QString text;
        const char* fg;
        const char* bg;
    } cases[] = {
        {"10.0.0.5", false, IP_UNCONFIRMED, "amber", "amber_soft"},  // outside the scanned /24
        {"192.168.1.20", false, QString::fromUtf8("In use by: Sonos · kitchen"), "red", "red_soft"},
        {"192.168.1.21", false, IN_USE, "red", "red_soft"},
        {"192.168.1.1", false, "In use by: gateway", "red", "red_soft"},
        {"192.168.1.2", false, "In use by: this device", "red", "red_soft"},
        {"192.168.1.0", false, IP_NETWORK, "red", "red_soft"},
        {"192.168.1.255", false, IP_BROADCAST, "red", "red_soft"},
        {"192.168.1.30", true, IN_USE, "red", "red_soft"},  // answers the ping
        {"192.168.1.31", true, IP_FREE, "green_deep", "green_soft"},                   // neither answers
        {"192.168.1.32", true, "In use by: 02:00:00:00:00:32", "red", "red_soft"},  // ARP only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        // The fake's call list grows through the whole test, so each case counts only the pings it
        // added.
        const int pings = f.probes->count("ping");
        f.check(c.ip);
        EXPECT_EQ(f.probes->count("ping") - pings, c.probed ? 1 : 0);
        EXPECT_EQ(f.pill(), c.text);
        EXPECT_EQ(f.style(), sheet(c.fg, c.bg));
    }
    // The neighbour table is read only after an unanswered ping, once.
    EXPECT_EQ(f.probes->count("mac"), 2);
    // Of the three pinged addresses, .31 and .32 stay silent and give the two lookups counted
    // above; .30 answered, so it has none.
    EXPECT_EQ(f.probes->count("mac 192.168.1.30"), 0);
}

TEST(IpCheckCard, WithoutACoveringScanNothingIsSentAndTheTextSaysScanFirst) {
    Fixture f;
    // The gateway, own address and rows stay set. Each address below would be taken or reserved
    // under a covering scan, so this shows that coverage is tested before those rules.
    f.scan->scanned.reset();
    for (const char* ip : {"192.168.1.1", "192.168.1.2", "192.168.1.20", "192.168.1.0"}) {
        f.check(ip);
        EXPECT_EQ(f.pill(), "Scan this subnet to confirm it's free") << ip;
        EXPECT_EQ(f.style(), sheet("amber", "amber_soft"));
    }
    EXPECT_EQ(f.probes->count("ping"), 0);
}

TEST(IpCheckCard, TheSmallestNetworksHaveNoReservedAddress) {
    Fixture f;
    for (const char* net : {"10.0.0.4/31", "10.0.0.4/32"}) {
        SCOPED_TRACE(net);
        f.scan->scanned = net;
        // Held before the click so that the running state can be checked. release() clears the
        // hold, so each pass sets it again.
        f.probes->hold("ping");
        f.card.input()->setText("10.0.0.4");
        f.card.check_button()->click();
        EXPECT_EQ(f.pill(), IP_CHECKING);
        EXPECT_EQ(f.style(), sheet("muted", "card"));
        ASSERT_TRUE(f.probes->wait_for_call("ping 10.0.0.4"));
        f.probes->release();
        QTRY_VERIFY(!f.card.is_running());
        EXPECT_EQ(f.pill(), IP_FREE);
    }
}

TEST(IpCheckCard, OneProbeAtATimeAndItsVerdictIsTheProbedAddresss) {
    Fixture f;
    f.probes->ping_results.insert("192.168.1.40", {true, 1.0});
    // The hold keeps the first probe running through all the clicks below, whatever the speed of
    // the pool thread.
    f.probes->hold("ping");
    f.card.input()->setText("192.168.1.40");
    f.card.check_button()->click();
    f.card.check_button()->click();  // ignored: the probe runs
    // Return in the field asks for a check like the button does, and is ignored for the same
    // reason.
    QTest::keyClick(f.card.input(), Qt::Key_Return);
    f.card.input()->setText("192.168.1.41");  // silent, would read free
    f.card.check_button()->click();
    EXPECT_EQ(f.pill(), IP_CHECKING);
    // An invalid entry still answers at once; the verdict replaces it.
    f.card.input()->setText("nope");
    f.card.check_button()->click();
    // The text is validated before the check for a running probe, so a bad entry gets its pill
    // even now.
    EXPECT_EQ(f.pill(), IP_INVALID);
    ASSERT_TRUE(f.probes->wait_for_call("ping"));
    f.probes->release();
    QTRY_VERIFY(!f.card.is_running());
    // The field now holds "nope", yet the verdict is for .40, the address the probe was started
    // with.
    EXPECT_EQ(f.pill(), IN_USE);
    // One ping and one status call in all: the ignored requests stopped before the context was
    // asked, including the one for .41.
    EXPECT_EQ(f.probes->calls(), QStringList({"ping 192.168.1.40"}));
    EXPECT_EQ(f.scan->calls, QStringList({"status 192.168.1.40"}));
}

TEST(IpCheckCard, ADestroyedCardDropsItsResult) {
    auto probes = std::make_shared<FakeProbes>();
    ProbesGuard guard(probes);
    probes->hold("ping");
    // Covered by a scan but not known as taken, which is the state that leads to a ping.
    auto card = std::make_unique<IpCheckCard>([](const QString&) { return IpStatus{false, true, {}}; });
    card->input()->setText("10.0.0.9");
    card->check_button()->click();
    ASSERT_TRUE(probes->wait_for_call("ping"));
    // The order is the point: the ping is already running when the card goes, then it is released,
    // the pool is drained so that the result has been posted, and only then are events processed.
    card.reset();
    probes->release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();  // the queued result finds no receiver
    SUCCEED();
}

TEST(IpCheckCard, DetailIsPlainTextFilledOnceAndALeftToRightRun) {
    for (const auto dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        kestrovan::test::ScopedLayoutDirection guard(dir);
        // The markup would vanish if the label read it as rich text, and the %1 and %2 would be
        // replaced if the detail went through a second arg() call.
        const QString detail = "<b>%1</b> · %2";
        IpCheckCard card([&](const QString&) { return IpStatus{true, true, detail}; });
        card.input()->setText("10.0.0.9");
        card.check_button()->click();
        // In right-to-left the detail is wrapped in a left-to-right isolate (U+2066 to U+2069), so
        // its parts keep their order within the sentence; in left-to-right nothing is added.
        const QString run = dir == Qt::RightToLeft ? QChar(0x2066) + detail + QChar(0x2069) : detail;
        EXPECT_EQ(card.result_label()->text(), "In use by: " + run);
        EXPECT_EQ(card.result_label()->textFormat(), Qt::PlainText);
        EXPECT_EQ(card.input()->layoutDirection(), Qt::LeftToRight);
    }
}

// No address is offered free by the calculator while the IP check calls it
// taken or reserved: both read one context.
TEST(ToolkitAgreement, NoAddressIsBothFreeAndTakenOrReserved) {
    auto scan = std::make_shared<FakeScan>();
    scan->scanned = "10.20.30.0/24";
    scan->gateway = "10.20.30.1";
    scan->own_ip = "10.20.30.77";
    // Twelve rows, plus the gateway .1 and the own address .77, make the 14 addresses taken from
    // the 254 hosts, which leaves 240. The limit of 254 keeps the free list from being cut short.
    for (int i : {2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 254}) scan->rows.append({QString("10.20.30.%1").arg(i), "v", ""});
    const auto ctx = kestrovan::ui::test::make_context(scan);
    const auto taken = ctx.taken_ips_for("10.20.30.0/24");
    ASSERT_TRUE(taken.has_value());
    const QStringList free = kestrovan::scan::free_ips("10.20.30.0/24", *taken, 254);
    EXPECT_EQ(free.size(), 254 - 14);
    // Runs from 0 to 255 so that the network and broadcast addresses are included: they are not
    // offered as free and must be reported as reserved.
    for (int i = 0; i <= 255; ++i) {
        const QString ip = QString("10.20.30.%1").arg(i);
        const IpStatus s = ctx.ip_status(ip);
        EXPECT_TRUE(s.subnet_covered) << ip.toStdString();
        if (free.contains(ip)) {
            EXPECT_FALSE(s.taken_known) << ip.toStdString();
            EXPECT_EQ(s.reserved, IpStatus::Reserved::none) << ip.toStdString();
        } else {
            // The other half of the agreement: an address the calculator leaves out must have a
            // reason in the IP check.
            EXPECT_TRUE(s.taken_known || s.reserved != IpStatus::Reserved::none) << ip.toStdString();
        }
    }
    // The cards over that context agree on the first chip.
    SubnetCalcCard calc(ctx.taken_ips_for, "10.20.30.0/24");
    // With .1, .2, .3 and .5 taken, the three chips are .4, .6 and .7.
    EXPECT_EQ(calc.chip_texts(), free.mid(0, 3));
}

}  // namespace
