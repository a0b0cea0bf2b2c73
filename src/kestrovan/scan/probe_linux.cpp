// Child processes for the probes and the ARP resolver, run to their end on the
// calling thread.
#include "kestrovan/scan/probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "kestrovan/scan/descriptors.h"

extern char** environ;

namespace kestrovan::scan::detail {

namespace {

// Copies this process's environment without its locale variables and appends LC_ALL=C, so a child
// prints untranslated text whatever the user's language. The inherited LC_ entries have to go
// because a lookup takes the first match, and an old LC_ALL ahead of the new one would win.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v(*e);
        if (v.rfind("LC_", 0) == 0 || v.rfind("LANG=", 0) == 0 || v.rfind("LANGUAGE=", 0) == 0) continue;
        env.push_back(v);
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

}  // namespace

// Blocks the calling thread until the child is reaped. A refused argument or failed start leaves
// `started` false; after a start the result holds an exit code, `timed_out` or `cancelled`, along
// with the output read up to then.
ChildResult run_child(const QString& program, const QStringList& args, double wait_seconds,
                      const std::atomic<bool>* cancel) {
    ChildResult result;
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_acquire); };
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }
    const QByteArray prog = program.toLocal8Bit();
    // posix_spawn does no PATH search, so a relative name would resolve against the current
    // directory. A NUL inside the path would cut the C string short.
    if (!program.startsWith(QChar('/')) || prog.contains('\0')) return result;
    std::vector<QByteArray> argv_store;
    argv_store.push_back(prog);
    for (const auto& a : args) {
        QByteArray b = a.toLocal8Bit();
        if (b.contains('\0')) return result;  // the OS cannot pass it
        argv_store.push_back(b);
    }
    std::vector<char*> argv;
    // Pointers are taken only once argv_store is complete, since a later push_back could move the
    // strings. Both stores must outlive the spawn call.
    for (auto& b : argv_store) argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store = child_environment();
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipefd[2];
    const std::error_code piped = open_waiting_for_descriptor_blocking([&pipefd] {
        return ::pipe2(pipefd, O_CLOEXEC) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    });
    if (piped) return result;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy on descriptor 1 loses close-on-exec and survives into the program. This must come
    // before the closefrom, which closes the original write end.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    // Closed first: a child of a parent at its open-file limit then has slots for /dev/null.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The signal mask and ignored signals survive an exec. The child therefore starts with nothing
    // blocked and with SIGPIPE at its default, whatever the calling thread has set.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, prog.constData(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    // The parent's write end is closed by now; while it stayed open, the read below could never
    // see end of file.
    if (rc != 0) {
        ::close(pipefd[0]);
        return result;
    }
    result.started = true;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::microseconds(static_cast<long long>(wait_seconds * 1e6));
    bool eof = false;
    int status = 0;
    bool reaped = false;
    char buf[4096];
    // With a cancel flag no single wait lasts longer than one tick.
    const long long tick_ms = cancel ? 10 : std::numeric_limits<int>::max();
    while (!reaped) {
        if (cancelled()) {
            result.cancelled = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // `left` is cut to whole milliseconds, so a remainder under 1 ms already counts as
        // expired.
        if (left <= 0) break;
        if (!eof) {
            pollfd p{pipefd[0], POLLIN, 0};
            // With a cancel flag and 2500 ms left this polls for 10 ms, then the loop checks the
            // flag again. Without one the cap only keeps the value within int.
            const int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, tick_ms)));
            if (pr < 0 && errno != EINTR) break;
            if (pr > 0) {
                const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
                if (n > 0) result.out.append(buf, static_cast<int>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof = true;
            }
        } else {
            // Output closed; give the child the rest of the wait to exit.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            // WNOHANG returns 0 while the child still runs; the loop then naps for at most 5 ms,
            // which keeps the deadline and the cancel flag in view.
            if (w == pid) {
                reaped = true;
                break;
            }
            ::usleep(static_cast<useconds_t>(std::min<long long>(left, 5) * 1000));
            continue;
        }
        // A child usually exits as it closes its output, so the pass that saw the end of file
        // tries to reap at once. Exit alone doesn't end the loop: output is drained first.
        if (eof && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    }
    ::close(pipefd[0]);
    if (!reaped) {
        ::kill(pid, SIGKILL);
        // The pid is still unreaped, so the kill above can't have hit a reused one. This wait
        // collects the killed child so that no zombie stays.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.timed_out = !result.cancelled;
        return result;
    }
    // A child ended by a signal has no exit status and reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace kestrovan::scan::detail
