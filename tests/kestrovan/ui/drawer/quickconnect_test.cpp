// Quick connect: the address check, the URLs handed to the desktop (captured),
// the remote-desktop client's argv (a stub on a temporary PATH), SSH and Telnet
// in the user's terminal (stubs as well), the desktop opener's exit and the
// scheme handler query.
#include "kestrovan/ui/drawer/quickconnect.h"

#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include "support/scoped_env.h"
#include "support/ui/url_capture.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

// The accepted list shows what a zone may hold after the percent sign: in wl-p0.1_x letters,
// digits, a hyphen, a dot and an underscore all pass. Compressed, full and IPv4-mapped IPv6 forms
// pass too.
TEST(QuickConnect, IsValidIpTakesExactlyAnAddress) {
    for (const char* ip : {"192.168.1.20", "0.0.0.0", "255.255.255.255", "::1", "::", "::ffff:1.2.3.4",
                           "fe80::1%eth0", "fe80::1%wl-p0.1_x", "2001:db8:0:0:0:0:2:1"})
        EXPECT_TRUE(is_valid_ip(QString::fromUtf8(ip))) << ip;
    for (const char* ip : {"", "192.168.001.20", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4;x", "1.2.3.4:80", "256.1.1.1",
                           "1.2.3", "1.2.3.4/24", "1.2.3.4%eth0", "[::1]", "fe80::1%", "fe80::1%a%b", "fe80::1%a b",
                           "fe80::1%a;b", "fe80::1%a\nb", "fe80::1%\xc3\xa9", "::ffff:01.2.3.4", "1::2::3", "::1/128",
                           "host.lan", "localhost", "\xd9\xa1.2.3.4"})
        EXPECT_FALSE(is_valid_ip(QString::fromUtf8(ip))) << ip;
    // The NUL is added as a QChar because fromUtf8 on a C string stops at the first NUL and would
    // check the valid address ::1 instead.
    EXPECT_FALSE(is_valid_ip(QStringLiteral("::1") + QChar(0) + QStringLiteral("x")));
    EXPECT_FALSE(is_valid_ip(QStringLiteral("1.2.3.4") + QChar(0)));
}

// Records both sides of a launch: the URLs opened end up in capture, and each scheme the code asks
// a handler for is appended to asked. Comparing the two shows whether a refusal came before or
// after the query.
class QuickConnectUrls : public ::testing::Test {
protected:
    test::UrlCapture capture{{QStringLiteral("http"), QStringLiteral("ssh"), QStringLiteral("telnet")}};
    QStringList asked;
    SchemeHandlerQuery previous;
    // Read afresh at each query, so a test can change the answer between two launches.
    bool handler_known = true;

    void SetUp() override {
        previous = set_scheme_handler_query([this](const QString& scheme) {
            asked << scheme;
            return handler_known;
        });
    }
    // The installed query holds a pointer to this fixture, so it must be replaced before the
    // fixture is destroyed.
    void TearDown() override { set_scheme_handler_query(previous); }

    QStringList opened() const {
        QStringList out;
        // The encoded form is compared because it shows the escaping: the percent sign of a zone
        // appears here as %25.
        for (const QUrl& u : capture.urls) out << QString::fromLatin1(u.toEncoded());
        return out;
    }
};

TEST_F(QuickConnectUrls, BrowserSshAndTelnetGetTheExactUrl) {
    EXPECT_TRUE(open_in_browser(QStringLiteral("192.168.1.20")));
    EXPECT_TRUE(open_in_browser(QStringLiteral("::1")));
    EXPECT_TRUE(open_in_browser(QStringLiteral("fe80::1%eth0")));
    EXPECT_TRUE(launch(QStringLiteral("ssh"), QStringLiteral("192.168.1.20")));
    EXPECT_TRUE(launch(QStringLiteral("telnet"), QStringLiteral("fe80::1%eth0")));
    EXPECT_EQ(opened(), (QStringList{"http://192.168.1.20", "http://[::1]", "http://[fe80::1%25eth0]",
                                     "ssh://192.168.1.20", "telnet://[fe80::1%25eth0]"}));
    // Fatal on a mismatch, since the next lines index into the list.
    ASSERT_EQ(capture.urls.size(), 5);
    // host() gives the address back decoded and without brackets, so fe80::1%25eth0 in the URL
    // reads as fe80::1%eth0 again.
    EXPECT_EQ(capture.urls[2].host(), QStringLiteral("fe80::1%eth0"));
    // -1 is QUrl's value for no port: no colon of the address was taken for a port separator.
    EXPECT_EQ(capture.urls[2].port(), -1);
    // Opening the browser asks for no handler; the two launches ask once each.
    EXPECT_EQ(asked, (QStringList{"ssh", "telnet"}));
}

