// A new user's first session with the real program: started by scripts/run.sh
// on an empty profile, as the scanner host of a lab /24, on a private Xvfb,
// driven by real X input (XTEST) and read through the probe plugin, with every
// step checked on screen, in the database and in the capture of the scanner's
// lab interface. A step whose part of the program does not exist yet is
// recorded as not built and the walk goes on where it can.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include "kestrovan/config.h"
#include "kestrovan/storage/auth_provider.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/telemetry/consent.h"
#include "support/lab.h"
#include "x_input.h"

// POSIX leaves the declaration of environ to the program; base_env() reads it.
extern char** environ;

namespace kestrovan::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& v) { return v.toStdString(); }

// Owns the strings and the null-terminated pointer array that execv and execve expect. The
// pointers aim into `items`, so `items` must not change once they are taken, and a copy of the
// object would still point at the strings of the first one.
struct CArgv {
    std::vector<std::string> items;
    std::vector<char*> ptrs;
    explicit CArgv(std::vector<std::string> a) : items(std::move(a)) {
        for (auto& i : items) ptrs.push_back(i.data());
        ptrs.push_back(nullptr);
    }
};

// Runs argv (absolute path first) and returns its exit code and standard output.
int capture(const std::vector<std::string>& argv, std::string* out) {
    // Gives -1 when no pipe can be made, 127 when the program cannot be executed and 128 when a
    // signal ended it, so callers treat any value but 0 as a failure.
    CArgv a(argv);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        // Standard error is dropped, so `out` receives nothing but standard output.
        dup2(null, 2);
        execv(a.ptrs[0], a.ptrs.data());
        _exit(127);
    }
    // The parent must close its copy of the write end, or read() would not report the end of the
    // output. Reading to that end before waitpid() also keeps a child with much output from
    // blocking on a full pipe.
    close(p[1]);
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) != 0;) {
        // A signal may interrupt read(), which is then simply repeated. Another error ends the
        // reading and keeps what came so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (out) out->append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A child in a process group of its own: killed with its group and reaped at
// the end of its scope unless it was waited for.
class Child {
public:
    Child() = default;
    // `before_exec` runs in the child after fork (async-signal-safe calls only).
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
               const std::function<bool()>& before_exec = {}, int keep_fd = -1) {
        CArgv a(argv);
        CArgv e(env);
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        _pid = fork();
        if (_pid == 0) {
            // Parent and child both set the group. Whichever runs first, the group exists before
            // execve() and before the parent sends a signal to it; with the child's call alone, a
            // kill of the group could come too early.
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(log_fd, 1);
            dup2(log_fd, 2);
            // Clears close-on-exec for this one descriptor so that it survives execve();
            // descriptors that keep the flag are closed there.
            if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
            // 126 tells a failed preparation apart from 127, a program that could not be executed.
            if (before_exec && !before_exec()) _exit(126);
            execve(a.ptrs[0], a.ptrs.data(), e.ptrs.data());
            _exit(127);
        }
        if (_pid > 0) setpgid(_pid, _pid);
        // Kept apart from _pid, because wait_exit() clears _pid when the leader is reaped and
        // still needs the number to kill the rest of the group.
        _group = _pid;
        close(log_fd);
    }
    ~Child() { kill_group(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return _pid; }
    bool running() const { return _pid > 0; }

    // Waits up to `limit` for the exit; its code, or absent when it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        // Polls every 20 ms without blocking. The exit is looked for before the deadline is
        // checked, so a limit of zero still looks once. A child ended by a signal gives 128 plus
        // the signal's number: SIGKILL, 9, gives 137. The result is also absent when no child is
        // held.
        for (auto until = Clock::now() + limit; _pid > 0;) {
            int status = 0;
            const pid_t r = waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                _pid = -1;
                if (_group > 0) ::kill(-_group, SIGKILL);  // whatever it left behind in its group
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    void signal(int sig) {
        if (_pid > 0) ::kill(_pid, sig);
    }
    // Does nothing once the child has been reaped, so a call after wait_exit() and the
    // destructor's own call do no harm. The second kill reaches the child even if it is not in the
    // group. waitpid() then blocks until it is reaped, which leaves no zombie behind.
    void kill_group() {
        if (_pid <= 0) return;
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
        int status = 0;
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    pid_t _group = -1;
};

// Passes on a short list of variables and drops the rest, so that the HOME, DISPLAY or locale of
// whoever runs the test does not reach the started programs.
std::vector<std::string> base_env() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        // With position 0, rfind() can match only at the start, which makes it a prefix test. The
        // "=" belongs to each entry, so PATHEXT=x is not taken for PATH=.
        for (const char* keep : {"PATH=", "CXX=", "CCACHE_DIR=", "CCACHE_BASEDIR="})
            if (kv.rfind(keep, 0) == 0) env.push_back(kv);
    }
    return env;
}

// Xvfb on a display number it picks itself.
class Xvfb {
public:
    // With -displayfd, Xvfb writes the number it chose and a line break to the given descriptor
    // once clients can connect. The constructor waits for that line. On failure `display` stays
    // empty, and the caller must test for that.
    explicit Xvfb(const std::string& work) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return;
        _server.start({"/usr/bin/Xvfb", "-displayfd", std::to_string(p[1]), "-nolisten", "tcp", "-screen", "0",
                       "1920x1080x24"},
                      base_env(), work + "/xvfb.log", {}, p[1]);
        // The server holds its own copy of the write end. With this one closed, read() returns 0
        // when the server dies, and the loop ends without waiting out its 20 s.
        close(p[1]);
        std::string text;
        pollfd pfd{p[0], POLLIN, 0};
        // poll() returns at least every 100 ms so that the deadline is checked. The number may
        // arrive in pieces and is complete only with its line break: a lone "1" could be the start
        // of "12".
        for (auto until = Clock::now() + 20s; Clock::now() < until && text.find('\n') == std::string::npos;) {
            if (poll(&pfd, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(p[0], buf, sizeof buf);
                if (n <= 0) break;
                text.append(buf, static_cast<size_t>(n));
            }
        }
        close(p[0]);
        // The text "99\n" becomes ":99", the form that DISPLAY expects.
        if (text.find('\n') != std::string::npos) display = ":" + text.substr(0, text.find('\n'));
    }
    std::string display;

private:
    Child _server;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    // The centre in whole pixels, rounded down: x 100 and w 25 give 112. For a rectangle with an
    // area the point lies inside it, which makes it fit for a click.
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};
// Missing keys read as 0, so a reply without "rect" gives an empty rectangle at the origin rather
// than an error.
Rect rect_of(const QJsonObject& o) {
    const QJsonObject r = o.value(QStringLiteral("rect")).toObject();
    return {r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
            r.value(QStringLiteral("w")).toInt(), r.value(QStringLiteral("h")).toInt()};
}

// The client side of the probe plugin.
class Probe {
public:
    explicit Probe(std::string path) : _path(std::move(path)) {}
    // One request and one reply, in step. It connects on demand and again after a lost connection,
    // so one object serves both runs of the program. An empty object means no connection or no
    // reply in time; its missing values read as false, 0 or "", so callers can start polling
    // before the program listens.
    QJsonObject ask(const QJsonObject& req) {
        if (_socket.state() != QLocalSocket::ConnectedState) {
            // Drops what is left of a closed or failed connection before a new attempt.
            _socket.abort();
            _socket.connectToServer(q(_path));
            if (!_socket.waitForConnected(1000)) return {};
        }
        _socket.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n');
        _socket.waitForBytesWritten(2000);
        // The whole reply has 10 s, waited for in steps of 200 ms. A step without data gives up
        // only when the connection is gone, since a busy program may just be late.
        for (auto until = Clock::now() + 10s; !_socket.canReadLine() && Clock::now() < until;)
            if (!_socket.waitForReadyRead(200) && _socket.state() != QLocalSocket::ConnectedState) return {};
        if (!_socket.canReadLine()) return {};
        return QJsonDocument::fromJson(_socket.readLine()).object();
    }
    QJsonObject widget(const QString& name) { return ask({{"op", "widget"}, {"name", name}}); }
    // The widget showing `text`, of class `cls`, inside the widget named `within`.
    QJsonObject labelled(const QString& text, const QString& cls = {}, const QString& within = {}) {
        QJsonObject req{{"op", "widget"}, {"text", text}};
        if (!cls.isEmpty()) req["class"] = cls;
        if (!within.isEmpty()) req["within"] = within;
        return ask(req);
    }
    QStringList texts(const QString& name) {
        QStringList out;
        for (const auto& v : ask({{"op", "texts"}, {"name", name}}).value("texts").toArray()) out << v.toString();
        return out;
    }
    QJsonObject rows(const QString& name) { return ask({{"op", "rows"}, {"name", name}}); }
    QJsonObject windows() { return ask({{"op", "windows"}}); }
    bool screenshot(const std::string& path) {
        return ask({{"op", "screenshot"}, {"path", q(path)}}).value("saved").toBool();
    }

private:
    std::string _path;
    QLocalSocket _socket;
};

// One Arabic character is enough. Digits and punctuation shared between scripts do not count, and
// an empty string gives false.
bool arabic(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

// Both keys default to false, so an empty reply from ask() reads as not visible.
bool visible(const QJsonObject& w) { return w.value("found").toBool() && w.value("visible").toBool(); }

// Polls `ready` until it holds or `limit` passes.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
    // The condition is tested before the clock, so it runs at least once and again after the last
    // sleep. Callers also use this with a false expectation, to show that something does not
    // appear within the limit.
    for (auto until = Clock::now() + limit;;) {
        if (ready()) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// tcpdump on the scanner's lab interface, for every frame the scanner sends.
class Capture {
public:
    Capture(Lab& lab, const std::string& work) : _file(work + "/scanner.pcap"), _log(work + "/tcpdump.log") {
        // --immediate-mode delivers packets without buffering delay and -U writes each one to the
        // file as it comes, so a recent packet does not linger in memory. -Z root keeps tcpdump
        // from changing to another user, who might not be allowed to write into the work
        // directory.
        _dump.start({"/usr/bin/tcpdump", "-i", lab.scanner_if(), "-n", "--immediate-mode", "-U", "-Z", "root", "-w",
                     _file, "ether", "src", lab.scanner_mac()},
                    base_env(), _log);
        // tcpdump prints "listening on" when the interface is open; frames sent earlier would be
        // missing from the capture. Child sends its messages to the log, which is read afresh on
        // each poll.
        ready = wait_until(10s, [&] {
            std::ifstream in(_log);
            std::stringstream t;
            t << in.rdbuf();
            return t.str().find("listening on") != std::string::npos;
        });
    }
    // Stops the capture; the destination of every IPv4 packet captured.
    std::vector<std::string> destinations() {
        // SIGINT lets tcpdump write out and close its file in order, so the file is read only
        // after it has ended. kill_group() acts only if it is still running after 10 s.
        _dump.signal(SIGINT);
        _dump.wait_exit(10s);
        _dump.kill_group();
        std::string text;
        capture({"/usr/bin/tcpdump", "-r", _file, "-n", "ip"}, &text);
        std::vector<std::string> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // A line reads like "12:00:00.1 IP 10.77.0.1.40000 > 10.77.0.20.554: Flags". The
            // destination stands between the arrow and the next colon. The search for the colon
            // starts at the arrow because the time in front holds colons too.
            const auto gt = line.find(" > ");
            if (gt == std::string::npos) continue;
            std::string dst = line.substr(gt + 3, line.find(':', gt) - gt - 3);
            // "a.b.c.d.port" or "a.b.c.d" (ICMP)
            int dots = 0;
            for (size_t i = 0; i < dst.size(); ++i)
                if (dst[i] == '.' && ++dots == 4) dst.resize(i);
            out.push_back(dst);
        }
        return out;
    }
    bool ready = false;

private:
    std::string _file, _log;
    Child _dump;
};

// One lab host and the row the scan is to show for it.
struct HostRow {
    std::string host;
    std::string mac;     // real OUI from manuf, or empty for the lab's own
    int port;            // a TCP listener, 0 for none
    std::string vendor;  // expected vendor text (a part of it)
    std::string name;    // expected name
    std::string type;    // expected type label
    bool icmp_silent = false;
};

// An empty expectation switches off the check of that column, and an empty MAC leaves the lab's
// choice in place. The camera must stay in row 0, because the drawer part of the walk takes its
// MAC from there.
const std::vector<HostRow>& hosts_table() {
    static const std::vector<HostRow> rows = {
        {"cam", "28:57:BE:10:20:30", 554, "Hikvision", "lobby-cam.lab", "IP Camera"},
        {"nas", "00:11:32:0A:0B:0C", 5001, "Synology", "KVNAS", "Synology NAS"},
        {"printer", "00:1B:A9:44:55:66", 9100, "Brother", "kv-printer.local", "Printer"},
        {"pi", "B8:27:EB:01:02:03", 0, "Raspberry", "", "", true},
        {"dns", "", 0, "", "", ""},
    };
    return rows;
}

// What the walks share. A part that is not built is printed and collected without failing the
// test, while a picture that cannot be saved fails it but does not stop it.
class AcceptanceWalk : public ::testing::Test {
protected:
    void SetUp() override { KESTROVAN_REQUIRE_LAB(); }

    // A sub-step whose part of the program is not there yet.
    void not_built(const std::string& step, const std::string& what) {
        _not_built.push_back(step + ": " + what);
        std::printf("[ NOT BUILT ] %s: %s\n", step.c_str(), what.c_str());
        std::fflush(stdout);
    }
    // Numbers the pictures in the order they are taken, so the files sort like the walk: the first
    // of the long walk is acceptance_01_disclosure.png. GoogleTest makes a new fixture object for
    // each test, so the count starts again there.
    void shot(Probe& probe, const std::string& step) {
        char name[128];
        std::snprintf(name, sizeof name, "acceptance_%02d_%s.png", ++_shots, step.c_str());
        fs::create_directories(std::string(KESTROVAN_BUILD_DIR) + "/screenshots");
        EXPECT_TRUE(probe.screenshot(std::string(KESTROVAN_BUILD_DIR) + "/screenshots/" + name)) << name;
    }
    std::vector<std::string> _not_built;
    int _shots = 0;
};

// The output of one query on the database, opened read-only while the
// program runs. Queries are constants of this test, never outside input.
std::string sql(const std::string& db, const std::string& query, int* code = nullptr) {
    // The text keeps the line break that sqlite3 puts after each row, so comparisons must include
    // it, as in "Office A\n". An empty text can mean no rows or a failed query; `code` tells
    // which.
    std::string out;
    const int rc = capture({"/usr/bin/sqlite3", "-readonly", db, query}, &out);
    if (code) *code = rc;
    return out;
}

// Reads one key of app_settings.
std::optional<std::string> setting(const std::string& db, const std::string& key) {
    // A missing file, a failed query and a missing key all read as absent, so callers can poll
    // while the program is still setting up its database.
    if (!fs::exists(db)) return std::nullopt;
    int rc = 0;
    std::string out = sql(db, "SELECT value FROM app_settings WHERE key='" + key + "'", &rc);
    if (rc != 0) return std::nullopt;
    // A stored empty value is printed as a bare line break, so it gets past this test and comes
    // back as "", not as absent.
    if (out.empty()) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The parts build on each other: `scanned`, `row_of_host`, `labelled` and `switcher_gap` carry
// what was reached, and later parts skip or drop checks by them. ASSERT ends the walk where the
// next steps could not work; EXPECT records the failure and goes on. Locals are destroyed in
// reverse order, so the program ends before Xvfb, and Xvfb before the lab.
TEST_F(AcceptanceWalk, NewUserFirstSession) {
    LabSpec spec;
    spec.with_gateway = true;
    for (const auto& h : hosts_table()) {
        LabHostSpec hs{.name = h.host, .drop_icmp = h.icmp_silent};
        if (!h.mac.empty()) hs.mac = h.mac;
        spec.hosts.push_back(hs);
    }
    auto lab = Lab::create(spec);
    const std::string work = lab->work_dir();
    for (const auto& h : hosts_table())
        if (h.port) lab->start_tcp_listener(h.host, h.port);
    // One host for each way of finding a name: DNS for the camera, NetBIOS for the NAS and mDNS
    // for the printer. The Name column then shows each lookup at work on its own.
    lab->start_dnsmasq("dns", {{"lobby-cam.lab", lab->ip("cam")}});
    lab->start_nmbd("nas", "KVNAS", "KVGROUP");
    lab->start_avahi("printer", "kv-printer");

    // Started before the program, so that the program's first packet is captured as well.
    Capture dump(*lab, work);
    ASSERT_TRUE(dump.ready) << "tcpdump did not start";
    Xvfb x(work);
    ASSERT_FALSE(x.display.empty()) << "Xvfb gave no display";
    XInput input(x.display);
    ASSERT_TRUE(input.ok());

    // The profile lives in the work dir; the resolver asks the lab's DNS.
    const std::string home = work + "/home";
    // The empty first entry creates the home directory itself.
    for (const char* d : {"", "/.local/share", "/.config", "/.cache", "/.local/state", "/run"})
        fs::create_directories(home + d);
    // XDG_RUNTIME_DIR has to belong to its owner alone, with mode 0700; Qt complains about wider
    // permissions.
    fs::permissions(home + "/run", fs::perms::owner_all);
    const std::string resolv = work + "/resolv.conf";
    std::ofstream(resolv) << "nameserver " << lab->ip("dns") << "\n";
    const std::string db = home + "/.local/share/Kestrovan/kestrovan.db";
    const std::string socket = work + "/probe.sock";

    // Starts from the short base list. The HOME and XDG variables keep the profile in the work
    // directory, TZ and LANG make texts and times independent of the machine, and the Qt variables
    // select X11 and load the probe into the program.
    std::vector<std::string> env = base_env();
    for (const std::string& kv :
         {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_CACHE_HOME=" + home + "/.cache", "XDG_STATE_HOME=" + home + "/.local/state",
          "XDG_RUNTIME_DIR=" + home + "/run", std::string("TZ=UTC"), std::string("LANG=C.UTF-8"),
          "DISPLAY=" + x.display, std::string("QT_QPA_PLATFORM=xcb"),
          std::string("QT_PLUGIN_PATH=") + KESTROVAN_PROBE_PLUGIN_DIR, std::string("QT_QPA_GENERIC_PLUGINS=kestrovanprobe"),
          "KESTROVAN_PROBE_SOCKET=" + socket})
        env.push_back(kv);
    const std::string resolv_path = resolv;
    // A private mount namespace whose /etc/resolv.conf names the lab's DNS.
    auto private_resolver = [&resolv_path] {
        // Runs in the child between fork() and execve(), where only async-signal-safe work is
        // allowed, so it makes plain system calls on a path string prepared beforehand. If one of
        // them fails, the child exits with 126.
        if (unshare(CLONE_NEWNS) != 0) return false;
        // A new mount namespace can start with shared mounts. Without this step, which must
        // precede the bind mount, the replaced resolv.conf could spread to the namespace it was
        // copied from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        if (mount(resolv_path.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return false;
        // The script is started by the relative path scripts/run.sh, so the child must be in the
        // source directory before bash looks for it.
        return chdir(KESTROVAN_SOURCE_DIR) == 0;
    };
    auto start_program = [&](Child& prog, const std::string& log) {
        prog.start({"/bin/bash", "scripts/run.sh"}, env, log, private_resolver);
    };

    Probe probe(socket);
    auto main_window = [&]() -> QJsonObject {
        // Title and class must both fit, since another window could carry the same title. The
        // result is empty while there is no such window, or no program yet.
        for (const auto& w : probe.windows().value("windows").toArray())
            if (w.toObject().value("window_title").toString() == QLatin1String("Kestrovan") &&
                w.toObject().value("class").toString().contains(QLatin1String("MainWindow")))
                return w.toObject();
        return {};
    };
    auto click = [&](const QJsonObject& w) {
        // The position dates from the reply passed in, so the widget must not have moved since;
        // click_name() clicks right after its last look.
        const Rect r = rect_of(w);
        input.click(r.cx(), r.cy());
    };
    // Clicks the shown widget of that name once it is shown and enabled.
    auto click_name = [&](const QString& name, std::chrono::milliseconds limit = 10s) {
        // Returns false instead of failing the test, so each caller can choose between ending the
        // walk, recording a failure and skipping a part.
        QJsonObject w;
        if (!wait_until(limit, [&] {
                w = probe.widget(name);
                return visible(w) && w.value("enabled").toBool();
            }))
            return false;
        click(w);
        return true;
    };

    // The widget of that name once it is shown, or absent past `limit`.
    auto shown_widget = [&](const QString& name, std::chrono::milliseconds limit) -> std::optional<QJsonObject> {
        QJsonObject w;
        if (!wait_until(limit, [&] {
                w = probe.widget(name);
                return visible(w);
            }))
            return std::nullopt;
        return w;
    };

    // ---- start ----------------------------------------------------------------
    const QDateTime walk_start = QDateTime::currentDateTimeUtc();
    Child prog;
    start_program(prog, work + "/program-1.log");
    QJsonObject win;
    ASSERT_TRUE(wait_until(300s, [&] {
        win = main_window();
        return !win.isEmpty();
    })) << "no main window; see " << work << "/program-1.log";
    // The size an empty profile starts with. The rectangle is compared again after the language
    // change and after the restart, to show that the window neither moves nor loses its size.
    const Rect first_geometry = rect_of(win);
    EXPECT_EQ(first_geometry.w, 1366);
    EXPECT_EQ(first_geometry.h, 660);
    EXPECT_EQ(s(win.value("window_title").toString()), "Kestrovan");
    // Kept for the end of the run: the window is closed by its X id, as there is no title bar to
    // click without a window manager.
    const unsigned long win_id = win.value("win_id").toString().toULong();

    // ---- disclosure -----------------------------------------------------------
    ASSERT_TRUE(wait_until(20s, [&] { return visible(probe.widget("firstRunStartBtn")); })) << "no disclosure";
    // The disclosure has to block the window behind it; both regions must be usable again once it
    // is answered.
    EXPECT_FALSE(probe.widget("pageRegion").value("enabled").toBool()) << "the window behind stays usable";
    EXPECT_FALSE(probe.widget("sidebar").value("enabled").toBool()) << "the sidebar behind stays usable";
    // Nothing may count as disclosed before the user has answered. After Start the same key must
    // read "1".
    EXPECT_FALSE(setting(db, "telemetry.disclosed").has_value());
    ASSERT_TRUE(click_name("firstRunInspectorBtn"));
    EXPECT_TRUE(wait_until(5s, [&] { return visible(probe.widget("firstRunInspectorBody")); })) << "inspector closed";
    shot(probe, "disclosure");
    ASSERT_TRUE(click_name("firstRunStartBtn"));
    EXPECT_TRUE(wait_until(10s, [&] { return !visible(probe.widget("firstRunStartBtn")); }));
    // An absent setting compares unequal to "1", so the wait covers both a key not yet written and
    // one with another value.
    EXPECT_TRUE(wait_until(5s, [&] { return setting(db, "telemetry.disclosed") == "1"; }));
    // Only their presence matters here. The values are read through Consent after the program has
    // ended.
    for (const char* key : {"telemetry.update_check", "telemetry.crash_reports", "telemetry.analytics"})
        EXPECT_TRUE(setting(db, key).has_value()) << key << " not stored";
    EXPECT_TRUE(wait_until(5s, [&] { return probe.widget("pageRegion").value("enabled").toBool(); }));
    EXPECT_TRUE(probe.widget("sidebar").value("enabled").toBool());
    shot(probe, "start");

    // ---- Scan -----------------------------------------------------------------
    bool scanned = false;
    // A missing button is a failure, a missing dialog only a part not built. Either way `scanned`
    // stays false, and the parts that need a scan adapt to that.
    if (!click_name("scanSiteButton")) {
        ADD_FAILURE() << "no Scan button";
    } else {
        const auto dialog = shown_widget("authDialog", 10s);
        if (!dialog) {
            not_built("Scan", "no authorization dialog after Scan");
        } else {
            EXPECT_TRUE(dialog->value("frameless").toBool());
            // Both centres are rounded down, so one pixel of difference is allowed. In a window
            // 1366 wide, a dialog 401 wide starts at 482: its centre is 682 and the window's is
            // 683.
            const Rect d = rect_of(*dialog), m = rect_of(main_window());
            EXPECT_LE(std::abs(d.cx() - m.cx()), 1) << "dialog not centred";
            EXPECT_LE(std::abs(d.cy() - m.cy()), 1) << "dialog not centred";
            shot(probe, "scan_dialog");
            ASSERT_TRUE(click_name("authAcceptButton"));
            EXPECT_TRUE(wait_until(5s, [&] { return !visible(probe.widget("authDialog")); }));
            EXPECT_TRUE(wait_until(5s, [&] { return setting(db, "scan_authorization").has_value(); }))
                << "scan_authorization not stored";
            scanned = true;
        }
    }

    // ---- lab /24 --------------------------------------------------------------
    std::map<std::string, int> row_of_host;
    if (scanned) {
        QJsonObject table;
        auto row_count = [&] { return probe.rows("deviceTable").value("rows").toArray().size(); };
        // While the scan runs the button reads "Stop" and the progress line shows.
        auto running = [&] {
            return probe.widget("scanSiteButton").value("text").toString() == QLatin1String("Stop") &&
                   visible(probe.widget("scanProgressTrack"));
        };
        // Read in this order, a row seen before a running state proves the row came first.
        bool row_while_running = false;
        if (!wait_until(20s, [&] {
                if (row_count() == 0) return false;
                row_while_running = running();
                return true;
            })) {
            not_built("lab /24", "no row appears after Accept (the scan run does not start)");
        } else {
            EXPECT_TRUE(row_while_running) << "the first row showed only after the scan had ended";
            shot(probe, "first_rows");
            EXPECT_TRUE(wait_until(120s, [&] {
                return probe.widget("scanSiteButton").value("text").toString() == QLatin1String("Scan Site") &&
                       !visible(probe.widget("scanProgressTrack"));
            })) << "the scan does not end";
            // Every live host once: the scanner, the gateway and the table's hosts.
            const size_t live = hosts_table().size() + 2;
            // Done once every row is enriched: no cell waits ("…") any more.
            auto settled = [&] {
                // The last reply stays in `table`, so the checks below judge the very rows that
                // passed here. Too few rows keep the wait going; too many do not, and the exact
                // comparison of the row count catches them.
                table = probe.rows("deviceTable");
                const QJsonArray rows = table.value("rows").toArray();
                if (rows.size() < static_cast<qsizetype>(live)) return false;
                for (const auto& r : rows)
                    for (const auto& c : r.toObject().value("cells").toArray())
                        if (c.toString() == QStringLiteral("\u2026")) return false;
                return true;
            };
            EXPECT_TRUE(wait_until(120s, settled)) << "rows: " << row_count();
            const QJsonArray headers = table.value("headers").toArray();
            // Columns are found by a word in their header, ignoring case, so a moved column does
            // not upset the checks in this part.
            auto column = [&](const char* word) {
                for (int c = 0; c < headers.size(); ++c)
                    if (headers[c].toString().contains(QLatin1String(word), Qt::CaseInsensitive)) return c;
                return -1;
            };
            // A column not found is -1. cell() turns that into "<no column>", so the check fails
            // with a readable text instead of reading out of range.
            const int c_ip = column("IP"), c_vendor = column("Vendor"), c_name = column("Name"),
                      c_type = column("Label"), c_latency = column("Latency");
            const QJsonArray rows = table.value("rows").toArray();
            EXPECT_EQ(rows.size(), static_cast<qsizetype>(live)) << s(QString::fromUtf8(QJsonDocument(table).toJson()));
            // The order of the rows is not assumed; each host is found by its address. Later parts
            // take an empty row_of_host to mean that no scan gave rows, and its size plus 2 as the
            // expected number of rows.
            for (int r = 0; r < rows.size(); ++r) {
                const QJsonArray cells = rows[r].toObject().value("cells").toArray();
                for (const auto& h : hosts_table())
                    if (c_ip >= 0 && cells[c_ip].toString() == q(lab->ip(h.host))) row_of_host[h.host] = r;
            }
            for (const auto& h : hosts_table()) {
                SCOPED_TRACE(h.host);
                ASSERT_TRUE(row_of_host.count(h.host)) << "no row for " << lab->ip(h.host);
                const QJsonArray cells = rows[row_of_host[h.host]].toObject().value("cells").toArray();
                auto cell = [&](int c) { return c >= 0 ? s(cells[c].toString()) : std::string("<no column>"); };
                if (!h.vendor.empty()) EXPECT_NE(cell(c_vendor).find(h.vendor), std::string::npos) << cell(c_vendor);
                if (!h.name.empty()) EXPECT_EQ(cell(c_name), h.name);
                if (!h.type.empty()) EXPECT_EQ(cell(c_type), h.type);
                // This host drops ICMP, so no round trip can be measured by ping, and the cell
                // must be empty or hold a dash.
                if (h.icmp_silent) EXPECT_TRUE(cell(c_latency).empty() || cell(c_latency) == "\u2014") << cell(c_latency);
            }
            // The strip counts every row; the typed hosts carry a label suggestion.
            int labelled_rows = 0;
            // Each filled Label cell counts, suggestions included, and the number in the status
            // strip must equal this count.
            for (const auto& r : rows)
                if (c_type >= 0 && !r.toObject().value("cells").toArray()[c_type].toString().isEmpty()) ++labelled_rows;
            // The camera, the NAS and the printer have an expected type, which makes three at
            // least.
            EXPECT_GE(labelled_rows, 3);
            EXPECT_EQ(s(probe.widget("statusDevices").value("text").toString()), std::to_string(live) + " devices");
            const QJsonObject labelled_count = probe.widget("statusLabeled");
            EXPECT_TRUE(visible(labelled_count));
            EXPECT_EQ(s(labelled_count.value("text").toString()), std::to_string(labelled_rows) + " labeled");
            EXPECT_FALSE(visible(probe.widget("statusConflicts"))) << "a conflict in a lab of distinct addresses";
            EXPECT_FALSE(visible(probe.widget("statusWarnings"))) << "a slow device on a veth lab";
            EXPECT_TRUE(probe.widget("statusScan").value("text").toString().startsWith(QLatin1String("Scan completed in ")))
                << s(probe.widget("statusScan").value("text").toString());
            shot(probe, "lab_scan");
        }
    }

    // ---- drawer ---------------------------------------------------------------
    const std::string cam_mac = hosts_table()[0].mac;
    // The markup must come through letter for letter: the database, the table, the editor and the
    // export are each compared with this very text.
    const std::string lobby = "Lobby <b>cam</b>";
    bool labelled = false;
    // Finds the row anew on each call, since it may move. This part and the next ones use fixed
    // columns: 1 is the address, 3 the vendor and 7 the label. The result is empty when the camera
    // has no row.
    auto cam_row = [&] {
        for (const auto& r : probe.rows("deviceTable").value("rows").toArray())
            if (r.toObject().value("cells").toArray()[1].toString() == q(lab->ip("cam"))) return r.toObject();
        return QJsonObject{};
    };
    if (row_of_host.empty()) {
        not_built("drawer", "needs the scan's rows");
    } else {
        // The vendor cell: the address cell is a link of its own.
        const QJsonObject row = cam_row();
        const QJsonArray cells = row.value("cell_rects").toArray();
        // Index 3 is used next, so at least four rectangles must be there.
        ASSERT_GT(cells.size(), 3);
        // rect_of() looks for a "rect" key, so the bare rectangle of the cell is wrapped in one.
        const Rect vendor = rect_of(QJsonObject{{"rect", cells[3]}});
        input.click(vendor.cx(), vendor.cy());
        if (!wait_until(10s, [&] { return visible(probe.widget("deviceDrawerPanel")); })) {
            not_built("drawer", "a row click opens no drawer");
        } else {
            QStringList texts;
            // The panel can be visible before its contents are filled in, so the wait is for the
            // address itself. The last reply stays in `texts` for the checks that follow.
            EXPECT_TRUE(wait_until(5s, [&] {
                texts.clear();
                for (const auto& v : probe.ask({{"op", "texts"}, {"name", "deviceDrawerPanel"}}).value("texts").toArray())
                    texts << v.toString();
                return texts.contains(q(lab->ip("cam")));
            })) << s(texts.join('|'));
            for (const std::string& want : {lab->ip("cam"), cam_mac, std::string("Hangzhou Hikvision Digital Technology Co.,Ltd."),
                                            std::string("lobby-cam.lab")})
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(q(want)); }))
                    << want << " not in the drawer: " << s(texts.join('|'));
            shot(probe, "drawer");

            // ---- label ----------------------------------------------------------
            if (click_name("drawerLabelInput")) {
                // Selects what the editor holds, so that the typing replaces it instead of adding
                // to it.
                input.chord("Control_L", "a");
                input.type(lobby);
                input.key("Return");
                labelled = wait_until(5s, [&] {
                    return sql(db, "SELECT label FROM device_labels WHERE mac='" + cam_mac + "'") == lobby + "\n";
                });
                EXPECT_TRUE(labelled) << "label not stored by MAC";
                EXPECT_TRUE(wait_until(5s, [&] { return cam_row().value("cells").toArray()[7].toString() == q(lobby); }))
                    << "row label: " << s(cam_row().value("cells").toArray()[7].toString());
                EXPECT_EQ(s(probe.widget("drawerLabelInput").value("text").toString()), lobby);
                shot(probe, "label");
            } else {
                ADD_FAILURE() << "no label editor in the drawer";
            }
            if (click_name("drawerCloseBtn"))
                EXPECT_TRUE(wait_until(5s, [&] { return !visible(probe.widget("deviceDrawerPanel")); }));
        }
    }

    // ---- export ---------------------------------------------------------------
    if (row_of_host.empty()) {
        not_built("export", "needs the scan's rows");
    } else if (click_name("exportButton")) {
        const auto name_edit = shown_widget("fileNameEdit", 10s);
        if (!name_edit) {
            not_built("export", "Export CSV opens no save dialog");
        } else {
            const std::string csv = work + "/export.csv";
            click(*name_edit);
            input.chord("Control_L", "a");
            // An absolute path is typed into the name field, so the folder in which the dialog
            // opened does not matter.
            input.type(csv);
            shot(probe, "export_dialog");
            input.key("Return");
            std::string bytes;
            // Waits until the dialog is gone and the file holds more than the three bytes of the
            // byte order mark, because a file just created may still be empty. `bytes` keeps the
            // last reading for the checks below.
            EXPECT_TRUE(wait_until(10s, [&] {
                std::ifstream in(csv, std::ios::binary);
                std::stringstream b;
                b << in.rdbuf();
                bytes = b.str();
                return !visible(probe.widget("fileNameEdit")) && bytes.size() > 3;
            })) << "no file written";
            EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "no BOM";
            // Each LF ends a line, and an LF without a CR before it is counted as bare as well:
            // "a\r\nb\n" gives 2 lines and 1 bare LF. The test for i == 0 guards the look back at
            // the byte before.
            size_t lines = 0, bare_lf = 0;
            for (size_t i = 0; i < bytes.size(); ++i)
                if (bytes[i] == '\n') {
                    ++lines;
                    if (i == 0 || bytes[i - 1] != '\r') ++bare_lf;
                }
            EXPECT_EQ(bare_lf, 0u) << "lines not ended by CRLF";
            // Five hosts of the table, the scanner, the gateway and the header: 5 + 2 + 1 = 8.
            EXPECT_EQ(lines, row_of_host.size() + 2 + 1) << "one line per row and a header";
            EXPECT_NE(bytes.find("IP"), std::string::npos) << "no header";
            if (labelled) EXPECT_NE(bytes.find(lobby), std::string::npos) << "label not in the export";
        }
    }

    // ---- sites ----------------------------------------------------------------
    // The switcher's inset from the sidebar's leading edge, and the first site's row count.
    std::optional<int> switcher_gap;
    size_t office_a_rows = 0;
    // The first site's addresses as its table showed them.
    std::set<std::string> office_a_ips;
    if (row_of_host.empty()) {
        not_built("sites", "needs the scan's rows");
    } else {
        const QJsonObject nav = probe.labelled(QStringLiteral("Sites"), QStringLiteral("QLabel"));
        ASSERT_TRUE(visible(nav)) << "no Sites entry in the sidebar";
        click(nav);
        ASSERT_TRUE(click_name("sitesNewBtn")) << "no + New site";
        // A new site starts with its name in an editor. Keys typed before that editor has the
        // focus would go elsewhere.
        ASSERT_TRUE(wait_until(5s, [&] { return probe.widget("siteRenameInput").value("focus").toBool(); }))
            << "the new site's name is not being edited";
        input.chord("Control_L", "a");
        input.type("Office A");
        input.key("Return");
        QJsonObject open;
        // The button is found by its text alone, so it must be the only match; with two of them
        // the click could open the wrong site.
        ASSERT_TRUE(wait_until(5s, [&] {
            open = probe.labelled(QStringLiteral("Open"), QStringLiteral("QPushButton"));
            return visible(open) && open.value("count").toInt() == 1;
        })) << "no Open button for the one site";
        EXPECT_TRUE(wait_until(5s, [&] { return sql(db, "SELECT name FROM sites") == "Office A\n"; }))
            << "site not stored";
        shot(probe, "sites");
        click(open);
        ASSERT_TRUE(click_name("scanSiteButton"));
        // Here the wait is meant to run out: the authorization was stored at the first scan, so no
        // dialog may appear within these 2 s.
        EXPECT_FALSE(wait_until(2s, [&] { return visible(probe.widget("authDialog")); })) << "Scan asked again";
        EXPECT_TRUE(wait_until(120s, [&] {
            // "0\n" means no snapshot yet, and an empty text means that the query itself failed,
            // for instance on a locked file. Both keep the wait going.
            const std::string out = sql(db, "SELECT count(*) FROM site_snapshots");
            return out != "0\n" && !out.empty();
        })) << "the site's scan saved no snapshot";
        // Back to "Scan Site", wide enough for it as soon as it reads so.
        QJsonObject scan_button;
        EXPECT_TRUE(wait_until(5s, [&] {
            scan_button = probe.widget("scanSiteButton");
            return scan_button.value("text").toString() == QLatin1String("Scan Site");
        })) << s(scan_button.value("text").toString());
        // hint_w is the width the button asks for with its present text, taken from the same reply
        // as its rectangle. A button still as narrow as it was for "Stop" would cut the longer
        // text.
        EXPECT_GE(rect_of(scan_button).w, scan_button.value("hint_w").toInt()) << "Scan button clipped";
        shot(probe, "site_scan");

        // The first site's rows as its scan left them: addresses and labels.
        auto shown_rows = [&] {
            // Keyed by address, so the order of the rows is lost and a repeated address would
            // count once. Two results can then be compared as sets of hosts.
            std::map<std::string, std::string> label_of_ip;
            for (const auto& r : probe.rows("deviceTable").value("rows").toArray()) {
                const QJsonArray cells = r.toObject().value("cells").toArray();
                label_of_ip[s(cells[1].toString())] = s(cells[7].toString());
            }
            return label_of_ip;
        };
        const std::map<std::string, std::string> office_a = shown_rows();
        EXPECT_EQ(office_a.size(), row_of_host.size() + 2);
        office_a_rows = office_a.size();
        for (const auto& [ip, label] : office_a) office_a_ips.insert(ip);
        // at() would throw on a missing address and cut the walk short. With the count() test
        // before it, the empty text simply fails the comparison.
        if (labelled) EXPECT_EQ(office_a.count(lab->ip("cam")) ? office_a.at(lab->ip("cam")) : "", lobby);
        auto rows_text = [](const std::map<std::string, std::string>& rows) {
            std::string out;
            for (const auto& [ip, label] : rows) out += ip + "=" + label + "; ";
            return out;
        };
        // sql() leaves a line break after the id while setting() strips it, so the waits below add
        // "\n" to the setting before they compare. An absent setting becomes a bare line break and
        // equals no id.
        const std::string office_a_id = sql(db, "SELECT id FROM sites WHERE name='Office A'");
        EXPECT_EQ(sql(db, "SELECT count(*) FROM snapshot_devices WHERE site_id=(SELECT id FROM sites WHERE name='Office A')"),
                  std::to_string(office_a.size()) + "\n");

        // A second site, opened from the Sites page: it has no snapshot, so the table empties.
        click(probe.labelled(QStringLiteral("Sites"), QStringLiteral("QLabel")));
        ASSERT_TRUE(click_name("sitesNewBtn")) << "no + New site";
        ASSERT_TRUE(wait_until(5s, [&] { return probe.widget("siteRenameInput").value("focus").toBool(); }));
        input.chord("Control_L", "a");
        input.type("Office B");
        input.key("Return");
        // Office A is current: the only Open button is Office B's.
        ASSERT_TRUE(wait_until(5s, [&] {
            open = probe.labelled(QStringLiteral("Open"), QStringLiteral("QPushButton"));
            // Only a label inside sitesCard counts, not the same name shown elsewhere in the
            // window.
            return visible(open) && open.value("count").toInt() == 1 &&
                   visible(probe.labelled(QStringLiteral("Office B"), QStringLiteral("QLabel"), QStringLiteral("sitesCard")));
        })) << "no Open button for Office B";
        EXPECT_EQ(sql(db, "SELECT name FROM sites ORDER BY id"), "Office A\nOffice B\n");
        click(open);
        const std::string office_b_id = sql(db, "SELECT id FROM sites WHERE name='Office B'");
        EXPECT_TRUE(wait_until(5s, [&] { return setting(db, "current_site_id").value_or("") + "\n" == office_b_id; }))
            << "Office B is not the current site";
        EXPECT_TRUE(wait_until(5s, [&] {
            return visible(probe.widget("scanEmptyState")) && shown_rows().empty() &&
                   probe.widget("siteSelector").value("text").toString().startsWith(QLatin1String("Office B"));
        })) << "the second site shows rows or another name";
        // This site was not scanned, so there is no earlier scan for the banner to announce.
        EXPECT_FALSE(visible(probe.widget("lastScanBanner")));
        shot(probe, "second_site");

        // Back to the first site through the sidebar's switcher.
        ASSERT_TRUE(click_name("headerChevron")) << "no site switcher";
        const auto switcher = shown_widget("siteSwitcherPopup", 5s);
        ASSERT_TRUE(switcher) << "the switcher does not open";
        // Measured left to right: the popup's left edge less the sidebar's. It is set only when
        // the walk gets this far, so the restart and the database part take its presence as the
        // condition for their own site checks.
        switcher_gap = rect_of(*switcher).x - rect_of(probe.widget("sidebar")).x;
        // The scanned site first with its count, then the one never scanned.
        const QStringList listed = probe.texts(QStringLiteral("siteSwitcherPopup"));
        // Names and counts alternate in the order of the list. With seven rows the expected text
        // is "Office A|7|Office B|—".
        EXPECT_EQ(s(listed.join('|')), "Office A|" + std::to_string(office_a.size()) + "|Office B|\u2014")
            << s(listed.join('|'));
        shot(probe, "switcher");
        const QJsonObject first =
            probe.labelled(QStringLiteral("Office A"), QStringLiteral("QLabel"), QStringLiteral("siteSwitcherPopup"));
        ASSERT_TRUE(visible(first)) << "Office A not in the switcher";
        click(first);
        EXPECT_TRUE(wait_until(5s, [&] { return !visible(probe.widget("siteSwitcherPopup")); }))
            << "the switcher stays open";
        EXPECT_TRUE(wait_until(5s, [&] { return setting(db, "current_site_id").value_or("") + "\n" == office_a_id; }))
            << "Office A is not the current site again";
        // The same addresses; the saved label is looked up again by MAC, while
        // the scan's type suggestions are not part of a snapshot.
        std::map<std::string, std::string> restored;
        // Compares the addresses only. Both maps are sorted by address, so equal sets line up pair
        // by pair, and the size test in front keeps std::equal from running past the end of b.
        auto same_hosts = [](const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
        };
        EXPECT_TRUE(wait_until(5s, [&] {
            restored = shown_rows();
            return same_hosts(restored, office_a);
        })) << "the first site's snapshot is not shown: " << rows_text(restored) << " instead of " << rows_text(office_a);
        if (labelled) EXPECT_EQ(restored.count(lab->ip("cam")) ? restored.at(lab->ip("cam")) : "", lobby);
        EXPECT_TRUE(visible(probe.widget("lastScanBanner"))) << "restored rows not marked as not live";
        EXPECT_TRUE(probe.widget("statusScan").value("text").toString().startsWith(QLatin1String("Last scan: ")))
            << s(probe.widget("statusScan").value("text").toString());
        EXPECT_TRUE(probe.widget("siteSelector").value("text").toString().startsWith(QLatin1String("Office A")));
        shot(probe, "switch_back");
    }

    // ---- language -------------------------------------------------------------
    {
        const QJsonObject nav = probe.labelled(QStringLiteral("Settings"), QStringLiteral("QLabel"));
        ASSERT_TRUE(visible(nav)) << "no Settings entry in the sidebar";
        click(nav);
        QJsonObject arabic_button;
        ASSERT_TRUE(wait_until(10s, [&] {
            arabic_button = probe.labelled(QStringLiteral("العربية"), QStringLiteral("QLabel"));
            return visible(arabic_button);
        })) << "no Arabic language button";
        click(arabic_button);
        // The choice is stored at once but applies at the next start: the notice already comes in
        // Arabic, while the layout must still run left to right.
        EXPECT_TRUE(wait_until(5s, [&] { return setting(db, "ui.language") == "ar"; }));
        const auto toast = shown_widget("toastLabel", 5s);
        EXPECT_TRUE(toast) << "no notice";
        // The EXPECT above does not end the test, so the notice may be absent here and must not be
        // dereferenced unchecked.
        const QString notice = toast ? toast->value("text").toString() : QString();
        EXPECT_TRUE(arabic(notice)) << "notice not in Arabic: " << s(notice);
        shot(probe, "language");
        EXPECT_FALSE(probe.windows().value("rtl").toBool()) << "the language changed before the restart";
        const Rect now = rect_of(main_window());
        EXPECT_EQ(now.w, first_geometry.w);
        EXPECT_EQ(now.h, first_geometry.h);
    }

    // ---- quit, start, quit ------------------------------------------------------
    input.close_window(win_id);
    // Code 0 shows an ordinary end. A crash by signal would give 128 plus its number, and a
    // program that still runs gives an absent value.
    EXPECT_EQ(prog.wait_exit(20s), std::optional<int>(0)) << "first quit";
    // Kills a program that did not quit in time, so that the second run does not share the
    // database and the probe's socket with it. After an ordinary exit this does nothing.
    prog.kill_group();

    Child again;
    start_program(again, work + "/program-2.log");
    QJsonObject win2;
    // The probe object is used again: ask() finds its old connection gone and connects to the
    // second run.
    ASSERT_TRUE(wait_until(120s, [&] {
        win2 = main_window();
        return !win2.isEmpty();
    })) << "no main window after the restart";
    const Rect second = rect_of(win2);
    // Without a window manager there is no title bar; Qt's restore keeps room
    // for one above the window, so the top may move down by that much once.
    EXPECT_EQ(second.x, first_geometry.x);
    // A first y of 100 allows 100 to 140 now, while x and the size must match exactly.
    EXPECT_GE(second.y, first_geometry.y);
    EXPECT_LE(second.y, first_geometry.y + 40);
    EXPECT_EQ(second.w, first_geometry.w);
    EXPECT_EQ(second.h, first_geometry.h);
    EXPECT_TRUE(win2.value("rtl").toBool()) << "not right to left";
    // The restart shows no disclosure.
    EXPECT_FALSE(wait_until(2s, [&] { return visible(probe.widget("firstRunStartBtn")); }));
    const QString scan_text = probe.widget("scanSiteButton").value("text").toString();
    EXPECT_TRUE(arabic(scan_text)) << "Scan button not in Arabic: " << s(scan_text);
    if (switcher_gap) {
        // The current site's snapshot opens the page, marked as not live.
        EXPECT_TRUE(wait_until(10s, [&] {
            return probe.rows("deviceTable").value("rows").toArray().size() == static_cast<qsizetype>(office_a_rows) &&
                   visible(probe.widget("lastScanBanner"));
        })) << "the restart does not show the current site's snapshot";
        EXPECT_TRUE(arabic(probe.widget("lastScanText").value("text").toString()));
        shot(probe, "restart_ar");
        // Right to left the switcher hangs from the sidebar's right edge, as far in.
        ASSERT_TRUE(click_name("headerChevron"));
        const auto switcher = shown_widget("siteSwitcherPopup", 5s);
        ASSERT_TRUE(switcher) << "the switcher does not open";
        const Rect bar = rect_of(probe.widget("sidebar")), pop = rect_of(*switcher);
        // The mirror image of the earlier measurement: the sidebar's right edge less the popup's
        // right edge. With a gap of 10 and a sidebar that ends at 1366, the popup must end at
        // 1356.
        EXPECT_EQ(bar.x + bar.w - (pop.x + pop.w), *switcher_gap);
        EXPECT_TRUE(arabic(probe.widget("switcherManage").value("text").toString()));
        shot(probe, "switcher_ar");
        input.key("Escape");
        EXPECT_TRUE(wait_until(5s, [&] { return !visible(probe.widget("siteSwitcherPopup")); }))
            << "Escape leaves the switcher open";
    }
    if (scanned && click_name("scanSiteButton")) {
        // The acknowledgment holds: the scan runs without asking again ...
        const bool running = wait_until(10s, [&] { return visible(probe.widget("scanProgressTrack")); });
        // Looked at only after the wait above, so that a dialog would have had time to appear.
        EXPECT_FALSE(visible(probe.widget("authDialog"))) << "Scan asked again";
        EXPECT_TRUE(running) << "the scan after the restart does not start";
        shot(probe, "restart_scan_ar");
        // ... and Stop ends it early: the strip says it stopped, not that it completed.
        if (running) {
            // The same button stops a running scan. It is found by its object name, because its
            // text is now Arabic.
            ASSERT_TRUE(click_name("scanSiteButton")) << "no Stop button";
            EXPECT_TRUE(wait_until(60s, [&] { return !visible(probe.widget("scanProgressTrack")); }))
                << "the stopped scan does not end";
            const QString strip = probe.widget("statusScan").value("text").toString();
            EXPECT_TRUE(strip.startsWith(QString::fromUtf8("توقف الفحص بعد "))) << s(strip);
            shot(probe, "stopped_ar");
        }
    } else {
        shot(probe, "restart_scan_ar");
    }
    input.close_window(win2.value("win_id").toString().toULong());
    // The program has to be gone before the stores below open its database; the kill that follows
    // makes sure of it.
    EXPECT_EQ(again.wait_exit(20s), std::optional<int>(0)) << "second quit";
    again.kill_group();

    // ---- the database after the program ----------------------------------------
    // Read back through the program's own stores, then checked whole.
    {
        const QString path = q(db);
        // One store for both readers below: Consent and StoreAuthorizationProvider are each given
        // this pointer.
        auto settings = std::make_shared<storage::SettingsStore>(path);
        // The marker makes a missing key show up in the failure text as "<unset>" instead of as an
        // empty value.
        EXPECT_EQ(s(settings->get(storage::UI_LANGUAGE).value_or("<unset>")), "ar");

        // The disclosure completed with the switches as the user left them.
        telemetry::Consent consent(settings);
        EXPECT_TRUE(consent.disclosure_completed());
        // The walk touched none of the switches, so these are the settings the disclosure starts
        // with: update check and crash reports on, analytics off.
        for (const auto& [channel, on] : {std::pair{telemetry::UPDATE, true}, std::pair{telemetry::CRASH, true},
                                          std::pair{telemetry::ANALYTICS, false}}) {
            SCOPED_TRACE(s(channel));
            // Checked apart from the value, because a default could make is_enabled() come out
            // right even if nothing had been written.
            EXPECT_TRUE(settings->get(telemetry::SWITCH_KEY.at(channel)).has_value()) << "switch not stored";
            EXPECT_EQ(consent.is_enabled(channel), on);
        }

        // The one acknowledgment, stamped during the walk.
        EXPECT_TRUE(storage::StoreAuthorizationProvider(settings).is_authorized());
        const QString acknowledged = settings->get(storage::ACK_KEY).value_or(QString());
        const QDateTime at = QDateTime::fromString(acknowledged, Qt::ISODateWithMs);
        EXPECT_TRUE(at.isValid()) << s(acknowledged);
        EXPECT_EQ(at.offsetFromUtc(), 0) << s(acknowledged);
        // One second of slack allows for a stamp cut to whole seconds: for a walk started at
        // 10:00:00.700, a stamp of 10:00:00 still passes.
        EXPECT_GE(at, walk_start.addSecs(-1)) << s(acknowledged);
        EXPECT_LE(at, QDateTime::currentDateTimeUtc()) << s(acknowledged);

        storage::LabelStore labels(path);
        if (labelled) {
            EXPECT_EQ(s(labels.get(q(cam_mac)).value_or("<unset>")), lobby);
            // Only the camera was labelled by hand; the suggestions shown for other rows must not
            // have been stored as labels.
            EXPECT_EQ(labels.all().size(), 1u);
        }

        if (switcher_gap) {
            storage::SiteStore sites(path);
            const std::vector<storage::Site> listed = sites.list_sites();
            // Ends the walk on a wrong count, since both entries are indexed next.
            ASSERT_EQ(listed.size(), 2u);
            const storage::Site& a = listed[0];
            const storage::Site& b = listed[1];
            EXPECT_EQ(s(a.name), "Office A");
            EXPECT_EQ(s(b.name), "Office B");
            EXPECT_EQ(sites.current_site_id(), std::optional<std::int64_t>(a.id)) << "not the site last switched to";
            EXPECT_EQ(s(a.subnet), lab->subnet());
            EXPECT_EQ(a.last_device_count, std::optional<std::int64_t>(static_cast<std::int64_t>(office_a_rows)));
            // Absent, not 0: a site that was not scanned is kept apart from one whose scan found
            // nothing, and the switcher showed a dash for it.
            EXPECT_FALSE(b.last_device_count.has_value());
            EXPECT_FALSE(b.last_scanned.has_value());
            EXPECT_FALSE(sites.load_snapshot(b.id).has_value()) << "a snapshot for the site never scanned";

            const std::optional<storage::SiteSnapshot> snap = sites.load_snapshot(a.id);
            ASSERT_TRUE(snap.has_value()) << "no snapshot for Office A";
            // One save has to leave the same stamp in the site's row and in the snapshot. They are
            // compared as text, so a difference in format fails too.
            EXPECT_EQ(snap->scanned_at, a.last_scanned.value_or(QString())) << "snapshot and site row stamped apart";
            EXPECT_EQ(s(snap->subnet), lab->subnet());
            // A set drops duplicates, so the number of devices is compared as well: eight entries
            // with seven distinct addresses would pass the first check and fail the second.
            std::set<std::string> stored_ips;
            for (const auto& d : snap->devices) stored_ips.insert(s(d.ip));
            EXPECT_EQ(stored_ips, office_a_ips) << "stored rows differ from the rows shown";
            EXPECT_EQ(snap->devices.size(), office_a_rows) << "an address stored twice";
            // The lab's hosts with the MACs they were given.
            for (const auto& h : hosts_table()) {
                // The table gives no MAC for this host, so there is nothing to compare it with.
                if (h.mac.empty()) continue;
                const auto d = std::find_if(snap->devices.begin(), snap->devices.end(),
                                            [&](const DeviceEntry& e) { return s(e.ip) == lab->ip(h.host); });
                ASSERT_NE(d, snap->devices.end()) << h.host << " not in the snapshot";
                EXPECT_EQ(s(d->mac.value_or("<none>")), h.mac) << h.host;
            }
        }
    }
    // Starts at -1, so a 0 afterwards shows that sqlite3 really ran and ended well.
    int check_rc = -1;
    EXPECT_EQ(sql(db, "PRAGMA integrity_check", &check_rc), "ok\n");
    EXPECT_EQ(check_rc, 0);

    // ---- the capture --------------------------------------------------------------
    // Broadcast, mDNS and the toolkit's Internet target (its DNS check asks the lab's server).
    const std::set<std::string> allowed_outside = {"255.255.255.255", "224.0.0.251",
                                                   config::TOOLKIT_INET_PROBE_ADDRESS};
    const std::string subnet = lab->subnet();
    const std::string prefix = subnet.substr(0, subnet.rfind('.') + 1);
    // This call stops the capture, so it stands after both runs of the program and covers them
    // together. Each stray packet is a failure of its own, and the report names every destination.
    for (const auto& dst : dump.destinations()) {
        if (dst.rfind(prefix, 0) == 0 || allowed_outside.count(dst)) continue;
        ADD_FAILURE() << "packet to " << dst << " outside the lab";
    }

    for (const auto& n : _not_built) RecordProperty("not_built", n);
}

