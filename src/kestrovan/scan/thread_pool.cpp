#include "kestrovan/scan/thread_pool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrovan::scan {

namespace {
thread_local std::string t_logical_name;
constexpr std::size_t OS_NAME_MAX = 15;
}  // namespace

struct ThreadPool::State {
    struct Job {
        std::uint64_t id;
        std::function<void()> fn;
    };

    std::size_t max = 1;
    std::string prefix;
    mutable std::mutex m;
    std::condition_variable cv;
    std::condition_variable joined;  // a shutdown() has joined the threads it took
    std::deque<Job> queue;
    std::vector<std::thread> threads;
    std::vector<std::string> names;
    std::size_t idle = 0;
    std::size_t busy = 0;
    std::size_t joining = 0;  // shutdown() calls still joining threads
    std::uint64_t next_id = 1;
    bool shut = false;

    // Runs on the pool thread; `self` keeps this state alive until it returns.
    static void work(const std::shared_ptr<State>& self, const std::string& name) {
        State& s = *self;
        t_logical_name = name;
        pthread_setname_np(pthread_self(), name.substr(0, OS_NAME_MAX).c_str());
        std::unique_lock lock(s.m);
        for (;;) {
            while (s.queue.empty() && !s.shut) {
                ++s.idle;
                s.cv.wait(lock);
                --s.idle;
            }
            if (s.queue.empty()) return;  // shut down
            Job job = std::move(s.queue.front());
            s.queue.pop_front();
            ++s.busy;
            lock.unlock();
            try {
                job.fn();
            } catch (...) {
                // Jobs report through their own result box; nothing may leave the thread.
            }
            // What the job holds is released outside the lock: it may be the
            // pool's last owner, whose shutdown() takes the lock.
            job.fn = nullptr;
            lock.lock();
            --s.busy;
        }
    }
};

ThreadPool::ThreadPool(std::size_t max_workers, std::string name_prefix) : _s(std::make_shared<State>()) {
    _s->max = max_workers == 0 ? 1 : max_workers;
    _s->prefix = std::move(name_prefix);
}

ThreadPool::~ThreadPool() { shutdown(); }

std::optional<std::uint64_t> ThreadPool::submit(std::function<void()> job) {
    std::function<void()> refused;  // destroyed after the lock is released
    std::lock_guard lock(_s->m);
    if (_s->shut) {
        refused = std::move(job);
        return std::nullopt;
    }
    const std::uint64_t id = _s->next_id++;
    _s->queue.push_back(State::Job{id, std::move(job)});
    if (_s->queue.size() > _s->idle && _s->threads.size() < _s->max) {
        std::string name = _s->prefix + "_" + std::to_string(_s->threads.size());
        try {
            _s->threads.emplace_back([s = _s, name] { State::work(s, name); });
            _s->names.push_back(std::move(name));
        } catch (const std::system_error&) {
            // No new thread: the job waits for a running one; with none at all
            // it is refused rather than left waiting for ever.
            if (_s->threads.empty()) {
                refused = std::move(_s->queue.back().fn);
                _s->queue.pop_back();
                return std::nullopt;
            }
        }
    } else {
        _s->cv.notify_one();
    }
    return id;
}

bool ThreadPool::withdraw(std::uint64_t id) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(_s->m);
        for (auto it = _s->queue.begin(); it != _s->queue.end(); ++it) {
            if (it->id == id) {
                dropped = std::move(it->fn);
                _s->queue.erase(it);
                break;
            }
        }
    }
    return static_cast<bool>(dropped);  // destroyed here, outside the lock
}

void ThreadPool::shutdown() {
    std::deque<State::Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_s->m);
        _s->shut = true;
        dropped.swap(_s->queue);
        threads.swap(_s->threads);
        if (!threads.empty()) ++_s->joining;
    }
    _s->cv.notify_all();
    dropped.clear();  // unrun jobs wake their waiting tasks, which then answer absent
    const std::thread::id self = std::this_thread::get_id();
    for (auto& t : threads) {
        // The calling pool thread ends by itself once its job returns; it holds the state.
        if (t.get_id() == self) t.detach();
        else t.join();
    }
    std::unique_lock lock(_s->m);
    if (!threads.empty() && --_s->joining == 0) _s->joined.notify_all();
    // A concurrent call made first has the threads; wait for it, unless this is
    // one of them (it would wait for itself).
    if (threads.empty() && t_logical_name.empty()) _s->joined.wait(lock, [&] { return _s->joining == 0; });
}

bool ThreadPool::is_shut_down() const {
    std::lock_guard lock(_s->m);
    return _s->shut;
}

std::size_t ThreadPool::max_workers() const { return _s->max; }

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(_s->m);
    return _s->names.size();
}

std::size_t ThreadPool::busy() const {
    std::lock_guard lock(_s->m);
    return _s->busy;
}

std::size_t ThreadPool::queued() const {
    std::lock_guard lock(_s->m);
    return _s->queue.size();
}

std::vector<std::string> ThreadPool::thread_names() const {
    std::lock_guard lock(_s->m);
    return _s->names;
}

std::string ThreadPool::current_thread_name() { return t_logical_name; }

}  // namespace kestrovan::scan
