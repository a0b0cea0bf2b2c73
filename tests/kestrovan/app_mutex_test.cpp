/*
 * Checks from a parent process whether marker files count as held while other processes claim
 * them, and as free once those processes end. Folders points the environment at temporary folders,
 * and each Claimer forks a child that inherits that environment. A test therefore creates Folders
 * before any Claimer.
 */
#include "kestrovan/app_mutex.h"

#include <spawn.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_env.h"

extern char** environ;

namespace kestrovan {
namespace {

// A child process that claims the markers like the program and waits; with
// `spawn_child` it first starts a long-running program of its own.
class Claimer {
public:
    // The child writes to the pipe only after claiming, so the blocking read lets the constructor
    // return when the claim has been made. Without a grandchild, -1 is sent.
    explicit Claimer(bool spawn_child = false) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::close(ready[0]);
            _claim_app_mutex();
            pid_t grandchild = -1;
            if (spawn_child) {
                char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
                ::posix_spawnp(&grandchild, "sleep", nullptr, nullptr, argv, environ);
            }
            (void)!::write(ready[1], &grandchild, sizeof grandchild);
            if (spawn_child) ::_exit(0);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        (void)!::read(ready[0], &_grandchild, sizeof _grandchild);
        ::close(ready[0]);
        // Reaps the spawning child, so that a marker still held afterwards could only be kept by
        // the grandchild.
        if (spawn_child) end();
    }
    ~Claimer() {
        end();
        // The test for a positive value matters: kill with -1 would signal every process the
        // caller may reach.
        if (_grandchild > 0) {
            ::kill(_grandchild, SIGKILL);
            ::waitpid(_grandchild, nullptr, 0);
        }
    }
    void end() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        // Makes the destructor's later call to end() return early once a test has ended the copy.
        _pid = -1;
    }
    pid_t grandchild() const { return _grandchild; }

private:
    pid_t _pid = -1;
    pid_t _grandchild = -1;
};

// Members are initialised from top to bottom, so both folders exist before the variables and paths
// that name them.
struct Folders {
    QTemporaryDir runtime;
    QTemporaryDir tmp;
    test::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().toStdString()};
    test::ScopedEnv tmpdir{"TMPDIR", tmp.path().toStdString()};
    QString local = runtime.path() + "/Kestrovan/KestrovanAppMutex.lock";
    QString global = tmp.path() + "/KestrovanAppMutex.lock";

    // A half-claimed pair is neither held nor free, so it fails both checks.
    bool held() const { return platform::app_marker_held(local) && platform::app_marker_held(global); }
    bool free() const { return !platform::app_marker_held(local) && !platform::app_marker_held(global); }
};

TEST(AppMutex, PathsAreTheRuntimeFolderAndTheTemporaryFolder) {
    Folders f;
    EXPECT_EQ(platform::app_mutex_paths(), (QStringList{f.local, f.global}));
    EXPECT_EQ(QFileInfo(f.runtime.path() + "/Kestrovan").permissions() & 0x0077, 0);
    {
        test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
        QTemporaryDir data;
        test::ScopedEnv local("LOCALAPPDATA", data.path().toStdString());
        EXPECT_EQ(platform::app_mutex_paths().value(0), data.path() + "/Kestrovan/KestrovanAppMutex.lock");
    }
}

TEST(AppMutex, HeldByEveryCopyUntilTheLastEnds) {
    Folders f;
    EXPECT_TRUE(f.free());
    Claimer first;
    Claimer second;
    EXPECT_TRUE(f.held());
    first.end();
    // The second copy still has its claim, so ending the first must not release the markers.
    EXPECT_TRUE(f.held());
    second.end();
    EXPECT_TRUE(f.free());
}

TEST(AppMutex, NotHeldByTheProgramsChildren) {
    Folders f;
    Claimer parent_gone(/*spawn_child=*/true);
    ASSERT_GT(parent_gone.grandchild(), 0);
    // The kernel lets the spawning process go on before the new program has
    // closed its close-on-exec descriptors: a marker inherited only for that
    // moment is let go at once, one kept across the exec never while the child runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The 5 second limit is far below the grandchild's 30 second sleep, so the markers cannot
    // become free merely because it finished.
    while (!f.free() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(f.free());
    EXPECT_EQ(::kill(parent_gone.grandchild(), 0), 0);  // the child still runs
}

TEST(AppMutex, FifoOrSymlinkNeitherBlocksNorIsFollowed) {
    Folders f;
    QDir().mkpath(QFileInfo(f.local).absolutePath());
    // Opening a FIFO for one direction normally waits for the other end, so a blocking claim would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.local).constData(), 0600), 0);
    const QString victim = f.tmp.path() + "/victim";
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(victim, f.global));
    EXPECT_EQ(platform::claim_app_marker(f.local), -1);
    EXPECT_EQ(platform::claim_app_marker(f.global), -1);
    // Runs the whole claim in a child against both odd files; the link's target must stay unheld
    // and the link must stay a link.
    Claimer copy;
    EXPECT_FALSE(platform::app_marker_held(victim));
    EXPECT_TRUE(QFileInfo(f.global).isSymLink());
}

TEST(AppMutex, AnotherUsersFileIsHeldReadOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Folders f;
    ASSERT_EQ(::chmod(QFile::encodeName(f.tmp.path()).constData(), 01777), 0);  // like /tmp
    // Claims once to create the file, then closes the descriptor, so the later held check depends
    // on the child's claim alone.
    const std::intptr_t own = platform::claim_app_marker(f.global);  // root's file, 0644
    ASSERT_GE(own, 0);
    ::close(static_cast<int>(own));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        char ok = 'x';
        // The group is changed first, because after setuid the process no longer has the right to
        // do it.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 && platform::claim_app_marker(f.global) >= 0) ok = 'r';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    (void)!::read(ready[0], &ok, 1);
    EXPECT_EQ(ok, 'r');
    // The child is paused with its descriptor open, which keeps the marker held.
    EXPECT_TRUE(platform::app_marker_held(f.global));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Waiting for the killed child comes first, since its descriptors are certain to be closed by
    // then.
    EXPECT_FALSE(platform::app_marker_held(f.global));
}

}  // namespace
}  // namespace kestrovan