// A profile an older version or a failing disk left with one device row that
// cannot be read: the real program still opens on the scan page with the rest
// of the snapshot, says once what it could not read, and leaves the row stored.
TEST_F(AcceptanceWalk, ADamagedSnapshotRowStillOpensTheScanPage) {
    LabSpec spec;
    // This walk starts no scan, so one host and no gateway are enough. The lab serves for its work
    // directory and for the subnet stored with the site.
    spec.with_gateway = false;
    spec.hosts = {{.name = "h1"}};
    auto lab = Lab::create(spec);
    const std::string work = lab->work_dir();
    Xvfb x(work);
    ASSERT_FALSE(x.display.empty()) << "Xvfb gave no display";

    const std::string home = work + "/home";
    for (const char* d : {"", "/.local/share/Kestrovan", "/.config", "/.cache", "/.local/state", "/run"})
        fs::create_directories(home + d);
    fs::permissions(home + "/run", fs::perms::owner_all);
    const std::string db = home + "/.local/share/Kestrovan/kestrovan.db";
    {
        // Both stores are destroyed at the end of this block, before sqlite3 and then the program
        // open the same file.
        storage::SiteStore sites(q(db));
        storage::SettingsStore settings(q(db));
        const storage::Site site = sites.create(QStringLiteral("Villa"), q(lab->subnet()));
        sites.set_current(site.id);
        std::vector<DeviceEntry> devices;
        for (int i = 2; i <= 4; ++i)
            devices.emplace_back(QStringLiteral("online"), QStringLiteral("10.77.0.%1").arg(i),
                                 QStringLiteral("AA:00:00:00:00:0%1").arg(i), QStringLiteral("Acme"), QString(), 1.0);
        sites.save_snapshot(site.id, q(lab->subnet()), devices, QStringLiteral("2026-01-01T06:27:55+00:00"));
        // Seen and answered already, so that nothing but the page shows.
        settings.set_bool(telemetry::KEY_DISCLOSED, true);
        for (const QString& key : {telemetry::KEY_UPDATE, telemetry::KEY_CRASH, telemetry::KEY_ANALYTICS})
            settings.set_bool(key, false);
    }
    // Changes one row without going through the store, because "x" is no port number. It must
    // happen before the program starts and reads the snapshot, and the test ends here if it fails,
    // since the later checks rest on this row.
    ASSERT_EQ(capture({"/usr/bin/sqlite3", db, "UPDATE snapshot_devices SET ports = '80,x' WHERE seq = 1"}, nullptr), 0);

    const std::string socket = work + "/probe.sock";
    std::vector<std::string> env = base_env();
    for (const std::string& kv :
         {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_CACHE_HOME=" + home + "/.cache", "XDG_STATE_HOME=" + home + "/.local/state",
          "XDG_RUNTIME_DIR=" + home + "/run", std::string("TZ=UTC"), std::string("LANG=C.UTF-8"),
          "DISPLAY=" + x.display, std::string("QT_QPA_PLATFORM=xcb"),
          std::string("QT_PLUGIN_PATH=") + KESTROVAN_PROBE_PLUGIN_DIR, std::string("QT_QPA_GENERIC_PLUGINS=kestrovanprobe"),
          "KESTROVAN_PROBE_SOCKET=" + socket})
        env.push_back(kv);
    Child prog;
    // No private resolver is needed here. The child only changes to the source directory, where
    // the relative script path is valid; if that fails, it exits with 126.
    prog.start({"/bin/bash", "scripts/run.sh"}, env, work + "/program.log", [] { return chdir(KESTROVAN_SOURCE_DIR) == 0; });

    Probe probe(socket);
    ASSERT_TRUE(wait_until(300s, [&] { return visible(probe.widget("deviceTable")); }))
        << "no scan page; see " << work << "/program.log";
    EXPECT_TRUE(visible(probe.widget("lastScanBanner")));
    // Three devices were saved and one was damaged, so two rows remain.
    EXPECT_EQ(probe.rows("deviceTable").value("rows").toArray().size(), 2);
    EXPECT_TRUE(wait_until(5s, [&] {
        return probe.widget("toastLabel").value("text").toString() ==
               QLatin1String("Some devices of the last scan of this site could not be read.");
    }));
    shot(probe, "damaged_snapshot_row");
    // Ends the program's whole group and reaps its leader before the database is read for the last
    // time.
    prog.kill_group();
    // The row stays until the site's next save replaces the snapshot.
    EXPECT_EQ(sql(db, "SELECT ports FROM snapshot_devices WHERE seq = 1"), "80,x\n");
    // Three rows are still stored although two were shown, so skipping the damaged one did not
    // delete it.
    EXPECT_EQ(sql(db, "SELECT count(*) FROM snapshot_devices"), "3\n");
}

}  // namespace
}  // namespace kestrovan::test
