// Types the discovery tiers and the scan pipeline exchange.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include <QString>

namespace kestrovan::scan {

// One discovery tier's result for one host.
struct Discovered {
    QString ip;
    std::optional<QString> mac;
    std::optional<double> latency_ms;
    std::optional<int> ttl;

    bool operator==(const Discovered&) const = default;
};

// Called once per resolved host, on the scan loop's thread.
using OnHost = std::function<void(const Discovered&)>;
// Polled for a graceful stop; may be called from the scan loop's thread only,
// reads a flag another thread sets.
using IsCancelled = std::function<bool()>;

inline constexpr int ENRICH_CONCURRENCY = 20;
inline constexpr int TCP_PING_CONCURRENCY = 50;
inline constexpr int SENDARP_SWEEP_CONCURRENCY = 20;

// No usable subnet to scan.
class NoActiveNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline bool _never_cancelled() { return false; }

}  // namespace kestrovan::scan
