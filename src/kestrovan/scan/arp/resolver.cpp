/*
 * Turns a blocking MAC look-up into an awaitable task with retries. A resolver copies its inputs
 * into a shared job; a loop then hands one look-up at a time to a worker pool, gets back an answer
 * or an error text, and stops at the first answer that formats as a MAC. Resolvers built without a
 * pool share a process-wide one, created under a mutex on first use and kept in its slot even
 * after shutdown. The blocking entry point runs a resolver's task to its end on the calling thread
 * and turns exceptions into an absent result.
 */
#include "kestrovan/scan/arp/resolver.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "kestrovan/log.h"

namespace kestrovan::scan::arp {

namespace {

const log::Logger logger("kestrovan.scan.arp");

}  // namespace

// With rc 0, the eight bytes 02 11 22 33 44 55 66 77 give "02:11:22:33:44:55". The zero test looks
// at the first six bytes only, so non-zero bytes after them do not rescue an all-zero address.
std::optional<QString> _format_mac(int rc, const QByteArray& mac_bytes) {
    if (rc != 0 || mac_bytes.size() < 6) return std::nullopt;
    const QByteArray six = mac_bytes.left(6);
    if (std::all_of(six.begin(), six.end(), [](char c) { return c == 0; })) return std::nullopt;
    QStringList parts;
    // The cast matters where char is signed: byte 0xAB would otherwise be a negative number and
    // not print as AB.
    for (char c : six) parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0')).toUpper();
    return parts.join(QChar(':'));
}

// ---- WorkerPool ---------------------------------------------------------------

WorkerPool::WorkerPool(std::size_t max_threads, QString name_prefix) : _pool(max_threads, name_prefix.toStdString()) {}

WorkerPool::~WorkerPool() = default;  // the pool shuts down

bool WorkerPool::submit(std::function<void()> job) { return _pool.submit(std::move(job)).has_value(); }

void WorkerPool::shutdown() { _pool.shutdown(); }

bool WorkerPool::is_shut_down() const { return _pool.is_shut_down(); }

std::size_t WorkerPool::thread_count() const { return _pool.thread_count(); }

std::vector<QString> WorkerPool::thread_names() const {
    std::vector<QString> names;
    for (const std::string& n : _pool.thread_names()) names.push_back(QString::fromStdString(n));
    return names;
}

std::optional<QString> WorkerPool::current_thread_name() {
    const std::string name = ThreadPool::current_thread_name();
    if (name.empty()) return std::nullopt;
    return QString::fromStdString(name);
}

// ---- the process-wide pool ----------------------------------------------------

namespace {

std::mutex g_executor_mutex;
// Never destroyed: a look-up still running at exit keeps its pool.
std::shared_ptr<WorkerPool>& executor_slot() {
    static auto* const slot = new std::shared_ptr<WorkerPool>();
    return *slot;
}

}  // namespace

std::shared_ptr<WorkerPool> _executor() {
    std::lock_guard lock(g_executor_mutex);
    std::shared_ptr<WorkerPool>& pool = executor_slot();
    // Tested and created under the lock, so two first callers cannot end up with two pools. A pool
    // that was shut down is not replaced here; it stays and refuses later jobs.
    if (!pool) pool = std::make_shared<WorkerPool>(MAX_WORKERS, QString::fromLatin1(THREAD_NAME_PREFIX));
    return pool;
}

bool executor_created() {
    std::lock_guard lock(g_executor_mutex);
    return static_cast<bool>(executor_slot());
}

void shutdown_executor() {
    // Takes a reference under the lock but shuts down outside it: shutdown waits for running
    // look-ups, and holding the mutex meanwhile would block _executor and executor_created.
    std::shared_ptr<WorkerPool> pool;
    {
        std::lock_guard lock(g_executor_mutex);
        pool = executor_slot();
    }
    if (pool) pool->shutdown();
}

// ---- PooledArpResolver ---------------------------------------------------------

PooledArpResolver::PooledArpResolver(LookupFn lookup, std::shared_ptr<WorkerPool> pool, QString label,
                                     std::optional<ProbeBudget> budget)
    : _lookup(std::move(lookup)),
      _pool(pool ? std::move(pool) : _executor()),
      _label(std::move(label)),
      _budget(budget) {}

namespace {

// Shared and const, so the loop and a job still running on a pool thread can both hold it without
// locking.
struct ResolveJob {
    LookupFn lookup;
    std::shared_ptr<WorkerPool> pool;
    QString label;
    QString ip;
};

// One attempt's outcome; an error is carried as text so nothing is thrown
// across the hand-off.
struct AttemptOutcome {
    LookupAnswer answer;
    std::optional<std::string> error;
};

Task<AttemptOutcome> one_attempt(std::shared_ptr<const ResolveJob> job, int number) {
    std::function<AttemptOutcome()> fn = [job, number]() -> AttemptOutcome {
        try {
            return {job->lookup(job->ip, number), std::nullopt};
        } catch (const std::exception& e) {
            return {LookupAnswer{1, {}}, std::string(e.what())};
        } catch (...) {
            return {LookupAnswer{1, {}}, std::string("unknown error")};
        }
    };
    auto pool = job->pool;
    std::function<bool(std::function<void()>)> submit = [pool](std::function<void()> j) { return pool->submit(std::move(j)); };
    // Named, not temporaries: GCC 12 destroys temporary coroutine arguments twice.
    AttemptOutcome refused{LookupAnswer{1, {}}, std::string("the lookup pool is shut down")};
    auto handoff = run_elsewhere<AttemptOutcome>(std::move(submit), std::move(fn), std::move(refused));
    co_return co_await std::move(handoff);
}

Task<std::optional<QString>> attempts_loop(std::shared_ptr<const ResolveJob> job, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto pending = one_attempt(job, attempt + 1);
        const AttemptOutcome got = co_await std::move(pending);
        // An error is only logged. Its rc of 1 then fails _format_mac, so the loop goes on to the
        // next attempt.
        if (got.error) logger.debug("%s(%s) attempt %d errored: %s", job->label, job->ip, attempt + 1, *got.error);
        if (auto mac = _format_mac(got.answer.rc, got.answer.mac_bytes)) co_return mac;
        // No pause follows the last attempt: three failing attempts sleep twice, 0.2 s in all.
        if (attempt < attempts - 1) co_await sleep_for(std::chrono::milliseconds(100));
    }
    co_return std::nullopt;
}

}  // namespace

std::optional<QString> resolve_blocking(const QString& ip, int retries, std::optional<double> answer_wait_seconds) {
    try {
        const std::shared_ptr<ArpResolver> resolver = get_arp_resolver(answer_wait_seconds);
        if (!resolver) return std::nullopt;
        // Capturing by reference works because run_task returns only once the task is done.
        return run_task<std::optional<QString>>([&]() { return resolver->resolve(ip, retries); });
    } catch (const std::exception& e) {
        logger.debug("ARP look-up of %s failed: %s", ip, e.what());
        return std::nullopt;
    } catch (...) {
        logger.debug("ARP look-up of %s failed", ip);
        return std::nullopt;
    }
}

// A plain function, not a coroutine, so the copies are made before it returns. A `retries` of 0 or
// less still gives one attempt.
Task<std::optional<QString>> PooledArpResolver::resolve(const QString& ip, int retries) {
    // Everything the attempts need is copied now: the task may outlive `this` and `ip`.
    return attempts_loop(std::make_shared<const ResolveJob>(ResolveJob{_lookup, _pool, _label, ip}), std::max(1, retries));
}

}  // namespace kestrovan::scan::arp
