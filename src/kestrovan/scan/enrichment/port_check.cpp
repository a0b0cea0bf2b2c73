#include "kestrovan/scan/enrichment/port_check.h"

#include <system_error>

#include <asio/ip/tcp.hpp>

#include "kestrovan/scan/descriptors_async.h"
#include "kestrovan/scan/enrichment/address.h"
#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/enrichment/ports.h"

namespace kestrovan::scan {

namespace {

Task<int> connect_to(asio::ip::tcp::socket& sock, asio::ip::tcp::endpoint ep) {
    co_await sock.async_connect(ep, asio::use_awaitable);
    co_return 0;
}

Task<std::optional<int>> _probe(asio::ip::address_v4 addr, int port, std::chrono::steady_clock::duration limit) {
    if (port < 0 || port > 65535) co_return std::nullopt;
    asio::ip::tcp::socket sock(co_await asio::this_coro::executor);
    // Out of descriptors is no closed port: wait for one, the port's deadline not yet running.
    const std::error_code opened = co_await open_waiting_for_descriptor([&sock] {
        std::error_code ec;
        sock.open(asio::ip::tcp::v4(), ec);
        return ec;
    });
    if (opened) co_return std::nullopt;
    std::optional<int> connected;
    std::exception_ptr failure;
    try {
        connected = co_await within(connect_to(sock, {addr, static_cast<unsigned short>(port)}), limit);
    } catch (const std::system_error&) {
        failure = std::current_exception();
    }
    if (failure && co_await stop_requested()) std::rethrow_exception(failure);
    if (!connected) co_return std::nullopt;
    std::error_code ignored;
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
    co_return port;
}

}  // namespace

Task<std::vector<int>> tcp_port_check(QString ip, std::optional<std::vector<int>> ports, double timeout) {
    const std::vector<int> list = ports ? std::move(*ports) : QUICK_TCP_PORTS();
    std::vector<int> open;
    if (list.empty()) co_return open;
    const auto octets = parse_ipv4_text(ip);
    if (!octets) co_return open;
    const asio::ip::address_v4 addr(*octets);
    const auto limit = seconds_to_duration(timeout);
    std::vector<Task<std::optional<int>>> probes;
    probes.reserve(list.size());
    for (int port : list) probes.push_back(_probe(addr, port, limit));
    for (const auto& answer : co_await gather_values(std::move(probes)))
        if (answer) open.push_back(*answer);
    co_return open;
}

}  // namespace kestrovan::scan
