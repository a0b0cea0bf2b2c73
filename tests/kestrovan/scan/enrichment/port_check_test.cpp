#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

#include <asio/ip/tcp.hpp>

#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/enrichment/port_check.h"

using namespace kestrovan::scan;

namespace {

// Listening ports on 127.0.0.1 and a port nobody listens on (refused at once).
struct Listeners {
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors;
    std::vector<int> open;
    int closed = 0;
    explicit Listeners(int n) {
        for (int i = 0; i < n; ++i) {
            auto a = std::make_unique<asio::ip::tcp::acceptor>(
                io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
            open.push_back(a->local_endpoint().port());
            acceptors.push_back(std::move(a));
        }
        asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        closed = probe.local_endpoint().port();
    }
};

std::vector<int> check(std::optional<std::vector<int>> ports, double timeout = 0.5) {
    return run_task<std::vector<int>>([&]() { return tcp_port_check("127.0.0.1", ports, timeout); });
}

}  // namespace

TEST(TcpPortCheck, OpenPortsInInputOrderWithRepeats) {
    Listeners l(2);
    const int a = l.open[0], b = l.open[1], c = l.closed;
    struct Case {
        std::vector<int> ports;
        std::vector<int> open;
    } cases[] = {
        {{b, a, c}, {b, a}},
        {{a, c, a}, {a, a}},
        {{c}, {}},
        {{}, {}},
        {{-1, 70000, a}, {a}},
    };
    for (const auto& cs : cases) EXPECT_EQ(check(cs.ports), cs.open);
}

TEST(TcpPortCheck, AcceptedConnectionsAreClosedWithoutData) {
    Listeners l(1);
    ASSERT_EQ(check(std::vector<int>{l.open[0]}), std::vector<int>{l.open[0]});
    // The scanner's connection is in the backlog: accept it and see EOF at once.
    asio::ip::tcp::socket peer(l.io);
    l.acceptors[0]->accept(peer);
    char byte;
    std::error_code ec;
    const std::size_t n = peer.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ec, asio::error::eof);
}

TEST(TcpPortCheck, NonIpv4TextGivesNothing) {
    EXPECT_TRUE(run_task<std::vector<int>>([]() { return tcp_port_check("localhost", std::vector<int>{80}); }).empty());
}

// At an open-file limit far below the number of ports, a probe that finds no
// free descriptor waits for one instead of counting its port as closed.
TEST(TcpPortCheck, OutOfDescriptorsIsNoClosedPort) {
    Listeners l(40);
    std::vector<int> ports = l.open;
    ports.push_back(l.closed);
    std::size_t in_use = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++in_use;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(in_use + 10);  // the loop's own handles, then a few sockets
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto waits_before = descriptor_waits();
    const auto got = check(ports);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(got, l.open);
    EXPECT_GT(descriptor_waits(), waits_before);
}
