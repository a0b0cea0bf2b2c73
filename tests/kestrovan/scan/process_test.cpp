/*
 * Runs real shell scripts through run_process and checks the captured output, the exit status, the
 * time limit and the clean-up afterwards. Scripts writes each program into a scratch folder, and
 * run drives the coroutine to its end and hands back the result. The tests then hold that result
 * against what the system shows: entries under /proc, the number of open descriptors and the count
 * of running children. Scripts that must be traced later write a process id to the file named by
 * their first argument.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <QTemporaryDir>

#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/process.h"

using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A shell script in a scratch folder, started by its absolute path.
class Scripts {
public:
    QString make(const std::string& name, const std::string& body) {
        const std::string path = dir.path().toStdString() + "/" + name;
        // The temporary stream closes at the end of this statement. A script still open for
        // writing could not be executed.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return QString::fromStdString(path);
    }
    std::string file(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

private:
    // Deletes the folder with the object, so a Scripts must outlive the runs that use it.
    QTemporaryDir dir;
};

// A missing file reads as an empty string, which callers take to mean "not written yet" or
// "process gone".
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

pid_t read_pid(const std::string& path) {
    const std::string text = read_file(path);
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// A zombie keeps its /proc entry until it is reaped, so false means the process was reaped as well
// as ended.
bool process_exists(pid_t pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid)); }

// The iterator's own descriptor is counted too, so only the difference between two counts means
// anything.
int open_fd_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

ProcessResult run(const QString& program, const QStringList& args, std::chrono::milliseconds wait) {
    return run_task<ProcessResult>([&]() -> Task<ProcessResult> { co_return co_await run_process(program, args, wait); });
}

TEST(ChildProcess, CapturesStdoutAndExitCodeAndDiscardsStderr) {
    Scripts s;
    const QString prog = s.make("talk", "echo \"out:$1:$2\"; echo noise >&2; exit 3");
    const auto r = run(prog, {QStringLiteral("a b"), QStringLiteral("--")}, 5s);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.output, QByteArray("out:a b:--\n"));
    EXPECT_FALSE(process_exists(r.pid));
}

TEST(ChildProcess, StartsOnlyAnExistingAbsolutePath) {
    Scripts s;
    for (const QString& prog : {QStringLiteral("sh"), QStringLiteral("./sh"), QStringLiteral("/nonexistent/ping")}) {
        const int fds = open_fd_count();
        const auto r = run(prog, {}, 1s);
        EXPECT_FALSE(r.started) << prog.toStdString();
        EXPECT_EQ(open_fd_count(), fds) << prog.toStdString();
    }
    EXPECT_EQ(running_children(), 0u);
}

TEST(ChildProcess, InheritsNoDescriptorOfOurs) {
    Scripts s;
    // Deliberately without close-on-exec.
    const int leaky = open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which a child has in any case, so they would
    // prove nothing.
    ASSERT_GE(leaky, 3);
    const QString prog = s.make("fds", "if [ -e /proc/$$/fd/$1 ]; then echo leaked; else echo clean; fi");
    const auto r = run(prog, {QString::number(leaky)}, 5s);
    close(leaky);
    EXPECT_EQ(r.output, QByteArray("clean\n"));
}

TEST(ChildProcess, HungChildIsKilledAndReapedAtTheWait) {
    Scripts s;
    // exec lets sleep take over the shell's process id, so the id in the file is that of the child
    // itself.
    const QString prog = s.make("hang", "echo $$ > \"$1\"; echo started; exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    const auto r = run(prog, {QString::fromStdString(s.file("pid"))}, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    const pid_t pid = read_pid(s.file("pid"));
    EXPECT_EQ(pid, r.pid);
    EXPECT_FALSE(process_exists(pid));  // neither running nor a zombie
    EXPECT_EQ(running_children(), 0u);
}

TEST(ChildProcess, HelperHoldingTheOutputDiesWithTheChild) {
    Scripts s;
    // The child exits at once, but a helper it started keeps standard output open.
    const QString prog = s.make("fork", "sleep 30 & echo $! > \"$1\"; exit 0");
    const auto r = run(prog, {QString::fromStdString(s.file("helper"))}, 400ms);
    EXPECT_TRUE(r.timed_out);
    const pid_t helper = read_pid(s.file("helper"));
    ASSERT_GT(helper, 0);
    // Killed with its process group; at most a zombie of its new parent for a moment.
    for (int i = 0; i < 100 && process_exists(helper); ++i) {
        const std::string stat = read_file("/proc/" + std::to_string(helper) + "/stat");
        // The state letter follows the parenthesised command name in stat; Z marks a zombie, which
        // has already been killed.
        if (stat.find(") Z ") != std::string::npos) break;
        std::this_thread::sleep_for(20ms);
    }
    const std::string stat = read_file("/proc/" + std::to_string(helper) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

TEST(ChildProcess, ManyRunsLeakNoDescriptorAndNoChild) {
    Scripts s;
    const QString quick = s.make("quick", "echo hi");
    const QString slow = s.make("slow", "exec sleep 30");
    const int fds = open_fd_count();
    run_task<void>([&]() -> Task<void> {
        std::vector<Task<void>> tasks;
        // Every fourth run, 10 of the 40, is a slow one that hits its 200 ms limit; the other 30
        // end by themselves.
        for (int i = 0; i < 40; ++i) {
            // Values come in as parameters, which the coroutine frame copies. Captures would
            // dangle, because the lambda object is gone before the task finishes.
            tasks.push_back([](QString p, std::chrono::milliseconds w) -> Task<void> {
                co_await run_process(p, {}, w);
            }(i % 4 ? quick : slow, i % 4 ? 5000ms : 200ms));
        }
        co_await gather(std::move(tasks));
    });
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(running_children(), 0u);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child of ours is left, zombie or not
}

TEST(ChildProcess, LoopThatStopsKillsAndReapsItsChild) {
    Scripts s;
    const QString prog = s.make("hang", "echo $$ > \"$1\"; exec sleep 30");
    const int fds = open_fd_count();
    run_task<void>([&]() -> Task<void> {
        auto ex = co_await asio::this_coro::executor;
        // Nothing awaits this run, so it is still in progress when the outer task returns and the
        // loop stops. Its own 30 s limit is far off and can't be what ends the child.
        asio::co_spawn(ex, run_process(prog, {QString::fromStdString(s.file("pid"))}, 30s), asio::detached);
        // Waits up to 200 × 10 ms, about 2 s, for the process id, so that the loop doesn't stop
        // before the child has started.
        for (int i = 0; i < 200 && read_file(s.file("pid")).empty(); ++i) co_await sleep_for(10ms);
    });
    const pid_t pid = read_pid(s.file("pid"));
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_exists(pid));
    EXPECT_EQ(running_children(), 0u);
    EXPECT_EQ(open_fd_count(), fds);
}

}  // namespace
