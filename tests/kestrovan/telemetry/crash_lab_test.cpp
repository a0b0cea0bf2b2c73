// Crash reporting end to end: child processes install the service's crash
// reporting, crash, and report to a loopback HTTPS server before they end as
// they would have without it. Runs as root in the lab binary's private
// network namespace.
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/https_server.h"

// Each test starts one child process, lets it crash, and compares how it ended with what reached
// the loopback server. run_child passes the mode, data folder and base URL, waits for the end, and
// collects the wait status, both output streams and two times. The fixture gives every test a new
// folder and server, so the request and connection counts start from zero.
extern char** environ;

namespace kestrovan::telemetry {
namespace {

using namespace std::chrono_literals;
using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// A child that could not be started keeps status 0, which reads as a normal exit and fails the
// WIFSIGNALED checks. Without an announcement crashed_at stays at the clock's epoch.
struct ChildRun {
    int status = 0;  // from waitpid
    std::string out;
    std::string err;
    Clock::time_point crashed_at;  // from the child's own announcement
    Clock::time_point ended_at;
};

// Gives an empty string if the file cannot be opened. Called only after the child has ended, so
// the contents are complete.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Output goes to files and not pipes, so a child that prints a lot cannot block on a full pipe
// while the loop below only polls.
ChildRun run_child(const std::string& mode, const QString& base, const QTemporaryDir& dir) {
    const std::string out_path = dir.filePath(QStringLiteral("out.txt")).toStdString();
    const std::string err_path = dir.filePath(QStringLiteral("err.txt")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv keeps bare pointers into these strings, so they need names that outlive the posix_spawn
    // call.
    const std::string data = dir.path().toStdString();
    const std::string url = base.toStdString();
    std::string program = KESTROVAN_CRASH_CHILD;
    char* argv[] = {program.data(), const_cast<char*>(mode.c_str()), const_cast<char*>(data.c_str()),
                    const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    ChildRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The limit covers the child's whole life, startup included. Polling every 5 ms makes ended_at
    // slightly late, which is small against the bounds of 1000 and 1500 ms in the tests.
    const auto limit = Clock::now() + 20s;
    for (;;) {
        const pid_t done = waitpid(pid, &run.status, WNOHANG);
        if (done == pid) break;
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            // This wait blocks, so the killed child is reaped, and the status then shows SIGKILL,
            // which no test accepts.
            waitpid(pid, &run.status, 0);
            ADD_FAILURE() << "child " << mode << " did not end";
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    run.ended_at = Clock::now();
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    // The marker is 12 characters long, so at + 12 is the first digit, and stoll stops at the
    // newline. On Linux the steady clock is shared by all processes, so the child's count can be
    // compared with times taken here.
    const auto at = run.out.find("crashing at ");
    if (at != std::string::npos)
        run.crashed_at = Clock::time_point(std::chrono::nanoseconds(std::stoll(run.out.substr(at + 12))));
    return run;
}

class CrashReportsLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensure_core_application(); }
    void SetUp() override {
        // A skip or a failed assertion here keeps gtest from running the test body, so the bodies
        // can use server without a null check.
        if (const auto why = test::loopback_https_unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<LoopbackServer>();
        server->set_handler([](const HttpRequest&) { return HttpResponse{200}; });
    }
    QTemporaryDir dir;
    std::unique_ptr<LoopbackServer> server;
};

// The innermost name goes into a regular expression unescaped, so it must hold no special
// characters. A matching last frame reads like "telemetry/crash_child.cpp:N throw_in_main", with N
// the line.
void expect_one_report(const ChildRun& run, const LoopbackServer& server, const QString& type,
                       const QString& innermost) {
    const auto reqs = server.requests();
    // Exactly one also rules out a second report from the SIGABRT that follows an uncaught
    // exception.
    ASSERT_EQ(reqs.size(), 1u) << run.err;
    const HttpRequest& req = reqs[0];
    EXPECT_EQ(req.path, "/crash");
    EXPECT_LT(req.at - run.crashed_at, 1500ms);
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    EXPECT_EQ(body.value("exception_type").toString(), type);
    // The exception thrown by the child carries both strings in its message, so these checks show
    // that the text is left out of the report.
    EXPECT_FALSE(req.body.contains("secret")) << req.body.toStdString();
    EXPECT_FALSE(req.body.contains("10.1.2.3"));
    const QJsonArray stack = body.value("stack").toArray();
    ASSERT_FALSE(stack.isEmpty()) << req.body.toStdString();
    // Package-relative, innermost last, the hook's own frames gone.
    const QRegularExpression ours(QStringLiteral("^telemetry/crash_child\\.cpp:[0-9]+ ") + innermost + "$");
    EXPECT_TRUE(ours.match(stack.last().toString()).hasMatch()) << req.body.toStdString();
    for (const QJsonValue& line : stack) {
        EXPECT_FALSE(line.toString().contains(QLatin1String("crash_linux"))) << line.toString().toStdString();
        EXPECT_FALSE(line.toString().contains(QLatin1String("/work/"))) << line.toString().toStdString();
    }
}

TEST_F(CrashReportsLab, MainThreadExceptionIsReportedThenTheProcessAbortsAsBefore) {
    const ChildRun run = run_child("main-throw", server->url(), dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    // The child sets this handler before installing the hooks, so its output shows that the hook
    // passed control on.
    EXPECT_NE(run.err.find("previous terminate handler"), std::string::npos) << run.err;
    expect_one_report(run, *server, QStringLiteral("std::runtime_error"), QStringLiteral("throw_in_main"));
}

TEST_F(CrashReportsLab, WorkerThreadExceptionIsReported) {
    const ChildRun run = run_child("thread-throw", server->url(), dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    expect_one_report(run, *server, QStringLiteral("std::runtime_error"), QStringLiteral("throw_in_main"));
    const QJsonArray stack = QJsonDocument::fromJson(server->requests()[0].body).object().value("stack").toArray();
    ASSERT_GE(stack.size(), 2);
    // The worker's lambda calls throw_in_main. Frames run from outermost to innermost, so the
    // lambda's operator() is the last but one.
    EXPECT_TRUE(stack[stack.size() - 2].toString().endsWith(QLatin1String(" operator()"))) << stack[stack.size() - 2].toString().toStdString();
}

TEST_F(CrashReportsLab, SegmentationFaultIsReportedThenKillsWithTheSignal) {
    const ChildRun run = run_child("segv", server->url(), dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    expect_one_report(run, *server, QStringLiteral("SIGSEGV"), QStringLiteral("fault_now"));
}

// The child throws while holding the lock that guards its settings, so a hook that waited for it
// without limit would never finish.
TEST_F(CrashReportsLab, AHeldSettingsLockDoesNotHoldUpTheCrash) {
    const ChildRun run = run_child("lock-held", server->url(), dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    EXPECT_LT(run.ended_at - run.crashed_at, 1500ms);
    EXPECT_TRUE(server->requests().empty());  // the gate could not be read: may not send
}

TEST_F(CrashReportsLab, WithTheBuildsEndpointsNothingIsQueuedAndNoThreadStarts) {
    const ChildRun run = run_child("main-throw", QStringLiteral("-"), dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    // The earlier handler counts threads by name after the hook has run, so 0 shows that the hook
    // left no telemetry thread behind.
    EXPECT_NE(run.err.find("previous terminate handler: telemetry threads 0"), std::string::npos) << run.err;
    EXPECT_LT(run.ended_at - run.crashed_at, 1000ms);
    // Connections are counted and not requests, so even one that sent nothing would fail the test.
    EXPECT_EQ(server->connections(), 0);
}

}  // namespace
}  // namespace kestrovan::telemetry