TEST_F(QuickConnectUrls, NoHandlerInvalidAddressOrUnknownProtocolOpenNothing) {
    // Nothing on PATH either: no client to start in a terminal.
    QTemporaryDir empty;
    const test::ScopedEnv path("PATH", empty.path().toStdString());
    handler_known = false;
    // Without a handler, launch falls back to a client in a terminal, and with the empty PATH that
    // fails as well.
    EXPECT_FALSE(launch(QStringLiteral("ssh"), QStringLiteral("192.168.1.20")));
    EXPECT_FALSE(launch(QStringLiteral("telnet"), QStringLiteral("192.168.1.20")));
    EXPECT_EQ(asked, (QStringList{"ssh", "telnet"}));
    // With a handler available again, the refusals below can only come from the address or
    // protocol check. The cleared list then shows that both checks run before the query.
    handler_known = true;
    asked.clear();
    for (const char* ip : {"192.168.001.20", "1.2.3.4 ", "1.2.3.4;x", "1.2.3.4:80", "fe80::1%a;b", "host.lan"}) {
        EXPECT_FALSE(open_in_browser(QString::fromUtf8(ip))) << ip;
        EXPECT_FALSE(launch(QStringLiteral("ssh"), QString::fromUtf8(ip))) << ip;
    }
    // Protocol names are matched exactly, case included. http is refused here too, although
    // open_in_browser builds http URLs.
    for (const char* proto : {"SSH", "Telnet", "ftp", "http", ""})
        EXPECT_FALSE(launch(QString::fromUtf8(proto), QStringLiteral("192.168.1.20"))) << proto;
    EXPECT_TRUE(capture.urls.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

TEST(QuickConnect, DesktopWithoutUrlHandlerRefusesTheBrowser) {
    // Offscreen, nothing is registered: the desktop's false comes back.
    EXPECT_FALSE(open_in_browser(QStringLiteral("192.168.1.20")));
}

// A folder that stands in for PATH, with stub clients that append their argv
// (one record per start, arguments joined by a unit separator) to one log.
class RdpStub : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it, while the folder still exists. SetUp gives it
    // its value once the folder is known to be valid.
    test::ScopedEnv path{"PATH", nullptr};

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder replaces PATH instead of extending it, so clients installed on the machine
        // can't be found. The stub script therefore has to manage with shell built-ins.
        path.set(dir.path().toUtf8().constData());
    }

    // The name serves twice: as the command looked up on PATH and as the first field of every
    // record the stub writes.
    void add_client(const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One write per start, so concurrent starts never interleave within a record.
        f.write("#!/bin/sh\nr=\"${0##*/}\"\nfor a in \"$@\"; do r=\"$r$(printf '\\037')$a\"; done\n"
                "printf '%s\\n' \"$r\" >> \"${0%/*}/argv.log\"\n");
        // Closing flushes the script to disk, and it must come before any start because Linux can
        // refuse to execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The records logged once `count` have arrived (5 s at most).
    QStringList records(int count) const {
        QStringList lines;
        const QDeadlineTimer deadline(5000);
        do {
            QFile f(dir.filePath(QStringLiteral("argv.log")));
            // Until the first stub has written, the log doesn't exist; the open fails and lines
            // stays empty. On timeout the caller gets whatever has arrived, so its comparison
            // fails with the real content shown.
            if (f.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            if (lines.size() >= count) break;
            QTest::qWait(10);
        } while (!deadline.hasExpired());
        return lines;
    }
};

TEST_F(RdpStub, ClientGetsOneArgumentWithTheBracketedAddress) {
    // Both clients are present, yet all three records name xfreerdp, so it takes precedence over
    // wlfreerdp.
    add_client(QStringLiteral("xfreerdp"));
    add_client(QStringLiteral("wlfreerdp"));
    EXPECT_TRUE(launch(QStringLiteral("rdp"), QStringLiteral("192.168.1.20")));
    EXPECT_TRUE(launch(QStringLiteral("rdp"), QStringLiteral("::1")));
    EXPECT_TRUE(launch(QStringLiteral("rdp"), QStringLiteral("fe80::1%eth0")));
    QStringList got = records(3);
    got.sort();  // detached starts finish in any order
    // The sorted order follows the character codes: 1 comes before [, and : before f. Unlike in a
    // URL, the zone keeps its plain percent sign here.
    EXPECT_EQ(got, (QStringList{"xfreerdp\x1f/v:192.168.1.20", "xfreerdp\x1f/v:[::1]", "xfreerdp\x1f/v:[fe80::1%eth0]"}));
}

TEST_F(RdpStub, LaterClientServesWhenTheFirstIsMissing) {
    add_client(QStringLiteral("xfreerdp3"));
    add_client(QStringLiteral("wlfreerdp"));
    EXPECT_TRUE(launch(QStringLiteral("rdp"), QStringLiteral("10.0.0.7")));
    EXPECT_EQ(records(1), QStringList{"xfreerdp3\x1f/v:10.0.0.7"});
}

TEST_F(RdpStub, RefusalsStartNothing) {
    EXPECT_FALSE(launch(QStringLiteral("rdp"), QStringLiteral("192.168.1.20")));  // no client on PATH
    // From here a client is available, so the refusals that follow can't be put down to a missing
    // one.
    add_client(QStringLiteral("xfreerdp"));
    for (const char* ip : {"192.168.001.20", "1.2.3.4 x", "1.2.3.4;x", "1.2.3.4:80", "fe80::1%a;b", ""})
        EXPECT_FALSE(launch(QStringLiteral("rdp"), QString::fromUtf8(ip))) << ip;
    EXPECT_FALSE(launch(QStringLiteral("RDP"), QStringLiteral("192.168.1.20")));
    EXPECT_FALSE(launch(QStringLiteral("ftp"), QStringLiteral("192.168.1.20")));
    // A start after the refusals: the log holds it alone.
    EXPECT_TRUE(launch(QStringLiteral("rdp"), QStringLiteral("10.0.0.1")));
    EXPECT_EQ(records(1), QStringList{"xfreerdp\x1f/v:10.0.0.1"});
}

// SSH and Telnet with no registered handler: the client runs in the user's
// terminal, found on the stub PATH.
class TerminalStub : public RdpStub {
protected:
    // Cleared so that the terminal chosen by whoever runs the tests has no influence.
    test::ScopedEnv terminal{"TERMINAL", nullptr};
    SchemeHandlerQuery previous;

    void SetUp() override {
        // The base step must be called explicitly, since this override hides it; without it PATH
        // would not point at the stub folder.
        RdpStub::SetUp();
        previous = set_scheme_handler_query([](const QString&) { return false; });
    }
    void TearDown() override { set_scheme_handler_query(previous); }

    // The outcome of one launch_async, waited for on this (the GUI) thread.
    std::optional<LaunchOutcome> launched(const QString& proto, const QString& ip) {
        // The context dies when this function returns, so an answer later than the deadline is
        // dropped instead of being written to the local result. A timeout returns an empty
        // optional, which equals no outcome.
        QObject context;
        std::optional<LaunchOutcome> got;
        launch_async(proto, ip, &context, [&got](LaunchOutcome o) { got = o; });
        const QDeadlineTimer deadline(5000);
        while (!got && !deadline.hasExpired()) QTest::qWait(5);
        return got;
    }
    // Expected records use the full path because the terminal is handed the client's resolved
    // location, not its bare name.
    QString client(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(TerminalStub, ClientRunsInTheTerminalWithTheAddressAsItsOwnArgument) {
    add_client(QStringLiteral("x-terminal-emulator"));
    add_client(QStringLiteral("ssh"));
    add_client(QStringLiteral("telnet"));
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("192.168.1.20")), LaunchOutcome::Started);
    // The literal is split before the address because a hex escape takes every hex digit that
    // follows: joined, \x1f and 192 would be read as one escape. The -- ends the client's options,
    // so the address can only be an operand.
    EXPECT_EQ(records(1), QStringList{"x-terminal-emulator\x1f-e\x1f" + client("ssh") + "\x1f--\x1f" "192.168.1.20"});
    // Stubs append, so with the old record left in place records(1) would return at once with the
    // ssh line.
    QFile::remove(dir.filePath(QStringLiteral("argv.log")));
    EXPECT_EQ(launched(QStringLiteral("telnet"), QStringLiteral("fe80::1%eth0")), LaunchOutcome::Started);
    EXPECT_EQ(records(1), QStringList{"x-terminal-emulator\x1f-e\x1f" + client("telnet") + "\x1f--\x1f" "fe80::1%eth0"});
}

TEST_F(TerminalStub, TerminalVariableThenATerminalOnPath) {
    add_client(QStringLiteral("ssh"));
    add_client(QStringLiteral("kitty"));
    add_client(QStringLiteral("xterm"));
    // TERMINAL wins over the xterm also on PATH. The kitty record has no -e: the command follows
    // the terminal's name directly.
    terminal.set(client("kitty").toUtf8().constData());
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("10.0.0.7")), LaunchOutcome::Started);
    EXPECT_EQ(records(1), QStringList{"kitty\x1f" + client("ssh") + "\x1f--\x1f" "10.0.0.7"});
    QFile::remove(dir.filePath(QStringLiteral("argv.log")));
    terminal.set(nullptr);
    // Clearing the variable isn't enough, as kitty would still be on PATH and could be found by
    // the search.
    QFile::remove(client("kitty"));
    add_client(QStringLiteral("gnome-terminal"));  // before xterm in the search order
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("10.0.0.8")), LaunchOutcome::Started);
    // Two separators with different readers: the first -- ends the terminal's own options, the
    // second those of ssh.
    EXPECT_EQ(records(1), QStringList{"gnome-terminal\x1f--\x1f" + client("ssh") + "\x1f--\x1f" "10.0.0.8"});
}

