// A pool of named threads for blocking calls: threads are started on demand up
// to a maximum and kept for reuse, jobs run in submission order, a queued job
// can be withdrawn, and the shut-down is one-way. The per-IP ARP pool and the
// name-resolution pool are both made of it.
//
// Thread safety: every member may be called from any thread, one of the pool's
// own jobs included. Each pool thread holds the pool's state for as long as it
// runs, so the last owner may let the pool go anywhere: released inside one of
// its jobs, the pool shuts down, joins its other threads and leaves the calling
// thread to end by itself once the job returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::scan {

class ThreadPool final {
public:
    ThreadPool(std::size_t max_workers, std::string name_prefix);
    ~ThreadPool();  // shuts down
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `job`; its id, or none (and `job` destroyed unrun) once shut down
    // or when the pool has no thread and none can be started.
    std::optional<std::uint64_t> submit(std::function<void()> job);
    // Drops the job while it still waits in the queue; false once it has started.
    bool withdraw(std::uint64_t id);
    // Drops every queued job, refuses new ones, waits for running ones and ends
    // every thread; called on a pool thread, it waits for the others and that
    // thread ends once its job returns. Later calls return at once.
    void shutdown();
    bool is_shut_down() const;

    std::size_t max_workers() const;
    std::size_t thread_count() const;
    std::size_t busy() const;
    std::size_t queued() const;
    // Logical names of the threads started so far ("<prefix>_0", ...). The OS
    // name of each thread is its logical name cut to 15 bytes.
    std::vector<std::string> thread_names() const;
    // Logical name of the calling thread when it is a pool thread, else empty.
    static std::string current_thread_name();

private:
    struct State;
    std::shared_ptr<State> _s;
};

}  // namespace kestrovan::scan
