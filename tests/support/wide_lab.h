// The /20 lab of the wide-subnet test and benchmark: about 60 live hosts spread
// over the whole range, every fourth one ICMP-silent, and a sampler of the
// scanner's neighbour table.
#pragma once

#include <linux/neighbour.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "kestrovan/scan/netlink.h"
#include "support/lab.h"

namespace kestrovan::test {

// The kernel's stock neighbour-table limit: at gc_thresh3 it refuses new
// entries it cannot collect.
inline constexpr std::size_t STOCK_GC_THRESH3 = 1024;

inline LabSpec wide_lab_spec() {
    LabSpec spec;
    spec.prefix_len = 20;
    for (int i = 0; i < 60; ++i)
        spec.hosts.push_back({.name = "w" + std::to_string(i), .host_index = 2 + i * 68, .drop_icmp = i % 4 == 1});
    return spec;
}

// Samples the neighbour table of the calling thread's namespace every few
// milliseconds while alive. `held` counts what the stock kernel could not
// collect to make room: entries still resolving and entries in use; FAILED and
// STALE entries it would drop are counted in `total` only.
class NeighbourSampler final {
public:
    NeighbourSampler() {
        _thread = std::thread([this] {
            while (!_stop) {
                std::size_t total = 0, held = 0;
                try {
                    for (const auto& [key, n] : scan::netlink::neighbours()) {
                        ++total;
                        if (n.state & (NUD_INCOMPLETE | NUD_REACHABLE | NUD_DELAY | NUD_PROBE)) ++held;
                    }
                } catch (...) {
                }
                if (total > _peak_total) _peak_total = total;
                if (held > _peak_held) _peak_held = held;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~NeighbourSampler() { stop(); }
    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    std::size_t peak_total() const { return _peak_total; }
    std::size_t peak_held() const { return _peak_held; }

private:
    std::atomic<bool> _stop{false};
    std::atomic<std::size_t> _peak_total{0};
    std::atomic<std::size_t> _peak_held{0};
    std::thread _thread;
};

}  // namespace kestrovan::test