TEST_F(TerminalStub, WithoutClientOrTerminalItSaysWhichIsMissing) {
    // Client and terminal are both absent here and NoClient is reported, so the client is looked
    // up first. Adding ssh changes the answer to NoTerminal.
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("10.0.0.7")), LaunchOutcome::NoClient);
    add_client(QStringLiteral("ssh"));
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("10.0.0.7")), LaunchOutcome::NoTerminal);
    EXPECT_FALSE(launch(QStringLiteral("ssh"), QStringLiteral("10.0.0.7")));
    add_client(QStringLiteral("xterm"));
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("1.2.3.4;x")), LaunchOutcome::InvalidAddress);
    EXPECT_EQ(launched(QStringLiteral("rdp"), QStringLiteral("10.0.0.7")), LaunchOutcome::NoClient);
    // A start after the refusals: the log holds it alone.
    EXPECT_EQ(launched(QStringLiteral("ssh"), QStringLiteral("10.0.0.8")), LaunchOutcome::Started);
    EXPECT_EQ(records(1), QStringList{"xterm\x1f-e\x1f" + client("ssh") + "\x1f--\x1f" "10.0.0.8"});
}

TEST_F(TerminalStub, HandlerQueryRunsOffTheCallingThread) {
    // Holds the query back until the test has looked at the state in between. Each query consumes
    // one permit, so each launch needs its own release.
    QSemaphore release;
    std::atomic<QThread*> asked_on{nullptr};
    std::atomic<int> answered{0};
    // The return value can be ignored: SetUp already kept the earlier query, and TearDown puts
    // that one back. The lambda refers to locals of this test, so no query may still be running
    // when the test ends.
    set_scheme_handler_query([&](const QString&) {
        asked_on = QThread::currentThread();
        // The time limit keeps a failed test from blocking the worker thread for good.
        release.tryAcquire(1, 5000);
        ++answered;
        return false;
    });
    QObject context;
    std::optional<LaunchOutcome> got;
    launch_async(QStringLiteral("ssh"), QStringLiteral("10.0.0.7"), &context, [&got](LaunchOutcome o) { got = o; });
    // Back at once: the query still waits for its release.
    EXPECT_FALSE(got.has_value());
    // One deadline covers both waits. The first sleeps without running the event loop, the second
    // runs it so that the answer can be delivered.
    const QDeadlineTimer deadline(5000);
    while (!asked_on && !deadline.hasExpired()) QThread::msleep(5);
    EXPECT_NE(asked_on.load(), nullptr);
    EXPECT_NE(asked_on.load(), QThread::currentThread());
    release.release();
    while (!got && !deadline.hasExpired()) QTest::qWait(5);
    // The query said no handler and the stub PATH is empty, which leads to NoClient.
    EXPECT_EQ(got, LaunchOutcome::NoClient);

    // A context gone before the answer hears nothing.
    bool heard = false;
    auto* gone = new QObject;
    launch_async(QStringLiteral("ssh"), QStringLiteral("10.0.0.7"), gone, [&heard](LaunchOutcome) { heard = true; });
    // Deleted before the release, so the answer is certain to come after its context has gone.
    delete gone;
    release.release();
    ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // the query answered and its answer was handled
    // Two answers prove that the second query did run; the silence comes from the deleted context,
    // not from a launch that never asked.
    EXPECT_EQ(answered.load(), 2);
    EXPECT_FALSE(heard);
}

