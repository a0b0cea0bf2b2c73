// The ping watch card: readout and rolling series, the status of a watch on a
// silent host, address rules, results that arrive after Stop, hide and
// collapse, and a bounded Stop against a ping program that hangs.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "fake_probes.h"
#include "kestrovan/scan/probe.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::ProbesGuard;

namespace {

const QString kDash = QString(QChar(0x2014));
const QString kReset = QString("min %1 · avg %1 · max %1").arg(kDash);

void start_on(PingWatchCard& card, const QString& text) {
    card.input()->setText(text);
    card.start_button()->click();
}

// Spins (without the event loop) until the worker has emitted `count` results.
bool wait_emitted(std::atomic<int>& emitted, int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (emitted.load() < count)
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

TEST(PingWatchCard, ReadoutRollingSeriesAndLosses) {
    auto probes = std::make_shared<FakeProbes>();
    probes->hold("ping");  // the worker stays in its first ping; the test feeds the results
    ProbesGuard guard(probes);
    PingWatchCard card;
    EXPECT_EQ(card.readout()->text(), kReset);
    EXPECT_EQ(card.sparkline()->placeholder(), "Enter an IP and press Start to watch latency over time");
    EXPECT_EQ(card.input()->placeholderText(), "192.168.1.22");
    EXPECT_EQ(card.input()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(card.start_button()->minimumHeight(), 26);
    EXPECT_EQ(card.start_button()->maximumHeight(), 26);
    EXPECT_EQ(card.sparkline()->height(), 92);

    start_on(card, "  10.0.0.2 ");
    ASSERT_TRUE(card.is_watching());
    ASSERT_TRUE(probes->wait_for_call("ping 10.0.0.2"));
    EXPECT_TRUE(card.input()->isReadOnly());
    EXPECT_EQ(card.start_button()->text(), "Stop");

    card._on_sample(2.0);
    card._on_sample(3.0);
    EXPECT_EQ(card.readout()->text(), "min 2 · avg 2 · max 3");  // 2.5 rounds to the even 2
    card._on_lost();
    EXPECT_EQ(card.readout()->text(), "min 2 · avg 2 · max 3");
    EXPECT_EQ(card.series(), (LatencySeries{2.0, 3.0, std::nullopt}));
    EXPECT_EQ(card.sparkline()->values(), card.series());

    // The 61st result pushes the first out.
    for (int i = 0; i < 58; ++i) card._on_sample(10.0 + i);
    ASSERT_EQ(card.series().size(), 60);
    EXPECT_EQ(card.series().first(), 3.0);
    EXPECT_EQ(card.series().last(), 67.0);
    EXPECT_EQ(card.readout()->text(), "min 2 · avg 37 · max 67");

    card.start_button()->click();  // Stop: frozen
    EXPECT_FALSE(card.is_watching());
    EXPECT_EQ(card.start_button()->text(), "Start");
    EXPECT_FALSE(card.input()->isReadOnly());
    EXPECT_EQ(card.series().size(), 60);
    card._on_sample(1.0);  // after Stop: ignored
    card._on_lost();
    EXPECT_EQ(card.series().size(), 60);
    EXPECT_EQ(card.readout()->text(), "min 2 · avg 37 · max 67");

    // Start again: from empty.
    start_on(card, "10.0.0.2");
    EXPECT_TRUE(card.series().isEmpty());
    EXPECT_EQ(card.readout()->text(), kReset);
    // Replies under a millisecond read "<1", never "0"; the graph keeps the values.
    for (double ms : {0.3, 0.6, 1.2}) card._on_sample(ms);
    EXPECT_EQ(card.readout()->text(), "min <1 · avg <1 · max 1");
    EXPECT_EQ(card.series(), (LatencySeries{0.3, 0.6, 1.2}));
    // Enter in the field stops, as the button does.
    QTest::keyClick(card.input(), Qt::Key_Return);
    EXPECT_FALSE(card.is_watching());
    probes->release();
}

// A host that never answers must not look like an idle card: the status says
// what is watched and counts the whole watch's unanswered pings, beyond the
// graph's window too; the graph waits for a reply instead of asking for an address.
TEST(PingWatchCard, SilentHostReadsAsWatchingWithItsLossesCounted) {
    auto probes = std::make_shared<FakeProbes>();
    probes->hold("ping");
    ProbesGuard guard(probes);
    PingWatchCard card;
    auto* status = card.findChild<QLabel*>(QStringLiteral("pingWatchStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->isHidden());

    start_on(card, "10.77.0.9");
    ASSERT_TRUE(card.is_watching());
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->text(), "Watching 10.77.0.9");
    EXPECT_EQ(card.sparkline()->placeholder(), "Waiting for a reply");
    struct Step {
        int losses;  // fed before the checks
        const char* status;
    };
    for (const Step& step : {Step{1, "Watching 10.77.0.9 · 1 of 1 ping unanswered"},
                             Step{14, "Watching 10.77.0.9 · 15 of 15 pings unanswered"},
                             Step{55, "Watching 10.77.0.9 · 70 of 70 pings unanswered"}}) {
        for (int i = 0; i < step.losses; ++i) card._on_lost();
        EXPECT_EQ(status->text(), step.status);
        EXPECT_EQ(card.readout()->text(), kReset);
        EXPECT_EQ(card.start_button()->text(), "Stop");
        EXPECT_EQ(card.sparkline()->placeholder(), "Waiting for a reply");
    }
    EXPECT_EQ(card.series().size(), WATCH_WINDOW);

    // The first reply shows at once, in the readout, the graph and the count.
    card._on_sample(3.0);
    EXPECT_EQ(card.readout()->text(), "min 3 · avg 3 · max 3");
    EXPECT_EQ(status->text(), "Watching 10.77.0.9 · 70 of 71 pings unanswered");
    EXPECT_FALSE(sparkline_geometry(card.sparkline()->rect(), card.sparkline()->values()).placeholder);

    // Stopped: the count of the last watch stays beside its frozen graph; the graph's hint is the idle one.
    card.start_button()->click();
    EXPECT_EQ(status->text(), "70 of 71 pings unanswered");
    EXPECT_EQ(card.sparkline()->placeholder(), "Enter an IP and press Start to watch latency over time");
    // A new watch counts from nothing.
    start_on(card, "10.77.0.10");
    EXPECT_EQ(status->text(), "Watching 10.77.0.10");
    card._on_sample(2.0);
    EXPECT_EQ(status->text(), "Watching 10.77.0.10 · 0 of 1 ping unanswered");
    card._stop();
    EXPECT_EQ(status->text(), "0 of 1 ping unanswered");
    // A watch stopped before its first result leaves nothing to count.
    start_on(card, "10.77.0.10");
    card._stop();
    EXPECT_TRUE(status->isHidden());
    probes->release();
}

TEST(PingWatchCard, AddressRules) {
    auto probes = std::make_shared<FakeProbes>();
    probes->hold("ping");
    ProbesGuard guard(probes);
    PingWatchCard card;
    for (const char* bad : {"", "192.168.1", "192.168.1.256", "192.168.01.1", "١٩٢.١٦٨.١.١", "fe80::1", "router.lan",
                            "10.0.0.1 -f", "-c"}) {
        start_on(card, QString::fromUtf8(bad));
        EXPECT_FALSE(card.is_watching()) << bad;
        EXPECT_EQ(card.sparkline()->placeholder(), "Enter a valid IPv4 address to watch") << bad;
        EXPECT_EQ(card.start_button()->text(), "Start") << bad;
    }
    EXPECT_EQ(probes->count("ping"), 0);
    // An edit brings the hint back.
    card.input()->setText("10.");
    EXPECT_EQ(card.sparkline()->placeholder(), "Enter an IP and press Start to watch latency over time");
    start_on(card, "0.0.0.0");
    EXPECT_TRUE(card.is_watching());
    ASSERT_TRUE(probes->wait_for_call("ping 0.0.0.0"));
    card._stop();
}

TEST(PingWatchCard, ResultsQueuedBeforeStopAreDropped) {
    auto probes = std::make_shared<FakeProbes>();
    probes->ping_default = {true, 7.0};
    probes->hold("ping");
    ProbesGuard guard(probes);
    PingWatchCard card;
    std::atomic<int> emitted{0};
    const auto watch_emissions = [&] {
        auto* carrier = card.worker()->signals;
        QObject::connect(carrier, &PingWatchSignals::sample, carrier, [&](double) { ++emitted; },
                         Qt::DirectConnection);
    };

    // A result emitted just before Stop and delivered after it changes nothing.
    start_on(card, "10.0.0.2");
    watch_emissions();
    probes->release();
    ASSERT_TRUE(wait_emitted(emitted, 1));
    probes->hold("ping");
    card._stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(card.series().isEmpty());
    EXPECT_EQ(card.readout()->text(), kReset);

    // Stop then Start at once: the old watch's queued result does not enter the new one.
    start_on(card, "10.0.0.3");
    watch_emissions();
    probes->release();
    ASSERT_TRUE(wait_emitted(emitted, 2));
    probes->hold("ping");
    card._stop();
    start_on(card, "10.0.0.4");
    ASSERT_TRUE(card.is_watching());
    QCoreApplication::processEvents();
    EXPECT_TRUE(card.series().isEmpty());
    EXPECT_EQ(card.readout()->text(), kReset);

    // The new watch's own results count.
    watch_emissions();
    probes->release();
    QTRY_COMPARE(card.series().value(0), LatencySample(7.0));
    EXPECT_EQ(card.readout()->text(), "min 7 · avg 7 · max 7");
    card._stop();
}

TEST(PingWatchCard, HidingStopsCollapsingDoesNot) {
    auto probes = std::make_shared<FakeProbes>();
    probes->hold("ping");
    ProbesGuard guard(probes);
    PingWatchCard card;
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    start_on(card, "10.0.0.2");
    ASSERT_TRUE(card.is_watching());
    card.set_open(false);
    EXPECT_TRUE(card.is_watching());
    card.set_open(true);
    card._on_sample(4.0);
    card.hide();
    EXPECT_FALSE(card.is_watching());
    EXPECT_EQ(card.start_button()->text(), "Start");
    EXPECT_FALSE(card.input()->isReadOnly());
    EXPECT_EQ(card.series(), LatencySeries{4.0});  // frozen, not cleared
    card.show();
    EXPECT_FALSE(card.is_watching());
}

// Against stand-ins for the OS ping program, through the real probes.
class PingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("ping");
        pid_file = dir.filePath("pid");
        previous = kestrovan::scan::detail::set_ping_program(program);
        previous_probes = set_toolkit_probes(nullptr);
    }
    void TearDown() override {
        kestrovan::scan::detail::set_ping_program(previous);
        set_toolkit_probes(previous_probes);
    }
    void script(const std::string& body) {
        std::ofstream f(program.toStdString());
        f << "#!/bin/sh\necho $$ > '" << pid_file.toStdString() << "'\n" << body << "\n";
        f.close();
        ::chmod(program.toLocal8Bit().constData(), 0755);
    }
    pid_t child_pid() {
        QFile f(pid_file);
        if (!f.open(QIODevice::ReadOnly)) return -1;
        return static_cast<pid_t>(f.readAll().trimmed().toInt());
    }
    static bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

    QTemporaryDir dir;
    QString program, pid_file, previous;
    std::shared_ptr<const ToolkitProbes> previous_probes;
};

TEST_F(PingProgram, StopAndDestructionEndAHangingPingAtOnce) {
    script("exec sleep 30");
    PingWatchCard card;
    start_on(card, "10.0.0.2");
    QTRY_VERIFY(child_pid() > 0);
    const pid_t first = child_pid();
    QElapsedTimer t;
    t.start();
    card._stop();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(gone(first));

    QFile::remove(pid_file);
    auto watching = std::make_unique<PingWatchCard>();
    start_on(*watching, "10.0.0.2");
    QTRY_VERIFY(child_pid() > 0);
    const pid_t second = child_pid();
    t.restart();
    watching.reset();  // neither aborts nor hangs
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(gone(second));
}

TEST_F(PingProgram, ExitZeroWithoutAReplyIsALoss) {
    script("echo 'Reply from 10.0.0.2: Destination host unreachable.'\nexit 0");
    PingWatchCard card;
    start_on(card, "10.0.0.2");
    QTRY_VERIFY(!card.series().isEmpty());
    EXPECT_EQ(card.series().first(), LatencySample());
    EXPECT_EQ(card.readout()->text(), kReset);
    card._stop();
}

}  // namespace
