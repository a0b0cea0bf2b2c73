#include "kestrovan/scan/enrichment/name_pool.h"

#include <pthread.h>

namespace kestrovan::scan {

namespace {
thread_local std::string t_logical_name;
constexpr std::size_t kOsNameMax = 15;
}  // namespace

NamePool::NamePool(std::size_t max_workers, std::string name_prefix)
    : _max(max_workers == 0 ? 1 : max_workers), _prefix(std::move(name_prefix)) {}

NamePool::~NamePool() { shutdown(); }

std::optional<std::uint64_t> NamePool::submit(std::function<void()> job) {
    std::lock_guard lock(_m);
    if (_shut) return std::nullopt;
    const std::uint64_t id = _next_id++;
    _queue.push_back(Job{id, std::move(job)});
    if (_queue.size() > _idle && _threads.size() < _max) spawn_locked();
    else _cv.notify_one();
    return id;
}

void NamePool::spawn_locked() {
    std::string name = _prefix + "_" + std::to_string(_threads.size());
    try {
        _threads.emplace_back([this, name] { work(name); });
        _names.push_back(std::move(name));
    } catch (const std::system_error&) {
        // No thread: the job waits for a running one, or its caller's bound.
    }
}

void NamePool::work(std::string name) {
    t_logical_name = name;
    const std::string os_name = name.substr(0, kOsNameMax);
    pthread_setname_np(pthread_self(), os_name.c_str());
    std::unique_lock lock(_m);
    for (;;) {
        while (_queue.empty() && !_shut) {
            ++_idle;
            _cv.wait(lock);
            --_idle;
        }
        if (_queue.empty()) return;  // shut down
        Job job = std::move(_queue.front());
        _queue.pop_front();
        ++_busy;
        lock.unlock();
        try {
            job.fn();
        } catch (...) {
            // Jobs report through their own result box; nothing may leave the thread.
        }
        job.fn = nullptr;  // release what the job holds before taking the lock again
        lock.lock();
        --_busy;
    }
}

bool NamePool::withdraw(std::uint64_t id) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(_m);
        for (auto it = _queue.begin(); it != _queue.end(); ++it) {
            if (it->id == id) {
                dropped = std::move(it->fn);
                _queue.erase(it);
                break;
            }
        }
    }
    return static_cast<bool>(dropped);  // destroyed here, outside the lock
}

void NamePool::shutdown() {
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_m);
        _shut = true;
        dropped.swap(_queue);
        threads.swap(_threads);
    }
    _cv.notify_all();
    dropped.clear();
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

bool NamePool::is_shut_down() const {
    std::lock_guard lock(_m);
    return _shut;
}

std::size_t NamePool::thread_count() const {
    std::lock_guard lock(_m);
    return _names.size();
}

std::size_t NamePool::busy() const {
    std::lock_guard lock(_m);
    return _busy;
}

std::size_t NamePool::queued() const {
    std::lock_guard lock(_m);
    return _queue.size();
}

std::vector<std::string> NamePool::thread_names() const {
    std::lock_guard lock(_m);
    return _names;
}

std::string NamePool::current_thread_name() { return t_logical_name; }

NamePool& NAME_EXECUTOR() {
    // Never destroyed: the application ends it with shutdown_name_executor().
    static NamePool* pool = new NamePool(NAME_RESOLVE_WORKERS, NAME_THREAD_PREFIX);
    return *pool;
}

void shutdown_name_executor() { NAME_EXECUTOR().shutdown(); }

}  // namespace kestrovan::scan
