#include "kestrovan/scan/arp/resolver.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "kestrovan/log.h"

namespace kestrovan::scan::arp {

namespace {

const log::Logger logger("kestrovan.scan.arp");

thread_local const QString* t_thread_name = nullptr;

}  // namespace

std::optional<QString> _format_mac(int rc, const QByteArray& mac_bytes) {
    if (rc != 0 || mac_bytes.size() < 6) return std::nullopt;
    const QByteArray six = mac_bytes.left(6);
    if (std::all_of(six.begin(), six.end(), [](char c) { return c == 0; })) return std::nullopt;
    QStringList parts;
    for (char c : six) parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0')).toUpper();
    return parts.join(QChar(':'));
}

// ---- WorkerPool ---------------------------------------------------------------

struct WorkerPool::State {
    std::size_t max_threads;
    QString prefix;
    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::vector<QString> names;
    std::size_t idle = 0;
    bool shut_down = false;
    std::once_flag joined;

    void run(const QString* name) {
        t_thread_name = name;
        std::unique_lock lock(m);
        for (;;) {
            ++idle;
            cv.wait(lock, [&] { return shut_down || !queue.empty(); });
            --idle;
            if (shut_down) return;  // anything still queued is dropped by shutdown()
            auto job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // Jobs report their own errors; nothing may leave a thread.
            }
            job = nullptr;  // destroy the job (and its waker) outside the lock
            lock.lock();
        }
    }
};

WorkerPool::WorkerPool(std::size_t max_threads, QString name_prefix) : _s(std::make_shared<State>()) {
    _s->max_threads = std::max<std::size_t>(1, max_threads);
    _s->prefix = std::move(name_prefix);
    _s->names.reserve(_s->max_threads);  // names stay put while threads read them
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(std::function<void()> job) {
    std::unique_lock lock(_s->m);
    if (_s->shut_down) {
        lock.unlock();
        job = nullptr;
        return false;
    }
    _s->queue.push_back(std::move(job));
    // Start a thread only when no idle one can take the job.
    if (_s->idle < _s->queue.size() && _s->threads.size() < _s->max_threads) {
        const std::size_t n = _s->threads.size();
        _s->names.push_back(QStringLiteral("%1_%2").arg(_s->prefix).arg(n));
        const QString* name = &_s->names.back();
        State* s = _s.get();
        std::thread t([s, name] { s->run(name); });
        // Linux keeps 15 bytes of a thread name; the logical name stays whole.
        const QByteArray os_name = name->toUtf8().left(15);
        pthread_setname_np(t.native_handle(), os_name.constData());
        _s->threads.push_back(std::move(t));
    }
    lock.unlock();
    _s->cv.notify_one();
    return true;
}

void WorkerPool::shutdown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(_s->m);
        _s->shut_down = true;
        dropped.swap(_s->queue);
    }
    _s->cv.notify_all();
    dropped.clear();  // unrun jobs wake their waiting tasks, which then answer absent
    std::call_once(_s->joined, [this] {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(_s->m);
            threads.swap(_s->threads);
        }
        for (auto& t : threads)
            if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
            else if (t.joinable()) t.detach();
    });
}

bool WorkerPool::is_shut_down() const {
    std::lock_guard lock(_s->m);
    return _s->shut_down;
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard lock(_s->m);
    return _s->names.size();
}

std::vector<QString> WorkerPool::thread_names() const {
    std::lock_guard lock(_s->m);
    return _s->names;
}

std::optional<QString> WorkerPool::current_thread_name() {
    if (!t_thread_name) return std::nullopt;
    return *t_thread_name;
}

// ---- the process-wide pool ----------------------------------------------------

namespace {
std::mutex g_executor_mutex;
std::shared_ptr<WorkerPool> g_executor;
}  // namespace

std::shared_ptr<WorkerPool> _executor() {
    std::lock_guard lock(g_executor_mutex);
    if (!g_executor) g_executor = std::make_shared<WorkerPool>(MAX_WORKERS, QString::fromLatin1(THREAD_NAME_PREFIX));
    return g_executor;
}

bool executor_created() {
    std::lock_guard lock(g_executor_mutex);
    return static_cast<bool>(g_executor);
}

void shutdown_executor() {
    std::shared_ptr<WorkerPool> pool;
    {
        std::lock_guard lock(g_executor_mutex);
        pool = g_executor;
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
        if (got.error) logger.debug("%s(%s) attempt %d errored: %s", job->label, job->ip, attempt + 1, *got.error);
        if (auto mac = _format_mac(got.answer.rc, got.answer.mac_bytes)) co_return mac;
        if (attempt < attempts - 1) co_await sleep_for(std::chrono::milliseconds(100));
    }
    co_return std::nullopt;
}

}  // namespace

std::optional<QString> resolve_blocking(const QString& ip, int retries, std::optional<double> answer_wait_seconds) {
    try {
        const std::shared_ptr<ArpResolver> resolver = get_arp_resolver(answer_wait_seconds);
        if (!resolver) return std::nullopt;
        return run_task<std::optional<QString>>([&]() { return resolver->resolve(ip, retries); });
    } catch (const std::exception& e) {
        logger.debug("ARP look-up of %s failed: %s", ip, e.what());
        return std::nullopt;
    } catch (...) {
        logger.debug("ARP look-up of %s failed", ip);
        return std::nullopt;
    }
}

Task<std::optional<QString>> PooledArpResolver::resolve(const QString& ip, int retries) {
    // Everything the attempts need is copied now: the task may outlive `this` and `ip`.
    return attempts_loop(std::make_shared<const ResolveJob>(ResolveJob{_lookup, _pool, _label, ip}), std::max(1, retries));
}

}  // namespace kestrovan::scan::arp
