/*
 * Checks the developer trace of the scan: the environment switch that turns it on, the exact text
 * of its lines, and the single handler that writes them. What reaches standard error is caught by
 * redirecting the descriptor itself, while LogCapture looks at the log records. Switch and handler
 * belong to the whole process, so the DevTrace fixture puts both back around each test.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QStringList>

#include "kestrovan/log.h"
#include "kestrovan/scan/diag.h"
#include "support/log_capture.h"

using namespace kestrovan::scan;

namespace {

// Everything written to standard error while `fn` runs.
std::string capture_stderr(const std::function<void()>& fn) {
    // Sends text that is still buffered to the real standard error, so it does not end up in the
    // capture.
    std::fflush(stderr);
    char path[] = "/tmp/kestrovan-diag-XXXXXX";
    const int tmp = ::mkstemp(path);
    // Keeps a second handle on the original target, which is needed to switch back afterwards.
    const int saved = ::dup(2);
    ::dup2(tmp, 2);
    fn();
    // Has to happen before descriptor 2 is switched back, or buffered output of fn would go to the
    // terminal and be missing here.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    ::lseek(tmp, 0, SEEK_SET);
    char buf[4096];
    // Ends at the end of the file or on a read error. Appending by length keeps zero bytes in the
    // output.
    for (ssize_t n; (n = ::read(tmp, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(tmp);
    ::unlink(path);
    return out;
}

class DevTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies the value, because the pointer from getenv may no longer be valid after the next
        // setenv.
        if (const char* v = std::getenv(DEV_ENV)) _old = v;
        detail::reset_trace_handler();
    }
    void TearDown() override {
        // An unset variable and an empty one are different states; the optional keeps them apart,
        // so the environment is restored exactly.
        _old ? ::setenv(DEV_ENV, _old->c_str(), 1) : ::unsetenv(DEV_ENV);
        detail::reset_trace_handler();
    }
    static void set_switch(const char* v) { v ? ::setenv(DEV_ENV, v, 1) : ::unsetenv(DEV_ENV); }

private:
    std::optional<std::string> _old;
};

TEST_F(DevTrace, OffUnlessExactlyOne) {
    // The near misses rule out looser checks: "1 " and " 1" would pass after trimming, "01" as a
    // number, and "11" by its first character.
    for (const char* v : {static_cast<const char*>(nullptr), "", "0", "true", "yes", "1 ", " 1", "11", "01", "on"}) {
        SCOPED_TRACE(v ? v : "<unset>");
        set_switch(v);
        EXPECT_FALSE(diag_enabled());
        kestrovan::test::LogCapture logs;
        const std::string err = capture_stderr([] {
            trace_host("192.168.1.20", "SendARP", QStringLiteral("AA:BB:CC:DD:EE:FF"), false);
        });
        EXPECT_EQ(err, "");
        EXPECT_TRUE(logs.records().empty());
        // While the switch is off, a call must not even set up the handler.
        EXPECT_FALSE(detail::trace_handler_ready());
    }
    set_switch("1");
    EXPECT_TRUE(diag_enabled());
}

TEST_F(DevTrace, LineFormats) {
    set_switch("1");
    // The lines are compared in full, with the final newline. They fix how gaps are shown: a
    // missing MAC prints None but an empty one prints nothing, a missing or empty hostname or
    // label prints (none), and a missing or empty source prints a dash.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {"spec example",
         [] { trace_host("192.168.1.20", "SendARP", QStringLiteral("AA:BB:CC:DD:EE:FF"), false); },
         "kestrovan.scan.diag: host ip=192.168.1.20 method=SendARP mac=AA:BB:CC:DD:EE:FF npcap=absent "
         "hostname=(none) source=\u2014 label=(none) via=\u2014\n"},
        {"required only, no MAC", [] { trace_host("10.0.0.9", "TCP-fallback", std::nullopt, false); },
         "kestrovan.scan.diag: host ip=10.0.0.9 method=TCP-fallback mac=None npcap=absent hostname=(none) "
         "source=\u2014 label=(none) via=\u2014\n"},
        {"everything given",
         [] {
             trace_host("10.0.0.7", "ARP", QStringLiteral("00:11:22:33:44:55"), true, "lobby-cam",
                        QStringLiteral("mdns"), "IP Camera", QStringLiteral("port_match"));
         },
         "kestrovan.scan.diag: host ip=10.0.0.7 method=ARP mac=00:11:22:33:44:55 npcap=present "
         "hostname=lobby-cam source=mdns label=IP Camera via=port_match\n"},
        {"empty MAC and sources",
         [] { trace_host("10.0.0.8", "SendARP", QString(), true, "", QString(), "", QString()); },
         "kestrovan.scan.diag: host ip=10.0.0.8 method=SendARP mac= npcap=present hostname=(none) "
         "source=\u2014 label=(none) via=\u2014\n"},
        {"percent signs stay text",
         [] { trace_host("10.0.0.1", "SendARP", std::nullopt, false, "100%s", std::nullopt, "50%d"); },
         "kestrovan.scan.diag: host ip=10.0.0.1 method=SendARP mac=None npcap=absent hostname=100%s "
         "source=\u2014 label=50%d via=\u2014\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(capture_stderr(c.call), c.line) << c.name;
}

TEST_F(DevTrace, HundredHostsOneHandlerOneLineEach) {
    set_switch("1");
    kestrovan::test::LogCapture logs;
    // If every call attached another handler, the lines would add up to 1 + 2 + ... + 100 = 5050
    // instead of 100.
    const std::string err = capture_stderr([] {
        for (int i = 1; i <= 100; ++i)
            trace_host(QStringLiteral("10.0.0.%1").arg(i), "SendARP", std::nullopt, false);
    });
    const QStringList lines = QString::fromStdString(err).split('\n', Qt::SkipEmptyParts);
    // Stops the test on a wrong count, as index 41 may not exist then. Hosts are numbered from 1,
    // so that index holds 10.0.0.42.
    ASSERT_EQ(lines.size(), 100);
    EXPECT_TRUE(lines[41].startsWith("kestrovan.scan.diag: host ip=10.0.0.42 method=SendARP"));
    EXPECT_TRUE(detail::trace_handler_ready());
    EXPECT_EQ(logs.messages(kestrovan::log::Level::Info, "kestrovan.scan.diag").size(), 100u);
}

TEST_F(DevTrace, OnlyTraceRecordsAreWrittenAndTheSwitchIsReadEachCall) {
    set_switch("1");
    const kestrovan::log::Logger other("kestrovan.scan.core");
    const std::string err = capture_stderr([&] {
        trace_host("10.0.0.1", "SendARP", std::nullopt, false);
        other.info("not a trace line");
        // The handler is already attached at this point, so only a fresh look at the switch can
        // hold back the second trace line.
        set_switch("0");
        trace_host("10.0.0.2", "SendARP", std::nullopt, false);
    });
    EXPECT_EQ(QString::fromStdString(err).count('\n'), 1) << err;
    EXPECT_NE(err.find("ip=10.0.0.1"), std::string::npos);
    EXPECT_TRUE(detail::trace_handler_ready());  // stays attached
}

TEST_F(DevTrace, OutputErrorsNeverReachTheCaller) {
    set_switch("1");
    // This sink throws on every record, so it has to be removed again before other tests log
    // anything.
    const int failing = kestrovan::log::add_sink([](const kestrovan::log::Record&) {
        throw std::runtime_error("disk full");
    });
    EXPECT_NO_THROW(capture_stderr([] { trace_host("10.0.0.1", "SendARP", std::nullopt, false); }));
    kestrovan::log::remove_sink(failing);
}

}  // namespace