TEST_F(RdpStub, BrowserReportsTheOpenersExit) {
    add_client(QStringLiteral("xdg-open"));
    QObject context;
    const auto opened = [&context](const QString& ip) {
        std::optional<LaunchOutcome> got;
        open_in_browser_async(ip, &context, [&got](LaunchOutcome o) { got = o; });
        const QDeadlineTimer deadline(5000);
        while (!got && !deadline.hasExpired()) QTest::qWait(5);
        return got;
    };
    EXPECT_EQ(opened(QStringLiteral("192.168.1.20")), LaunchOutcome::Started);
    // The opener receives the complete URL as a single argument. The stub exits with zero, which
    // is what counts as Started.
    EXPECT_EQ(records(1), QStringList{"xdg-open\x1fhttp://192.168.1.20"});
    EXPECT_EQ(opened(QStringLiteral("192.168.1.20 x")), LaunchOutcome::InvalidAddress);

    // No application for the URL: xdg-open exits non-zero.
    QFile failing(dir.filePath(QStringLiteral("xdg-open")));
    // Truncating an existing file keeps its permissions, so the new script is still executable
    // without setting them again.
    ASSERT_TRUE(failing.open(QIODevice::WriteOnly | QIODevice::Truncate));
    failing.write("#!/bin/sh\nexit 3\n");
    failing.close();
    EXPECT_EQ(opened(QStringLiteral("192.168.1.20")), LaunchOutcome::Failed);
    QFile::remove(failing.fileName());
    // None at all (offscreen, the desktop has no opener either).
    EXPECT_EQ(opened(QStringLiteral("192.168.1.20")), LaunchOutcome::Failed);
}

