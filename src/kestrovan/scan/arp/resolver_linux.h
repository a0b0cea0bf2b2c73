// The Linux per-IP resolver: it asks the kernel's neighbour table over
// rtnetlink and, where the table holds no trustworthy answer, makes the kernel
// resolve the address (a UDP datagram to the discard port) or sends one ARP
// request through /usr/bin/arping. Nothing here needs root.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "kestrovan/scan/arp/resolver.h"

namespace kestrovan::scan::arp {

// Kernel neighbour states (NUD_*), as bits.
enum NudState : std::uint16_t {
    NUD_INCOMPLETE_ = 0x01,
    NUD_REACHABLE_ = 0x02,
    NUD_STALE_ = 0x04,
    NUD_DELAY_ = 0x08,
    NUD_PROBE_ = 0x10,
    NUD_FAILED_ = 0x20,
    NUD_NOARP_ = 0x40,
    NUD_PERMANENT_ = 0x80,
};

// One neighbour-table entry for the target, ages from NDA_CACHEINFO.
struct NeighbourEntry {
    std::uint16_t state = 0;
    QByteArray lladdr;                          // may be empty
    std::chrono::milliseconds confirmed_age{0};  // since the last reply
    std::chrono::milliseconds updated_age{0};    // since the state last changed
};

// What the kernel's route to the target says.
enum class RouteKind { OnLink, ViaGateway, Local, Other };
struct RouteInfo {
    RouteKind kind = RouteKind::Other;
    int ifindex = 0;
    QString ifname;
    bool arp_capable = false;  // Ethernet-like, without IFF_NOARP
};

// The next step for one attempt, decided from the table alone.
enum class NextStep {
    Answer,   // the entry's address is good
    Absent,   // the kernel already asked long enough: no host
    Verify,   // an entry of unknown freshness: ask once with a fresh request
    Trigger,  // no usable entry: make the kernel resolve and wait
    Wait,     // the kernel is resolving right now: wait for its outcome
};

struct LinuxArpOptions {
    // How long an ARP request may go unanswered before the address counts as
    // dead (the kernel's own retransmit time by default).
    std::chrono::milliseconds answer_wait{1000};
    // With a full retransmit-time wait, an unanswered entry is given this much
    // longer: the kernel's second request goes out at that moment, and a host
    // whose first reply was lost answers it.
    std::chrono::milliseconds second_request_grace{30};
    // An entry confirmed this recently is trusted without a new request.
    std::chrono::milliseconds trust_confirmed{5000};
    // A FAILED entry whose probing began this recently means no host.
    std::chrono::milliseconds failed_is_recent{10000};
    // Fresh requests for entries of unknown freshness: true sends one ARP
    // request through arping; false re-resolves through the kernel.
    bool verify_with_arping = true;
    // For addresses without an entry: true asks arping, false the kernel.
    bool trigger_with_arping = false;
    QString arping_program = QStringLiteral("/usr/bin/arping");
    // The sweep's pace: absent reads the kernel's table size (see linux_probe_budget).
    std::optional<ProbeBudget> probe_budget;
};

// The kernel keeps an unanswered address's neighbour entry while it asks for
// it (three requests a second apart) and cannot free it meanwhile; the table
// refuses new entries at gc_thresh3 (1024 on a stock kernel; the setting is
// only visible in the first network namespace, so elsewhere the stock value
// counts). A sweep may hold three quarters of it; the rest is left to the hosts
// that answer and to the rest of the machine.
ProbeBudget linux_probe_budget();
// Three quarters of `gc_thresh3`, at least 64, over the kernel's resolution window.
ProbeBudget probe_budget_for_table(std::size_t gc_thresh3);

// Decides an attempt's next step. `attempt` counts from 1: only a first
// attempt takes the "already asked" short cut; later ones ask again.
NextStep next_step(const std::optional<NeighbourEntry>& entry, int attempt, const LinuxArpOptions& options);

// The blocking lookup behind the Linux resolver (runs on a pool thread).
// Result codes: 0 found; 1 no answer; 2 not on an ARP link (off-link, own or
// broadcast address, or a link without ARP). Throws ValueError for text that
// is not an IPv4 address and std::runtime_error when the kernel cannot be asked.
LookupAnswer kernel_lookup(const QString& ip, int attempt, const LinuxArpOptions& options);

// Parses arping's reply line "Unicast reply from 10.0.0.2 [02:11:22:33:44:55]  0.6ms"
// for the given address; absent without such a line.
std::optional<QByteArray> parse_arping_reply(const QByteArray& output, const QString& ip);

// A Linux resolver with non-default options (tests, benchmarks).
std::shared_ptr<ArpResolver> make_linux_resolver(const LinuxArpOptions& options,
                                                 std::shared_ptr<WorkerPool> pool = {});

}  // namespace kestrovan::scan::arp
