/*
 * Tests the OS ping wrapper from its pure helpers (time-out conversion, arguments, reading the
 * output) up to real child processes. The child is a shell script written by FakePing, which
 * leaves its process id and arguments in a scratch folder for the test to read. That shows what
 * was started as well as what was returned. The later tests cover the lifetime of children: killed
 * and reaped on a hang, not started after a stop, and held to the number of permits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <QTemporaryDir>

#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/process.h"

using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A stand-in for the ping program: records its arguments, prints `output`, exits with `code`.
class FakePing {
public:
    // The script writes its pid and arguments before running `extra`, so both can be read even
    // when `extra` hangs or replaces the shell. The output goes through a file and cat, so its
    // text needs no shell quoting.
    FakePing(const std::string& output, int code, const std::string& extra = "") {
        std::ofstream(dir.path().toStdString() + "/output.txt") << output;
        const std::string d = dir.path().toStdString();
        program = QString::fromStdString(d + "/ping");
        std::ofstream(program.toStdString()) << "#!/bin/sh\n"
                                             << "echo $$ > '" << d << "/pid'\n"
                                             << "printf '%s\\n' \"$@\" > '" << d << "/args'\n"
                                             << extra << "\n"
                                             << "cat '" << d << "/output.txt'\n"
                                             << "exit " << code << "\n";
        chmod(program.toStdString().c_str(), 0755);
    }
    bool started() const { return fs::exists(dir.path().toStdString() + "/pid"); }
    std::string args() const { return read_file(dir.path().toStdString() + "/args"); }
    // std::stol throws on an empty string, so check started() first.
    pid_t pid() const { return static_cast<pid_t>(std::stol(read_file(dir.path().toStdString() + "/pid"))); }
    std::string path(const char* name) const { return dir.path().toStdString() + "/" + name; }

    // The folder is deleted with this object, so a FakePing must outlive every ping that runs its
    // program.
    QTemporaryDir dir;
    QString program;
};

PingOutcome ping_with(const QString& program, const QString& ip, double timeout) {
    return run_task<PingOutcome>([&]() -> Task<PingOutcome> { co_return co_await _ping_once_via(program, ip, timeout); });
}

const PingOutcome kNotAlive{};

TEST(PingArguments, TimeoutBecomesWholeMillisecondsAsSeconds) {
    // The value is cut to whole milliseconds and never falls below 1: 0.0123 s gives 12, while
    // 0.0005, zero, negative and NaN all give 1. 1.001 has no exact binary form and lands just
    // under 1001 ms, hence 1000.
    struct Case {
        double timeout;
        int ms;
        const char* seconds;
    } cases[] = {
        {1.0, 1000, "1"},     {0.0005, 1, "0.001"}, {1.001, 1000, "1"},     {0.2, 200, "0.2"},
        {1.5, 1500, "1.5"},   {2.25, 2250, "2.25"}, {0.0, 1, "0.001"},      {-3.0, 1, "0.001"},
        {0.0123, 12, "0.012"}, {std::numeric_limits<double>::quiet_NaN(), 1, "0.001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ping_timeout_ms(c.timeout), c.ms) << c.timeout;
        EXPECT_EQ(ping_wait_seconds(ping_timeout_ms(c.timeout)), QString::fromLatin1(c.seconds)) << c.timeout;
    }
    // "--" ends the options, so the address can't be read as one.
    EXPECT_EQ(ping_arguments(QStringLiteral("10.0.0.2"), 1.0),
              QStringList({"-n", "-c", "1", "-W", "1", "--", "10.0.0.2"}));
    // The child gets 1500 ms on top of ping's own time-out: 1000 + 1500 = 2500, and 200 + 1500 =
    // 1700.
    EXPECT_EQ(ping_child_wait(1.0), 2500ms);
    EXPECT_EQ(ping_child_wait(0.2), 1700ms);
}

TEST(PingOutcomeRules, ExitCodeDecidesAndTtlFollowsItsPattern) {
    // A non-zero code wins over any text, and code 0 means alive even with nothing to parse. The
    // TTL pattern ignores case and needs no word start (XTTL=7), but allows no spaces around the
    // equals sign. Too large a number drops the TTL and keeps the latency. Non-ASCII digits count
    // as digits (the Arabic-Indic ones spell 64), and a leading zero stays decimal.
    struct Case {
        int code;
        const char* output;
        PingOutcome expected;
    } cases[] = {
        {1, "Reply from 10.0.0.1: bytes=32 time=3ms TTL=64", kNotAlive},
        {2, "", kNotAlive},
        {0, "nothing measured", {true, std::nullopt, std::nullopt}},
        {0, "Reply from 10.0.0.1: bytes=32 time=3ms TTL=128", {true, 3.0, 128}},
        {0, "64 bytes from 10.0.0.2: icmp_seq=1 ttl=64 time=0.422 ms", {true, 0.422, 64}},
        {0, "XTTL=7 time=1ms", {true, 1.0, 7}},
        {0, "TTL = 64 time=1ms", {true, 1.0, std::nullopt}},
        {0, "tTl=9", {true, std::nullopt, 9}},
        {0, "TTL=99999999999 time=1ms", {true, 1.0, std::nullopt}},
        {0, "TTL=\u0666\u0664 time=1ms", {true, 1.0, 64}},
        {0, "TTL=0128", {true, std::nullopt, 128}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ping_outcome(c.code, QString::fromUtf8(c.output)), c.expected) << c.code << " " << c.output;
}

TEST(OsPing, ReadsTheFakeProgramsOutputAndArguments) {
    FakePing fake("64 bytes from 192.0.2.7: icmp_seq=1 ttl=63 time=1.25 ms\n", 0);
    EXPECT_EQ(ping_with(fake.program, QStringLiteral("192.0.2.7"), 0.25), (PingOutcome{true, 1.25, 63}));
    // One argument per line, so this pins their order and number; 0.25 s becomes 250 ms and is
    // written back as 0.25.
    EXPECT_EQ(fake.args(), "-n\n-c\n1\n-W\n0.25\n--\n192.0.2.7\n");
}

TEST(OsPing, NonZeroExitIsNotAliveWhateverItPrints) {
    FakePing fake("Reply from 192.0.2.7: bytes=32 time=3ms TTL=64\n", 1);
    EXPECT_EQ(ping_with(fake.program, QStringLiteral("192.0.2.7"), 1.0), kNotAlive);
}

TEST(OsPing, InvalidAddressStartsNothing) {
    // Besides option-like and malformed text, the list holds near misses a lenient parser might
    // accept: a leading zero, three octets, a trailing space or newline, and IPv6.
    for (const char* ip : {"", "-c", "--help", "10.0.0.256", "010.0.0.1", "10.0.0", "host.example", "10.0.0.1 ",
                           "10.0.0.1;reboot", "::1", "10.0.0.1\n-f"}) {
        // A new fake for each address, so a pid file left by one case can't affect the next.
        FakePing fake("time=1ms", 0);
        EXPECT_EQ(ping_with(fake.program, QString::fromUtf8(ip), 1.0), kNotAlive) << ip;
        EXPECT_FALSE(fake.started()) << ip;
    }
}

TEST(OsPing, MissingProgramIsNotAlive) {
    // Failing to start the program is reported like a silent host, not thrown.
    EXPECT_EQ(ping_with(QStringLiteral("/nonexistent/ping"), QStringLiteral("192.0.2.7"), 1.0), kNotAlive);
}

TEST(OsPing, HungPingIsKilledAndReapedAtTimeoutPlusOneAndAHalfSeconds) {
    // exec puts sleep in the shell's place under the recorded pid, so killing that pid ends the
    // sleep itself. The output is never printed, because cat would come afterwards.
    FakePing fake("64 bytes from 192.0.2.7: ttl=64 time=1 ms\n", 0, "exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    const auto r = ping_with(fake.program, QStringLiteral("192.0.2.7"), 0.2);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, kNotAlive);
    EXPECT_GE(took, 1700ms);
    // A wide margin for slow machines, yet well below the 30 s sleep, so passing proves the child
    // was not simply waited for.
    EXPECT_LT(took, 10s);
    ASSERT_TRUE(fake.started());
    // A killed child keeps its /proc entry until its parent reaps it, so a missing entry proves
    // both steps.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(fake.pid())));  // not running, no zombie
    EXPECT_EQ(running_children(), 0u);
}

TEST(OsPing, StopSeenAfterThePermitStartsNoChild) {
    FakePing fake("time=1ms", 0);
    // Starts out as alive, so the final comparison fails if the call does not deliver a result.
    PingOutcome r{true, 1.0, 1};
    run_task<void>([&]() -> Task<void> {
        AsyncSemaphore sem(co_await asio::this_coro::executor, 1);
        r = co_await _subprocess_ping_via(fake.program, QStringLiteral("192.0.2.7"), sem, [] { return true; }, 1.0);
        // The early return must give its permit back, or later pings on this semaphore would wait
        // forever.
        EXPECT_EQ(sem.in_use(), 0u);
    });
    EXPECT_EQ(r, kNotAlive);
    EXPECT_FALSE(fake.started());
}

// The lock makes each read, add and write of COUNT one step, so no update is lost. Every child
// appends the count it saw at its start to SEEN, and sleeps 0.2 s before counting down so that
// neighbours overlap.
TEST(OsPing, TwoHundredPingsUnderFiftyPermitsNeverRunMoreThanFiftyChildren) {
    // Each fake ping counts the pings running beside it, under a lock, and keeps the peak.
    FakePing fake("time=1ms ttl=64", 0,
                  "exec 9>>'LOCK'\n"
                  "flock 9; n=0; [ -e 'COUNT' ] && read n < 'COUNT'; n=$((n + 1)); echo $n > 'COUNT'; echo $n >> 'SEEN'; flock -u 9\n"
                  "sleep 0.2\n"
                  "flock 9; read n < 'COUNT'; echo $((n - 1)) > 'COUNT'; flock -u 9");
    {
        // Fill in the paths of the scratch folder.
        std::string text = read_file(fake.program.toStdString());
        // The folder exists only once the fake is built, so the script starts with quoted bare
        // names that are replaced here. A replaced name has its path after the opening quote and
        // no longer matches the search, so the loop ends.
        for (const char* name : {"LOCK", "COUNT", "SEEN"}) {
            for (auto pos = text.find(std::string("'") + name + "'"); pos != std::string::npos;
                 pos = text.find(std::string("'") + name + "'"))
                text.replace(pos, std::strlen(name) + 2, "'" + fake.path(name) + "'");
        }
        // Rewriting the existing file keeps its mode, so the script stays executable.
        std::ofstream(fake.program.toStdString()) << text;
    }
    reset_peak_running_children();
    std::size_t alive = 0, peak_permits = 0;
    run_task<void>([&]() -> Task<void> {
        AsyncSemaphore sem(co_await asio::this_coro::executor, 50);
        std::vector<Task<PingOutcome>> pings;
        // i + 1 runs from 1 to 200, so each address passes the validity check and is used once.
        for (int i = 0; i < 200; ++i)
            // The fakes queue on one lock, and on a loaded machine fifty of them
            // take seconds: the time-out is far beyond any wait, so that every ping
            // answers and the counts alone are measured.
            pings.push_back(_subprocess_ping_via(fake.program, QStringLiteral("192.0.2.%1").arg(i + 1), sem,
                                                 [] { return false; }, 60.0));
        for (const auto& o : co_await gather_values(std::move(pings))) alive += o.alive;
        peak_permits = sem.peak_in_use();
    });
    EXPECT_EQ(alive, 200u);
    EXPECT_EQ(peak_permits, 50u);
    // Children spawned and not yet reaped, counted by the process layer.
    EXPECT_LE(peak_running_children(), 50u);
    // With 200 pings waiting for 50 permits the limit is also reached, so a lower peak would mean
    // that permits sit idle.
    EXPECT_EQ(peak_running_children(), 50u);
    // Counted by the children themselves.
    int seen_peak = 0, starts = 0;
    std::ifstream seen(fake.path("SEEN"));
    // starts grows only after a successful read, so it equals the number of lines, one for each
    // child.
    for (int n; seen >> n; ++starts) seen_peak = std::max(seen_peak, n);
    EXPECT_EQ(starts, 200);
    EXPECT_LE(seen_peak, 50);
    // Children waiting for the lock are not yet counted, so their own peak may stay below fifty.
    // Two is enough to show that they overlap.
    EXPECT_GE(seen_peak, 2);
}

}  // namespace