TEST(QuickConnect, SchemeHandlerQueryAsksXdgMime) {
    if (!QFile::exists(XDG_MIME)) GTEST_SKIP() << "xdg-utils is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("cfg")) && QDir(dir.path()).mkpath(QStringLiteral("data/applications")));
    // Together with the desktop entry below, this makes a small private desktop configuration in
    // which ssh has a default application and telnet has none.
    QFile list(dir.filePath(QStringLiteral("cfg/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nx-scheme-handler/ssh=kvfakessh.desktop\n");
    list.close();
    QFile entry(dir.filePath(QStringLiteral("data/applications/kvfakessh.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Fake\nExec=/bin/true %u\nMimeType=x-scheme-handler/ssh;\n");
    entry.close();
    // Unset so that xdg-mime takes its generic lookup and not the one of a particular desktop.
    const test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    const test::ScopedEnv config("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("cfg")).toStdString());
    // Points to a folder that doesn't exist. If merely unset, the search would fall back to the
    // system's /etc/xdg, and the result would depend on the machine; XDG_DATA_DIRS below is set
    // for the same reason.
    const test::ScopedEnv config_dirs("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("none")).toStdString());
    const test::ScopedEnv data("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toStdString());
    const test::ScopedEnv data_dirs("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toStdString());
    EXPECT_TRUE(platform::scheme_has_handler(QStringLiteral("ssh")));
    EXPECT_FALSE(platform::scheme_has_handler(QStringLiteral("telnet")));
}

}  // namespace
}  // namespace kestrovan::ui
