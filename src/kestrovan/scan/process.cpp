#include "kestrovan/scan/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <asio/posix/stream_descriptor.hpp>

#include "kestrovan/scan/descriptors_async.h"

extern char** environ;

namespace kestrovan::scan {

namespace {

std::atomic<std::size_t> g_running{0};
std::atomic<std::size_t> g_peak{0};

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void note_started() {
    const std::size_t now = ++g_running;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

// Shared between the waiting task and the handlers of its pending operations.
struct Watch {
    Watch(Executor ex, int out_fd, int pid_fd) : out(ex, out_fd), pidfd(ex, pid_fd), wake(ex), deadline(ex) {
        wake.expires_at(asio::steady_timer::time_point::max());
    }
    asio::posix::stream_descriptor out;
    asio::posix::stream_descriptor pidfd;
    asio::steady_timer wake;
    asio::steady_timer deadline;
    QByteArray output;
    char buf[4096];
    bool eof = false;
    bool exited = false;
    bool expired = false;

    void poke() { wake.cancel(); }
    void read_more(const std::shared_ptr<Watch>& self) {
        out.async_read_some(asio::buffer(buf), [self](std::error_code ec, std::size_t n) {
            if (n) self->output.append(self->buf, static_cast<qsizetype>(n));
            if (ec) {
                self->eof = true;  // EOF, an error or cancelled: nothing more to read
                self->poke();
                return;
            }
            self->read_more(self);
        });
    }
};

// Owns the child from spawn to reap. Its destructor runs on every way out of
// run_process, also when the loop destroys the suspended task.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;  // closed by the Watch once it owns it
    std::shared_ptr<Watch> watch;

    // Still unreaped here: it outlived its wait, or the task was abandoned.
    ~Child() {
        if (pid <= 0) return;
        // The leader is not reaped yet, so its pid (= the group id) cannot have been reused.
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        --g_running;
        if (watch) {
            std::error_code ec;
            watch->out.close(ec);
            watch->pidfd.close(ec);
            watch->deadline.cancel();
        } else if (pidfd >= 0) {
            ::close(pidfd);
        }
    }
};

}  // namespace

std::size_t running_children() { return g_running.load(); }
std::size_t peak_running_children() { return g_peak.load(); }
void reset_peak_running_children() { g_peak.store(g_running.load()); }

Task<ProcessResult> run_process(QString program_abs_path, QStringList args,
                                std::chrono::steady_clock::duration wait) {
    ProcessResult result;
    if (!program_abs_path.startsWith(u'/')) co_return result;
    auto ex = co_await asio::this_coro::executor;

    std::vector<std::string> items;
    items.push_back(program_abs_path.toStdString());
    for (const auto& a : args) items.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& s : items) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    const std::error_code piped = co_await open_waiting_for_descriptor([&fds] {
        return pipe2(fds, O_CLOEXEC) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    });
    if (piped) co_return result;

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    // Nothing else of ours leaks into the child, close-on-exec or not. Closed
    // before /dev/null is opened: a child of a parent at its open-file limit
    // has a slot for it then.
    posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);  // its own group: a hung child's helpers die with it
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        co_return result;
    }
    note_started();
    Child child;
    child.pid = pid;
    (void)co_await open_waiting_for_descriptor([&child, pid] {
        child.pidfd = open_pidfd(pid);
        return child.pidfd >= 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    });
    if (child.pidfd < 0) {
        ::close(fds[0]);
        co_return result;
    }
    result.started = true;
    result.pid = pid;

    auto w = std::make_shared<Watch>(ex, fds[0], child.pidfd);
    child.watch = w;
    child.pidfd = -1;
    w->read_more(w);
    w->pidfd.async_wait(asio::posix::descriptor_base::wait_read, [w](std::error_code) {
        w->exited = true;
        w->poke();
    });
    w->deadline.expires_after(wait);
    w->deadline.async_wait([w](std::error_code ec) {
        if (ec) return;
        w->expired = true;
        w->poke();
    });

    while (!(w->eof && w->exited) && !w->expired) {
        std::error_code ec;
        co_await w->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        w->wake.expires_at(asio::steady_timer::time_point::max());
    }
    w->deadline.cancel();

    if (w->expired && !(w->eof && w->exited)) {
        result.timed_out = true;
        co_return result;  // Child kills and reaps
    }
    // Exited and output closed: reap now for the status.
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    --g_running;
    {
        std::error_code ec;
        w->out.close(ec);
        w->pidfd.close(ec);
    }
    if (r == pid) {
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.exit_code = -WTERMSIG(status);
    }
    result.output = w->output;
    co_return result;
}

}  // namespace kestrovan::scan
