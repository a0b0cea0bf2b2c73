// Scripted stand-ins for the toolkit's probes: they record every call and
// answer as told, optionally holding until the test releases them. Safe to
// call from pool and watch threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <QHash>
#include <QString>
#include <QStringList>

#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui::test {

class FakeProbes final : public ToolkitProbes {
public:
    explicit FakeProbes(ToolkitProbeConfig config = {QStringLiteral("192.0.2.53"), QStringLiteral("name.test")})
        : ToolkitProbes(std::move(config)) {}

    // Script (set before the probes are used).
    std::optional<QString> gateway = QStringLiteral("10.0.0.1");
    QStringList servers{QStringLiteral("10.0.0.53")};
    QHash<QString, scan::PingResult> ping_results;  // by host; missing: not reachable
    scan::PingResult ping_default{true, 1.0};
    bool use_ping_default = true;
    bool server_answers = true;
    bool name_resolves = true;
    std::optional<scan::NetworkInfo> info;
    QHash<QString, QString> macs;  // neighbour-table answers by IP; missing: none
    std::chrono::milliseconds ping_delay{0};

    // Calls made, in order ("ping 10.0.0.1", "mac 10.0.0.1", "gateway", "dns_servers",
    // "dns_server 10.0.0.53", "dns_ok name.test", "network_info").
    QStringList calls() const {
        std::lock_guard lock(_m);
        return _calls;
    }
    int count(const QString& prefix) const {
        std::lock_guard lock(_m);
        int n = 0;
        for (const auto& c : _calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Holds the calls whose text starts with `prefix` (every call for an
    // empty one) until release().
    void hold(const QString& prefix = {}) {
        std::lock_guard lock(_m);
        _held = prefix;
    }
    void release() {
        {
            std::lock_guard lock(_m);
            _held.reset();
        }
        _cv.notify_all();
    }
    // Waits until a probe call whose text starts with `prefix` is being held or made.
    bool wait_for_call(const QString& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(_m);
        return _cv.wait_for(lock, limit, [&] {
            for (const auto& c : _calls)
                if (c.startsWith(prefix)) return true;
            return false;
        });
    }

    std::optional<QString> default_gateway() const override {
        record(QStringLiteral("gateway"));
        return gateway;
    }
    QStringList dns_servers() const override {
        record(QStringLiteral("dns_servers"));
        return servers;
    }
    scan::PingResult ping(const QString& host, double, const std::atomic<bool>* cancel) const override {
        if (!record(QStringLiteral("ping ") + host, cancel)) return {false, std::nullopt};
        const auto until = std::chrono::steady_clock::now() + ping_delay;
        while (std::chrono::steady_clock::now() < until) {
            if (cancel && cancel->load()) return {false, std::nullopt};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ping_results.contains(host)) return ping_results.value(host);
        return use_ping_default ? ping_default : scan::PingResult{};
    }
    std::optional<QString> resolve_mac(const QString& ip) const override {
        record(QStringLiteral("mac ") + ip);
        if (macs.contains(ip)) return macs.value(ip);
        return std::nullopt;
    }
    bool dns_server_responds(const QString& server, double) const override {
        record(QStringLiteral("dns_server ") + server);
        return server_answers;
    }
    bool dns_ok(const QString& host, double) const override {
        record(QStringLiteral("dns_ok ") + host);
        return name_resolves;
    }
    std::optional<scan::NetworkInfo> network_info() const override {
        record(QStringLiteral("network_info"));
        return info;
    }

private:
    // Records the call and holds it while asked to; false when `cancel` was set meanwhile.
    bool record(const QString& call, const std::atomic<bool>* cancel = nullptr) const {
        std::unique_lock lock(_m);
        _calls.append(call);
        _cv.notify_all();
        const auto released = [&] { return !_held || !call.startsWith(*_held); };
        while (!released()) {
            if (cancel && cancel->load()) return false;
            _cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    mutable std::mutex _m;
    mutable std::condition_variable _cv;
    mutable QStringList _calls;
    std::optional<QString> _held;
};

// Installs probes for the jobs made while it lives.
class ProbesGuard {
public:
    explicit ProbesGuard(std::shared_ptr<const ToolkitProbes> probes) : _prev(set_toolkit_probes(std::move(probes))) {}
    ~ProbesGuard() { set_toolkit_probes(_prev); }
    ProbesGuard(const ProbesGuard&) = delete;
    ProbesGuard& operator=(const ProbesGuard&) = delete;

private:
    std::shared_ptr<const ToolkitProbes> _prev;
};

}  // namespace kestrovan::ui::test
