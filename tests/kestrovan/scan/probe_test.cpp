// The toolkit probes that need no network: host validation, the DNS query's
// bytes, and ping through a scripted stand-in for the ping program.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kestrovan/scan/probe.h"
#include "support/threads.h"

using namespace kestrovan::scan;

namespace {

TEST(PingHost, Validation) {
    struct Case {
        const char* host;
        bool ok;
    } cases[] = {
        {"192.168.1.10", true}, {"printer-2.lan", true}, {"gw", true},       {"example.com.", true},
        {"", false},            {"-c", false},           {"-w5", false},     {"host name", false},
        {"a;reboot", false},    {"1.2.3", false},        {"192.168.01.5", false}, {"256.1.1.1", false},
        {"bad-.lan", false},    {"x..y", false},         {"--", false},      {"ho\nst", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_ping_host(c.host), c.ok) << c.host;
    EXPECT_FALSE(is_valid_ping_host(QString(64, 'a') + ".lan"));
}

TEST(DnsQuery, Layout) {
    const QByteArray q = _dns_query(0xBEEF);
    const QByteArray expected = QByteArray::fromHex("beef01000001000000000000") + QByteArray("\x07" "example" "\x03" "com" "\x00", 13) +
                                QByteArray::fromHex("00010001");
    EXPECT_EQ(q.toHex().toStdString(), expected.toHex().toStdString());
}

TEST(DnsServerResponds, EmptyOrUnusableServerIsFalse) {
    EXPECT_FALSE(dns_server_responds(""));
    EXPECT_FALSE(dns_server_responds("dns.example"));
    EXPECT_FALSE(dns_server_responds("10.0.0.300"));
}

// A name look-up that outlives its wait is left to a waiter thread, which
// frees the request once glibc is done with it. A process that ends at once
// while the waiter still waits must end cleanly: the waiter reads only its own
// request and glibc's look-up list, which exit() leaves alone. The child gets
// a resolver configuration of its own that points at a loopback server that
// never answers; without root there is nothing to check.
TEST(DnsOkDeathTest, ExitWhileALookupOutlivesItsWaitEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [](const QString& path, const char* text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == static_cast<qint64>(std::strlen(text));
    };
    const std::string resolv = dir.filePath("resolv.conf").toStdString();
    const std::string nsswitch = dir.filePath("nsswitch.conf").toStdString();
    ASSERT_TRUE(write(QString::fromStdString(resolv), "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"));
    ASSERT_TRUE(write(QString::fromStdString(nsswitch), "hosts: dns\n"));
    const kestrovan::test::SaturatedCores load;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(
            {
                if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(0);
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
                    _exit(10);
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                ifreq lo{};
                std::strcpy(lo.ifr_name, "lo");
                lo.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
                if (fd < 0 || ::ioctl(fd, SIOCSIFFLAGS, &lo) != 0) _exit(11);
                sockaddr_in silent{};
                silent.sin_family = AF_INET;
                silent.sin_port = htons(53);
                silent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&silent), sizeof silent) != 0) _exit(12);
                const std::size_t before = kestrovan::test::process_thread_count();
                if (dns_ok("waiter.test", 0.05)) _exit(13);
                // The look-up still runs, and its waiter with it.
                if (kestrovan::test::process_thread_count() <= before) _exit(14);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A stand-in ping that records its arguments and answers as told.
class FakePing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("ping");
        args_file = dir.filePath("args");
        previous = detail::set_ping_program(program);
    }
    void TearDown() override { detail::set_ping_program(previous); }
    void script(const std::string& body) {
        std::ofstream f(program.toStdString());
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_file.toStdString() << "'\n" << body << "\n";
        f.close();
        ::chmod(program.toLocal8Bit().constData(), 0755);
    }
    QStringList args() {
        QFile f(args_file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QString program, args_file, previous;
};

TEST_F(FakePing, ReplyWithLatency) {
    script("echo '64 bytes from 10.0.0.2: icmp_seq=1 ttl=64 time=0.422 ms'; exit 0");
    EXPECT_EQ(ping("10.0.0.2", 1.0), (PingResult{true, 0.422}));
    EXPECT_EQ(args(), QStringList({"-n", "-c", "1", "-W", "1", "--", "10.0.0.2"}));
}

TEST_F(FakePing, WaitArgument) {
    script("echo 'Reply from 10.0.0.1: bytes=32 TTL=64'; exit 0");
    struct Case {
        double timeout;
        const char* wait;
    } cases[] = {{2.0, "2"}, {1.5, "1.5"}, {0.0005, "0"}, {1.001, "1"}, {0.25, "0.25"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ping("gw.lan", c.timeout), (PingResult{true, std::nullopt})) << c.timeout;
        EXPECT_EQ(args().value(4), c.wait) << c.timeout;
        EXPECT_EQ(args().value(6), "gw.lan");
    }
}

// Reachable takes exit status 0 and a reply: a round-trip time or a TTL line.
TEST_F(FakePing, ExitStatusAndReplyDecide) {
    struct Case {
        const char* output;
        int code;
        PingResult expected;
    } cases[] = {
        {"time=3ms", 1, {false, std::nullopt}},
        {"", 2, {false, std::nullopt}},
        {"", 0, {false, std::nullopt}},
        // Windows ping exits 0 here.
        {"Reply from 192.168.1.5: Destination host unreachable.", 0, {false, std::nullopt}},
        {"Request timed out.", 0, {false, std::nullopt}},
        {"Reply from 10.0.0.1: bytes=32 time<1ms TTL=64", 0, {true, 1.0}},
        {"Reply from 10.0.0.1: bytes=32 TTL=64", 0, {true, std::nullopt}},
        {"64 bytes from 10.0.0.2: icmp_seq=1 ttl=64 time=12,5 ms", 0, {true, 12.5}},
    };
    for (const auto& c : cases) {
        script("echo '" + std::string(c.output) + "'; exit " + std::to_string(c.code));
        EXPECT_EQ(ping("10.0.0.2", 1.0), c.expected) << c.output << " / " << c.code;
    }
}

// A set cancel flag ends the ping within a tick and leaves no child behind.
TEST_F(FakePing, CancelKillsAndReapsTheChild) {
    const QString pid_file = dir.filePath("pid");
    script("echo $$ > '" + pid_file.toStdString() + "'; exec sleep 30");
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        while (!QFile::exists(pid_file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ping("10.0.0.2", 2.0, &cancel), (PingResult{false, std::nullopt}));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    canceller.join();
    EXPECT_LT(took, 1.0);
    QFile f(pid_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = f.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Reaped: no such process any more, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A flag set before the call starts nothing.
    QFile::remove(args_file);
    EXPECT_EQ(ping("10.0.0.2", 2.0, &cancel), (PingResult{false, std::nullopt}));
    EXPECT_FALSE(QFile::exists(args_file));
}

TEST_F(FakePing, InvalidHostStartsNothing) {
    script("echo 'ttl=64 time=1 ms'; exit 0");
    for (const char* bad : {"-c", "10.0.0.2 -f", "$(reboot)", ""}) {
        EXPECT_EQ(ping(bad, 1.0), (PingResult{false, std::nullopt})) << bad;
        EXPECT_FALSE(QFile::exists(args_file)) << bad;
    }
}

TEST_F(FakePing, ChildOutlivingItsBoundIsKilled) {
    script("exec sleep 30");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ping("10.0.0.2", 0.2), (PingResult{false, std::nullopt}));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 1.6);
    EXPECT_LT(took, 10.0);
}

TEST_F(FakePing, MissingProgramIsNotReachable) {
    detail::set_ping_program(dir.filePath("no-such-ping"));
    EXPECT_EQ(ping("10.0.0.2", 1.0), (PingResult{false, std::nullopt}));
}

}  // namespace
