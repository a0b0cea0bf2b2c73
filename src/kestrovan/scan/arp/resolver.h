// Per-IP MAC resolution through the operating system.
//
// Threads: `resolve` runs as a task on a scan loop and hands each blocking
// lookup to the process-wide pool of MAX_WORKERS threads; resolvers hold no
// mutable state and may be shared. `shutdown_executor` is called once, at exit,
// from the GUI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/thread_pool.h"

namespace kestrovan::scan::arp {

// Resolves an IPv4 address to a MAC string. Implementations never raise.
// How fast a sweep may probe new addresses: every probed address holds a place
// in the system's neighbour table for `window` unless it answers, and at most
// `addresses` such places may be held at once.
struct ProbeBudget {
    std::size_t addresses = 0;
    std::chrono::milliseconds window{0};
    bool operator==(const ProbeBudget&) const = default;
};

class ArpResolver {
public:
    virtual ~ArpResolver() = default;
    // "AA:BB:CC:DD:EE:FF", or absent when the address does not resolve.
    // `retries` is the number of attempts, raised to 1 when smaller.
    virtual Task<std::optional<QString>> resolve(const QString& ip, int retries = 1) = 0;
    // Absent where the system's neighbour table needs no pacing.
    virtual std::optional<ProbeBudget> probe_budget() const { return std::nullopt; }
};

// A new resolver of this platform on every call, all sharing the one pool
// (created on the first call); null when the platform has no per-IP resolver.
// `answer_wait` is how long an unanswered ARP request is given before the
// address counts as dead: the scan passes its per-device time-out; absent, the
// platform's default.
std::shared_ptr<ArpResolver> get_arp_resolver(std::optional<double> answer_wait_seconds = std::nullopt);

// One resolution of `ip` on the calling thread, which it blocks (the task runs
// on a loop of its own): what the per-IP ARP tier learns of a host that did not
// answer its ping with `retries` 1. Absent when nothing answered or the
// platform has no per-IP resolver; never raises. Not for a scan loop's thread.
std::optional<QString> resolve_blocking(const QString& ip, int retries = 1,
                                        std::optional<double> answer_wait_seconds = std::nullopt);

// Shuts the process-wide pool down: running lookups are awaited, queued ones
// dropped, and every later lookup is refused (its attempt fails). Returns at
// once when the pool never ran a lookup or was never created.
void shutdown_executor();
// Whether the process-wide pool exists (the shell shuts it down only then).
bool executor_created();

inline constexpr std::size_t MAX_WORKERS = 20;
inline constexpr const char* THREAD_NAME_PREFIX = "kestrovan-sendarp";

// One blocking lookup's answer: a result code (0 = success) and the address
// bytes reported, possibly empty.
struct LookupAnswer {
    int rc = 1;
    QByteArray mac_bytes;
};
// The blocking lookup run on a pool thread; `attempt` counts from 1. It may
// throw; that counts as a failed attempt.
using LookupFn = std::function<LookupAnswer(const QString& ip, int attempt)>;

// Absent unless rc is 0 and at least 6 bytes, not all zero, came back; then
// the first 6 bytes as upper-case hex pairs joined by ":".
std::optional<QString> _format_mac(int rc, const QByteArray& mac_bytes);

// A pool of at most `max_threads` threads, started on demand and kept until
// shutdown, running jobs in submission order. Thread-safe, and safe to release
// from one of its own jobs (see ThreadPool).
class WorkerPool final {
public:
    WorkerPool(std::size_t max_threads, QString name_prefix);
    ~WorkerPool();  // shuts down
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; false (and `job` destroyed unrun) once shut down.
    bool submit(std::function<void()> job);
    // Refuses new work, drops queued jobs unrun, waits for running ones and
    // joins every thread (but the calling one, which ends once its job
    // returns). Idempotent.
    void shutdown();
    bool is_shut_down() const;
    std::size_t thread_count() const;
    // Logical names of the threads started so far ("<prefix>_0", ...); the OS
    // names are these cut to 15 bytes.
    std::vector<QString> thread_names() const;
    // The logical name of the calling pool thread, absent elsewhere.
    static std::optional<QString> current_thread_name();

private:
    ThreadPool _pool;
};

// The process-wide pool, created on first use and never destroyed.
std::shared_ptr<WorkerPool> _executor();

// Runs a blocking lookup per attempt on a pool: failed attempts (error code,
// short or all-zero address, a thrown error, a refused or dropped job) are
// retried 0.1 s apart; the first valid address ends the loop.
class PooledArpResolver final : public ArpResolver {
public:
    // `pool` null: the process-wide pool. `label` names the lookup in the
    // DEBUG line "<label>(%s) attempt %d errored: %s".
    PooledArpResolver(LookupFn lookup, std::shared_ptr<WorkerPool> pool = {}, QString label = QStringLiteral("SendARP"),
                      std::optional<ProbeBudget> budget = std::nullopt);
    Task<std::optional<QString>> resolve(const QString& ip, int retries = 1) override;
    std::optional<ProbeBudget> probe_budget() const override { return _budget; }

private:
    LookupFn _lookup;
    std::shared_ptr<WorkerPool> _pool;
    QString _label;
    std::optional<ProbeBudget> _budget;
};

}  // namespace kestrovan::scan::arp
