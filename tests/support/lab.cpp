// The namespace lab: namespaces, veth pairs and a bridge built with iproute2,
// peers started inside the host namespaces, everything torn down by recorded
// names and PIDs.
#include "support/lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrovan::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a small Ethernet network from Linux namespaces and runs real daemons in it. The process
// first enters a private network namespace, recorded in a process-wide flag without which
// Lab::create refuses; that namespace then plays the scanner. Building clears leftovers of dead
// runs, plans addresses, creates namespaces, links them to one bridge, adds delays and loss, and
// waits for the ports to forward. Commands run through run_argv, and long-lived peers through
// spawn, which records them for teardown. Each start function returns after a probe from the
// scanner's side got an answer.
constexpr const char* IP = "/usr/sbin/ip";
constexpr const char* NFT = "/usr/sbin/nft";
constexpr const char* BRIDGE = "/usr/sbin/bridge";
constexpr const char* SH = "/bin/sh";
constexpr const char* UNSHARE = "/usr/bin/unshare";
constexpr const char* NETNS_DIR = "/run/netns";
constexpr const char* PREFIX = "kvlab";

std::atomic<bool> g_private_netns{false};
// Numbers the labs of this process, so that two alive at once get different scanner interface
// names.
std::atomic<int> g_lab_counter{0};

std::string errno_text(int e) { return std::strerror(e); }

void close_inherited_fds() {
    // Everything above stderr; the daemons we start must not hold our fds.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 4096; ++fd) close(fd);
    }
}

// Owns the strings and the null-terminated pointer array that execv wants. The pointers lead into
// items, so a copy of this object would still point into the original's strings; build it in place
// and keep it alive until the exec.
struct Argv {
    std::vector<std::string> items;
    std::vector<char*> ptrs;
    explicit Argv(const std::vector<std::string>& a) : items(a) {
        for (auto& s : items) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

// For error messages only: arguments are not quoted, so the text may not be usable as a shell
// command.
std::string join(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// Runs argv[0] (an absolute path) and waits for it. stdout goes to `output`
// when given; stderr (and stdout when not captured) is appended to `log_path`.
int run_argv(const std::vector<std::string>& argv, std::string* output, const std::string& log_path) {
    // Built before the fork, because other threads may hold the allocator's lock at that moment
    // and the child must not allocate.
    Argv a(argv);
    int out_pipe[2] = {-1, -1};
    if (output && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + errno_text(errno));
    int log_fd = open(log_path.empty() ? "/dev/null" : log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A log that cannot be opened, for instance because its folder is gone, does not stop the
    // command; its messages are dropped.
    if (log_fd < 0) log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        if (output) {
            close(out_pipe[0]);
            close(out_pipe[1]);
        }
        close(log_fd);
        throw std::runtime_error("fork: " + errno_text(e));
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // dup2 clears the close-on-exec flag on the new descriptor, so streams 0 to 2 survive the
        // exec while the originals are closed just below.
        dup2(output ? out_pipe[1] : log_fd, 1);
        dup2(log_fd, 2);
        close_inherited_fds();
        execv(a.ptrs[0], a.ptrs.data());
        // Reached only when execv fails; 127 is what a shell reports for a command it cannot find.
        _exit(127);
    }
    close(log_fd);
    if (output) {
        // The parent must drop its copy of the write end, or the read loop would never see the end
        // of the output.
        close(out_pipe[1]);
        char buf[4096];
        // Reads to the end before waiting, since a child that fills the pipe would block and never
        // exit. The end comes when the last holder closes the pipe, so a background job started by
        // the command must redirect its output or this call waits for it as well.
        for (;;) {
            ssize_t n = read(out_pipe[0], buf, sizeof buf);
            if (n > 0) output->append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        close(out_pipe[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal is reported as 128 plus the signal number, so SIGKILL gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs `fn` on a thread that has joined the named network namespace; forks
// from that thread start in the namespace too.
void in_netns(const std::string& ns, const std::function<void()>& fn) {
    std::exception_ptr error;
    // setns moves only the calling thread, so a short-lived thread joins the namespace and the
    // caller stays where it was. An exception cannot leave a thread, so it is stored and thrown
    // again after the join.
    std::thread t([&] {
        try {
            int fd = open((std::string(NETNS_DIR) + "/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw std::runtime_error("open netns " + ns + ": " + errno_text(errno));
            int rc = setns(fd, CLONE_NEWNET);
            // Saved at once because close may overwrite errno.
            int e = errno;
            close(fd);
            if (rc != 0) throw std::runtime_error("setns " + ns + ": " + errno_text(e));
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    t.join();
    if (error) std::rethrow_exception(error);
}

// Writes to the network namespace of the calling thread, which is why callers wrap it in in_netns
// for a host's settings.
void write_sysctl(const std::string& key, const std::string& value) {
    std::string path = "/proc/sys/" + key;
    // The first 10 characters are "/proc/sys/" and stay as they are; net.ipv4.ip_default_ttl
    // becomes /proc/sys/net/ipv4/ip_default_ttl.
    std::replace(path.begin() + 10, path.end(), '.', '/');
    std::ofstream f(path);
    f << value;
    // The buffered value reaches the kernel when the file is closed, so a refused value shows up
    // only after this.
    f.close();
    if (!f) throw std::runtime_error("sysctl " + key + "=" + value + " failed");
}

// The inode number identifies a namespace: the named file and /proc/<pid>/ns/net of its members
// show the same one. Empty when the name does not exist.
std::optional<ino_t> netns_inode(const std::string& ns) {
    struct stat st{};
    if (stat((std::string(NETNS_DIR) + "/" + ns).c_str(), &st) != 0) return std::nullopt;
    return st.st_ino;
}

// PIDs of processes whose network namespace is one of `inodes`.
std::vector<pid_t> pids_in_namespaces(const std::set<ino_t>& inodes) {
    std::vector<pid_t> out;
    if (inodes.empty()) return out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        struct stat st{};
        // A process may end between the listing and this call; it is then skipped.
        if (stat(("/proc/" + name + "/ns/net").c_str(), &st) != 0) continue;
        if (inodes.count(st.st_ino)) {
            pid_t pid = static_cast<pid_t>(std::stol(name));
            // Leaves out the test process itself, so a caller cannot kill it by mistake.
            if (pid != getpid()) out.push_back(pid);
        }
    }
    return out;
}

// EPERM means the process exists but belongs to someone else. A zombie also counts as alive until
// it is reaped.
bool pid_alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Kills every process in these namespaces and waits (bounded) until they are gone.
void kill_namespace_processes(const std::set<ino_t>& inodes) {
    // Looks again each round, because a process may fork between the scan and the signal. Forty
    // rounds of 25 ms give about a second; after that it returns without an error.
    for (int round = 0; round < 40; ++round) {
        auto pids = pids_in_namespaces(inodes);
        if (pids.empty()) return;
        for (pid_t p : pids) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, WNOHANG);  // reaps our own children; others go to their parent
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// The pid that created a lab namespace named "kvlab<pid>x<tag>-<host>".
std::optional<pid_t> creator_pid(const std::string& ns_name) {
    if (ns_name.rfind(PREFIX, 0) != 0) return std::nullopt;
    // For "kvlab412x3fa0-h1" the digits run from i = 5 to j = 8, which gives 412. A name with no
    // digits, or with something other than x after them, gives no pid and is left alone by the
    // clean-up.
    size_t i = std::strlen(PREFIX), j = i;
    while (j < ns_name.size() && std::isdigit(static_cast<unsigned char>(ns_name[j]))) ++j;
    if (j == i || j >= ns_name.size() || ns_name[j] != 'x') return std::nullopt;
    return static_cast<pid_t>(std::stol(ns_name.substr(i, j - i)));
}

// Removes the namespaces and scratch folders left behind by lab runs whose
// process has died.
void delete_stale_namespaces() {
    std::vector<std::string> stale;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        auto pid = creator_pid(name);
        // Three conditions protect others' work: the name must carry a creator's pid, that pid
        // must not be ours, since this process may have another lab running, and it must be dead.
        // Symbolic links are passed over, so only real folders are removed.
        if (pid && *pid != getpid() && !pid_alive(*pid) && entry.is_directory(ec) && !entry.is_symlink(ec))
            fs::remove_all(entry.path(), ec);
    }
    for (const auto& entry : fs::directory_iterator(NETNS_DIR, ec)) {
        const std::string name = entry.path().filename().string();
        auto pid = creator_pid(name);
        if (pid && *pid != getpid() && !pid_alive(*pid)) stale.push_back(name);
    }
    if (stale.empty()) return;
    // The inodes are collected while the names still exist. Processes go before the names, because
    // a namespace lives on as long as a process is inside it.
    std::set<ino_t> inodes;
    for (const auto& n : stale)
        if (auto ino = netns_inode(n)) inodes.insert(*ino);
    kill_namespace_processes(inodes);
    for (const auto& n : stale) run_argv({IP, "netns", "del", n}, nullptr, "");
}

// Takes the address in host byte order, as the rest of this code keeps it; 0x0A640001 becomes
// 10.100.0.1.
std::string addr_text(uint32_t a) {
    in_addr in{htonl(a)};
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in, buf, sizeof buf);
    return buf;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string derived_mac(uint32_t addr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "02:4B:%02X:%02X:%02X:%02X", (addr >> 24) & 0xff, (addr >> 16) & 0xff,
                  (addr >> 8) & 0xff, addr & 0xff);
    return buf;
}

bool valid_mac(const std::string& mac) {
    if (mac.size() != 17) return false;
    for (size_t i = 0; i < mac.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 must be colons, and the other twelve hex digits.
        if (i % 3 == 2) {
            if (mac[i] != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(mac[i]))) {
            return false;
        }
    }
    return true;
}

// --- readiness probes, sent from the scanner's namespace --------------------

bool tcp_answers(const std::string& ip, int port, int timeout_ms) {
    // The socket is non-blocking so that poll can bound the wait; a blocking connect to a silent
    // host could hang far longer than the timeout.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    bool ok = false;
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeout_ms) == 1) {
            // A refused connection also makes the socket writable, so the pending error decides
            // whether the connect worked.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ok = err == 0;
        }
    }
    close(fd);
    return ok;
}

// Any non-empty datagram that comes back counts as an answer; its content is not looked at. A lost
// or unanswered probe gives false, and wait_ready sends another one.
bool udp_answers(const std::string& ip, int port, const std::string& payload, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    bool ok = false;
    if (sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) == 1) {
            char buf[1500];
            ok = recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0;
        }
    }
    close(fd);
    return ok;
}

std::string dns_query(const std::string& name, uint16_t qtype) {
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    std::string q("\x4b\x56\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    std::stringstream ss(name);
    std::string label;
    while (std::getline(ss, label, '.')) {
        if (label.empty()) continue;
        // Each label is preceded by its length and the name ends with a zero byte, so
        // "printer.lab" becomes 7, "printer", 3, "lab", 0. Empty labels, as from a doubled dot,
        // are skipped because a zero length would end the name early.
        q += static_cast<char>(label.size());
        q += label;
    }
    q += '\0';
    // The type is sent high byte first, as DNS wants it.
    q += static_cast<char>(qtype >> 8);
    q += static_cast<char>(qtype & 0xff);
    q += std::string("\x00\x01", 2);
    return q;
}

std::string nbstat_query() {
    std::string q("\x4b\x57\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    q += '\x20';
    // NetBIOS writes each byte of a 16-byte name as two letters, one per half byte counted from A.
    // '*' is 0x2A, so 2 gives C and 10 gives K; the 15 zero bytes that fill up the name give "AA"
    // each. That makes 32 letters, the 0x20 in the length byte above.
    q += "CK";  // '*'
    for (int i = 0; i < 15; ++i) q += "AA";
    q += '\0';
    q += std::string("\x00\x21\x00\x01", 4);
    return q;
}

}  // namespace

bool enter_private_network_namespace(std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // A second call changes nothing, so test set-up and benchmarks may both ask for it.
    if (g_private_netns) return true;
    if (geteuid() != 0) return fail("a private network namespace needs root");
    // Moves the calling thread, and threads it starts later inherit the new namespace. Threads
    // already running stay behind, so call this early, before any are started.
    if (unshare(CLONE_NEWNET) != 0) return fail("unshare(CLONE_NEWNET): " + errno_text(errno));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket: " + errno_text(errno));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    // The flags are read first and written back with one bit added, so the others keep their
    // values.
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    int e = errno;
    close(fd);
    if (!ok) return fail("bringing up lo: " + errno_text(e));
    // Set only after both steps worked; a failure to bring up lo leaves the flag false.
    g_private_netns = true;
    return true;
}

bool in_private_network_namespace() { return g_private_netns; }

struct Lab::Impl {
    struct Host {
        std::string name;
        std::string ns;
        std::string mac;
        // Host byte order. Zero means no address yet, which build uses to find the hosts it still
        // has to number.
        uint32_t addr = 0;
        LabHostSpec spec;
    };

    std::string prefix;
    std::string work_dir;
    std::string log_path;
    uint32_t net = 0;
    int prefix_len = 24;
    std::string scanner_if;
    std::string scanner_mac;
    uint32_t scanner_addr = 0;
    std::optional<Host> gateway;
    std::vector<Host> hosts;
    // Filled in before the command that creates them runs, so a batch that stops halfway is still
    // cleaned up in full.
    std::vector<std::string> namespaces;  // created by us, in creation order
    std::vector<LabProcess> processes;
    bool scanner_if_created = false;

    std::string bridge_ns() const { return prefix + "-br"; }

    const Host& host(const std::string& name) const {
        // "gw" names the gateway when there is one; an unknown name throws, so a misspelt host
        // fails at once.
        if (name == "gw" && gateway) return *gateway;
        for (const auto& h : hosts)
            if (h.name == name) return h;
        throw std::runtime_error("lab has no host '" + name + "'");
    }

    std::string write_file(const std::string& name, const std::string& text) const {
        std::string path = work_dir + "/" + name;
        std::ofstream f(path);
        f << text;
        if (!f) throw std::runtime_error("cannot write " + path);
        return path;
    }

    void check(const std::vector<std::string>& argv, const std::string& what) const {
        if (int rc = run_argv(argv, nullptr, log_path); rc != 0)
            throw std::runtime_error(what + " failed (exit " + std::to_string(rc) + "): " + join(argv) +
                                     " (log: " + log_path + ")");
    }

    // Takes things down in reverse dependence: recorded peers, then stray processes in the
    // namespaces, the scanner's link, the namespaces and the folder. It works on a half-built lab,
    // since exit codes of the delete commands are ignored, and a second call finds its lists
    // empty.
    void teardown() {
        for (auto& p : processes) stop_process(p);
        processes.clear();
        std::set<ino_t> inodes;
        for (const auto& n : namespaces)
            if (auto ino = netns_inode(n)) inodes.insert(*ino);
        kill_namespace_processes(inodes);
        // Deleting one end of a veth pair removes the other, so this takes the bridge port with
        // it.
        if (scanner_if_created) run_argv({IP, "link", "del", scanner_if}, nullptr, log_path);
        scanner_if_created = false;
        for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it)
            run_argv({IP, "netns", "del", *it}, nullptr, log_path);
        namespaces.clear();
        // Setting KESTROVAN_LAB_KEEP to any value leaves the logs and generated files in place.
        if (!work_dir.empty() && !std::getenv("KESTROVAN_LAB_KEEP")) {
            std::error_code ec;
            fs::remove_all(work_dir, ec);
        }
    }

    static void stop_process(const LabProcess& p) {
        // Guards the negated pid below: with 0, kill would signal the caller's own process group.
        if (p.pid <= 0) return;
        ::kill(-p.pid, SIGTERM);
        ::kill(p.pid, SIGTERM);
        // Both the group and the process have been sent SIGTERM; they get two seconds, checked
        // every 10 ms, before SIGKILL.
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            pid_t r = waitpid(p.pid, nullptr, WNOHANG);
            // ECHILD means the process was already reaped elsewhere, as wait_ready does for a peer
            // that exits early. The group may still have members, hence the signal before
            // returning.
            if (r == p.pid || (r < 0 && errno == ECHILD)) {
                ::kill(-p.pid, SIGKILL);  // leftovers of its group
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-p.pid, SIGKILL);
        ::kill(p.pid, SIGKILL);
        // Blocks until the killed child is reaped, so its pid is gone when this returns.
        waitpid(p.pid, nullptr, 0);
    }

    void build(const LabSpec& spec);
};

Lab::Lab() : _d(std::make_unique<Impl>()) {}

Lab::~Lab() {
    try {
        _d->teardown();
    } catch (...) {
    }
}

std::optional<std::string> Lab::unavailable_reason() {
    if (geteuid() != 0) return std::string("the namespace lab needs root (run the lab tests as root)");
    if (!g_private_netns)
        return std::string("the process is not in a private network namespace (enter_private_network_namespace)");
    for (const char* tool : {IP, NFT, SH, UNSHARE})
        if (access(tool, X_OK) != 0) return std::string("the lab needs ") + tool;
    return std::nullopt;
}

std::unique_ptr<Lab> Lab::create(const LabSpec& spec) {
    if (auto reason = unavailable_reason()) throw std::runtime_error(*reason);
    std::unique_ptr<Lab> lab(new Lab());
    try {
        lab->_d->build(spec);
    } catch (...) {
        // Cleans up what the failed build left and passes the error on. The Lab's destructor then
        // runs teardown again on the emptied lists.
        lab->_d->teardown();
        throw;
    }
    return lab;
}

void Lab::Impl::build(const LabSpec& spec) {
    if (spec.prefix_len < 20 || spec.prefix_len > 29)
        throw std::runtime_error("lab subnet must be a /20 ... /29");
    delete_stale_namespaces();

    std::random_device rd;
    std::mt19937 rng(rd());
    char tag[8];
    // Four random hex digits tell apart several labs of one process; a prefix looks like
    // "kvlab412x3fa0".
    std::snprintf(tag, sizeof tag, "%04x", static_cast<unsigned>(rng() & 0xffff));
    const int serial = g_lab_counter++;
    prefix = std::string(PREFIX) + std::to_string(getpid()) + "x" + tag;
    work_dir = "/tmp/" + prefix;
    fs::create_directories(work_dir);
    log_path = work_dir + "/lab.log";

    prefix_len = spec.prefix_len;
    const uint32_t size = 1u << (32 - prefix_len);
    net = (10u << 24) | ((100u + rng() % 100) << 16) | ((rng() % 256) << 8);
    net &= ~(size - 1);
    // Index 0 is the network and size - 1 the broadcast address, so a /28 with its 16 addresses
    // ends at index 14.
    const uint32_t last_usable = size - 2;

    std::set<uint32_t> used;
    // Hands out an address by its index and refuses one that is out of range or taken. A negative
    // index from the spec turns into a huge unsigned number and fails the range check.
    auto take = [&](uint32_t index, const std::string& who) {
        if (index < 1 || index > last_usable) throw std::runtime_error("address index out of the subnet for " + who);
        if (!used.insert(index).second) throw std::runtime_error("address index taken twice (" + who + ")");
        return net + index;
    };
    if (spec.with_gateway) {
        Host g;
        g.name = "gw";
        g.addr = take(1, "gw");
        gateway = g;
    }
    // Index 0 in the spec means no choice was made, and the scanner then takes the last usable
    // address, away from the hosts that are numbered from the bottom.
    scanner_addr = take(spec.scanner_host_index ? static_cast<uint32_t>(spec.scanner_host_index) : last_usable, "scanner");
    // "gw" and "br" would clash with the lab's own namespace names, and the empty name stands for
    // the scanner.
    std::set<std::string> names{"gw", "br", ""};
    for (const auto& hs : spec.hosts) {
        if (hs.name.empty() || hs.name.size() > 20 || !names.insert(hs.name).second)
            throw std::runtime_error("bad or repeated lab host name '" + hs.name + "'");
        // Hosts with a fixed index claim it in this first pass, so automatic numbering cannot take
        // it from them. With a gateway at 1, a host "a" without an index and "b" fixed at 2, "a"
        // ends up at 3.
        if (hs.host_index) {
            Host h;
            h.name = hs.name;
            h.spec = hs;
            h.addr = take(static_cast<uint32_t>(hs.host_index), hs.name);
            hosts.push_back(h);
        } else {
            Host h;
            h.name = hs.name;
            h.spec = hs;
            hosts.push_back(h);
        }
    }
    uint32_t next = 1;
    for (auto& h : hosts) {
        // Already placed hosts are skipped. When the subnet is full, next passes last_usable and
        // take throws.
        if (h.addr) continue;
        while (next <= last_usable && used.count(next)) ++next;
        h.addr = take(next, h.name);
    }
    // Needs the prefix for the namespace name and the final address for the derived MAC, so it
    // runs after the numbering.
    auto finish = [&](Host& h) {
        h.ns = prefix + "-" + h.name;
        if (h.spec.mac) {
            if (!valid_mac(*h.spec.mac)) throw std::runtime_error("bad MAC for " + h.name);
            h.mac = upper(*h.spec.mac);
        } else {
            h.mac = derived_mac(h.addr);
        }
    };
    if (gateway) finish(*gateway);
    for (auto& h : hosts) finish(h);
    scanner_mac = derived_mac(scanner_addr);
    scanner_if = "kvl" + std::to_string(getpid() % 100000) + "s" + std::to_string(serial);
    // IFNAMSIZ counts the ending zero byte, which leaves 15 characters for a name.
    if (scanner_if.size() >= IFNAMSIZ) scanner_if = "kvls" + std::to_string(serial);

    // Points into hosts, which must not grow from here on. The position in this list is also the
    // number of the host's bridge port.
    std::vector<Host*> all;
    if (gateway) all.push_back(&*gateway);
    for (auto& h : hosts) all.push_back(&h);

    // Namespaces, in one ip process.
    {
        std::string batch = "netns add " + bridge_ns() + "\n";
        for (auto* h : all) batch += "netns add " + h->ns + "\n";
        namespaces.push_back(bridge_ns());
        for (auto* h : all) namespaces.push_back(h->ns);
        check({IP, "-batch", write_file("netns.batch", batch)}, "creating namespaces");
    }

    // IPv6 off everywhere before any port exists: no stray frames.
    auto no_ipv6 = [] {
        write_sysctl("net.ipv6.conf.all.disable_ipv6", "1");
        write_sysctl("net.ipv6.conf.default.disable_ipv6", "1");
    };
    // Each call runs inside the namespace it configures, and the default key covers interfaces
    // that are created later.
    in_netns(bridge_ns(), no_ipv6);
    for (auto* h : all) {
        in_netns(h->ns, [&] {
            no_ipv6();
            // The kernel then ignores echo requests but goes on answering ARP, so the host is
            // present yet silent to ping.
            if (h->spec.drop_icmp) write_sysctl("net.ipv4.icmp_echo_ignore_all", "1");
            if (h->spec.ttl) write_sysctl("net.ipv4.ip_default_ttl", std::to_string(*h->spec.ttl));
        });
    }
    // This one is for the scanner's own namespace, ahead of its lab interface being created there.
    write_sysctl("net.ipv6.conf.default.disable_ipv6", "1");

    // The bridge and every veth pair, from the bridge namespace.
    {
        std::string b = "link set lo up\n"
                        "link add br0 type bridge stp_state 0 forward_delay 0 mcast_snooping 0\n"
                        "link set br0 up\n";
        int port = 0;
        // Ports are named p0, p1 and so on in list order, and the delay step below relies on this
        // to find a host's port. Each peer end is created directly in its own namespace, so all of
        // them can be called eth0.
        for (auto* h : all) {
            std::string p = "p" + std::to_string(port++);
            b += "link add " + p + " type veth peer name eth0 address " + h->mac + " netns " + h->ns + "\n";
            b += "link set " + p + " master br0\nlink set " + p + " up\n";
        }
        // The scanner's end is placed in the namespace of this process by its pid.
        b += "link add ps type veth peer name " + scanner_if + " address " + scanner_mac + " netns " +
             std::to_string(getpid()) + "\n";
        b += "link set ps master br0\nlink set ps up\n";
        // Set before the batch runs, so a failure partway still removes the interface; if it was
        // never created, the delete just fails.
        scanner_if_created = true;
        check({IP, "-n", bridge_ns(), "-batch", write_file("bridge.batch", b)}, "building the bridge");
    }

    const std::string len = "/" + std::to_string(prefix_len);
    for (auto* h : all) {
        std::string b = "link set lo up\nlink set eth0 up\naddress add " + addr_text(h->addr) + len + " dev eth0\n";
        // The route comes after the address in the batch, since the kernel accepts a gateway only
        // when it is on a connected network. The gateway itself gets no default route.
        if (gateway && h != &*gateway) b += "route add default via " + addr_text(gateway->addr) + "\n";
        check({IP, "-n", h->ns, "-batch", write_file(h->name + ".batch", b)}, "configuring " + h->name);
    }
    {
        std::string b = "link set " + scanner_if + " up\naddress add " + addr_text(scanner_addr) + len + " dev " +
                        scanner_if + "\n";
        if (gateway) b += "route add default via " + addr_text(gateway->addr) + "\n";
        check({IP, "-batch", write_file("scanner.batch", b)}, "configuring the scanner");
    }

    // Delayed links: the host's port leaves br0 for a bridge of its own with
    // tap A; vde_switch serves A, and wirefilter carries its frames, delayed,
    // to tap B on br0.
    std::size_t delay_ports = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Host& h = *all[i];
        if (h.spec.delay_ms <= 0) continue;
        // Device names use the index and not the host's name, which can be 20 characters long and
        // would not fit an interface name.
        const std::string n = std::to_string(i);
        const std::string a = "da" + n, b = "db" + n, br = "bd" + n, sock = work_dir + "/vde-" + h.name;
        const std::string log = work_dir + "/vde-" + h.name + ".log";
        std::string batch = "link add " + br + " type bridge stp_state 0 forward_delay 0 mcast_snooping 0\n"
                            "tuntap add dev " + a + " mode tap\ntuntap add dev " + b + " mode tap\n"
                            "link set p" + n + " master " + br + "\nlink set " + a + " master " + br + "\n"
                            "link set " + b + " master br0\n"
                            "link set " + br + " up\nlink set " + a + " up\nlink set " + b + " up\n";
        check({IP, "-n", bridge_ns(), "-batch", write_file(h.name + "-delay.batch", batch)}, "delay ports for " + h.name);
        // "setsid -f" detaches the filter so the shell can return, and "sleep infinity" keeps its
        // standard input open. These processes are not in the recorded list; teardown finds them
        // by their namespace.
        const std::string start =
            "vde_switch --daemon --hub --tap " + a + " --sock " + sock + " </dev/null >" + log + " 2>&1 && "
            "setsid -f sh -c 'sleep infinity | wirefilter -v " + sock + ":tap://" + b + " -d " +
            std::to_string(h.spec.delay_ms) + "' </dev/null >>" + log + " 2>&1";
        check({IP, "netns", "exec", bridge_ns(), SH, "-c", start}, "vde_switch and wirefilter for " + h.name);
        // Fixed neighbour entries on both sides keep ARP off the slow path. Otherwise a first ping
        // over a 400 ms link would wait 800 ms for the address before its own 800 ms round trip.
        check({IP, "neigh", "replace", addr_text(h.addr), "lladdr", h.mac, "dev", scanner_if, "nud", "permanent"},
              "scanner's neighbour entry for " + h.name);
        check({IP, "-n", h.ns, "neigh", "replace", addr_text(scanner_addr), "lladdr", scanner_mac, "dev", "eth0", "nud",
               "permanent"},
              h.name + "'s neighbour entry for the scanner");
        // The host's own port still counts after its move to the new bridge, so just the two taps
        // are added.
        delay_ports += 2;
    }

    // A veth's carrier, and with it the bridge port, comes up asynchronously
    // (the kernel's link watch); until every port forwards, first packets vanish.
    {
        // One port per host and gateway, one for the scanner, and the taps. Five hosts without a
        // gateway and one of them delayed make 5 + 1 + 2 = 8.
        const std::size_t ports = all.size() + 1 + delay_ports;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::string out;
            run_argv({BRIDGE, "-n", bridge_ns(), "link", "show"}, &out, log_path);
            std::size_t forwarding = 0;
            for (std::size_t at = out.find("state forwarding"); at != std::string::npos;
                 at = out.find("state forwarding", at + 1))
                ++forwarding;
            if (forwarding >= ports) break;
            if (Clock::now() > deadline)
                throw std::runtime_error("bridge ports not forwarding after 10 s (" + std::to_string(forwarding) +
                                         " of " + std::to_string(ports) + ")");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Reply loss.
    for (auto* h : all) {
        // Values outside the range are pulled in, so 150 acts as 100 and -5 as no loss.
        const int arp = std::clamp(h->spec.arp_loss_percent, 0, 100);
        const int icmp = std::clamp(h->spec.icmp_loss_percent, 0, 100);
        if (!arp && !icmp) continue;
        auto share = [](int percent) {
            // At 100 the condition is left out and every reply is dropped. For 25 the rule matches
            // random values 0 to 24 out of 0 to 99. The rules sit on the host's output, so
            // requests still arrive and only replies are lost.
            return percent >= 100 ? std::string() : "numgen random mod 100 < " + std::to_string(percent) + " ";
        };
        std::string rules;
        if (arp)
            rules += "table arp kvlab_loss {\n chain out {\n  type filter hook output priority 0; policy accept;\n"
                     "  arp operation reply " + share(arp) + "drop\n }\n}\n";
        if (icmp)
            rules += "table ip kvlab_loss {\n chain out {\n  type filter hook output priority 0; policy accept;\n"
                     "  icmp type echo-reply " + share(icmp) + "drop\n }\n}\n";
        const std::string file = write_file(h->name + "-loss.nft", rules);
        // nft changes the namespace it runs in, and a child forked from the joined thread starts
        // in the host's.
        in_netns(h->ns, [&] { check({NFT, "-f", file}, "loss rules for " + h->name); });
    }
}

const std::string& Lab::prefix() const { return _d->prefix; }
std::string Lab::subnet() const { return addr_text(_d->net) + "/" + std::to_string(_d->prefix_len); }
std::string Lab::scanner_ip() const { return addr_text(_d->scanner_addr); }
std::string Lab::scanner_if() const { return _d->scanner_if; }
std::string Lab::scanner_mac() const { return _d->scanner_mac; }
std::optional<std::string> Lab::gateway_ip() const {
    if (!_d->gateway) return std::nullopt;
    return addr_text(_d->gateway->addr);
}
std::string Lab::bridge_ns() const { return _d->bridge_ns(); }

std::vector<std::string> Lab::host_names() const {
    std::vector<std::string> out;
    for (const auto& h : _d->hosts) out.push_back(h.name);
    return out;
}
// In this and the other lookups by host, an empty name means the scanner; its namespace is the
// process's own and has no name, so the result is empty.
std::string Lab::ns(const std::string& host) const { return host.empty() ? std::string() : _d->host(host).ns; }
std::string Lab::ip(const std::string& host) const {
    return host.empty() ? scanner_ip() : addr_text(_d->host(host).addr);
}
std::string Lab::mac(const std::string& host) const { return host.empty() ? _d->scanner_mac : _d->host(host).mac; }
std::string Lab::ifname(const std::string& host) const { return host.empty() ? _d->scanner_if : std::string("eth0"); }

std::vector<std::string> Lab::free_ips(int count) const {
    std::set<uint32_t> used{_d->scanner_addr};
    if (_d->gateway) used.insert(_d->gateway->addr);
    for (const auto& h : _d->hosts) used.insert(h.addr);
    std::vector<std::string> out;
    const uint32_t size = 1u << (32 - _d->prefix_len);
    // Walks from the lowest usable address and stops at count or at the end, so fewer may come
    // back than asked for. In a /29 with the gateway at 1, a host at 2 and the scanner at 6, the
    // free ones are 3, 4 and 5.
    for (uint32_t i = 1; i + 1 < size && static_cast<int>(out.size()) < count; ++i)
        if (!used.count(_d->net + i)) out.push_back(addr_text(_d->net + i));
    return out;
}

int Lab::exec(const std::string& host, const std::string& shell_command, std::string* output) {
    std::vector<std::string> argv;
    // Without a host the shell runs directly in the scanner's namespace. The result is the shell's
    // exit code, and only standard output is captured; errors go to the lab's log.
    if (!host.empty()) argv = {IP, "netns", "exec", ns(host)};
    argv.insert(argv.end(), {SH, "-c", shell_command});
    return run_argv(argv, output, _d->log_path);
}

LabProcess Lab::spawn(const std::string& host, const std::vector<std::string>& argv, bool private_mounts) {
    if (argv.empty()) throw std::runtime_error("spawn: empty argv");
    std::vector<std::string> full;
    if (!host.empty()) full = {IP, "netns", "exec", ns(host)};
    if (private_mounts) {
        // A mount namespace of its own with a fresh /run; the program is exec'd in place (same PID).
        full.insert(full.end(), {UNSHARE, "-m", "--propagation", "private", SH, "-c",
                                 "mount -t tmpfs kvlab-run /run && exec \"$@\"", "sh"});
    }
    // Every wrapper before the program replaces itself by exec, so the pid returned by fork
    // becomes the program's own and signals reach it directly.
    full.insert(full.end(), argv.begin(), argv.end());

    static std::atomic<int> serial{0};
    LabProcess p;
    p.host = host.empty() ? "scanner" : host;
    // The running number keeps logs apart when one program is started twice on a host, as in
    // "web-socat-0.log".
    p.log_path = _d->work_dir + "/" + p.host + "-" + fs::path(argv[0]).filename().string() + "-" +
                 std::to_string(serial++) + ".log";
    Argv a(full);
    int log_fd = open(p.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) throw std::runtime_error("cannot open " + p.log_path);
    pid_t pid = fork();
    if (pid < 0) {
        close(log_fd);
        throw std::runtime_error("fork: " + errno_text(errno));
    }
    if (pid == 0) {
        // The child sets its own process group and the parent does the same after the fork, so the
        // group exists whichever runs first. stop_process signals the whole group, which catches
        // helpers the program forks.
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        close_inherited_fds();
        execv(a.ptrs[0], a.ptrs.data());
        _exit(127);
    }
    close(log_fd);
    setpgid(pid, pid);
    p.pid = pid;
    // Recording the process makes teardown responsible for it; the caller's copy is just a handle.
    _d->processes.push_back(p);
    return p;
}

void Lab::kill(const LabProcess& p) {
    auto& v = _d->processes;
    auto it = std::find_if(v.begin(), v.end(), [&](const LabProcess& q) { return q.pid == p.pid; });
    // A pid the lab no longer holds is ignored, since the system may have given that number to
    // another process.
    if (it == v.end()) return;  // not ours
    Impl::stop_process(*it);
    v.erase(it);
}

void Lab::nft(const std::string& host, const std::string& ruleset) {
    // A table "inet kvlab" with chains "input" and "output" exists for rule bodies:
    // "inet kvlab input tcp dport 80 drop". Lines that are whole nft commands pass as they are.
    std::string script =
        "table inet kvlab {\n chain input { type filter hook input priority 0; policy accept; }\n"
        " chain output { type filter hook output priority 0; policy accept; }\n}\n";
    std::stringstream ss(ruleset);
    std::string line;
    static const char* commands[] = {"add ", "insert ", "table ", "flush ", "delete ", "create ", "replace "};
    // Works line by line, so a whole command has to fit on one line. "inet kvlab input tcp dport
    // 80 drop" matches none of the prefixes and becomes "add rule inet kvlab input tcp dport 80
    // drop". The table is not flushed, so rules from repeated calls add up.
    while (std::getline(ss, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        bool whole = std::any_of(std::begin(commands), std::end(commands),
                                 [&](const char* c) { return line.rfind(c, 0) == 0; });
        script += (whole ? "" : "add rule ") + line + "\n";
    }
    // A new file name per call keeps earlier rule sets in the work folder for reading after a
    // failure.
    static std::atomic<int> serial{0};
    const std::string file = _d->write_file("rules-" + std::to_string(serial++) + ".nft", script);
    std::vector<std::string> argv{NFT, "-f", file};
    if (host.empty()) _d->check(argv, "nft in the scanner");
    else in_netns(ns(host), [&] { _d->check(argv, "nft in " + host); });
}

const std::string& Lab::work_dir() const { return _d->work_dir; }

namespace {
// Waits until `ready` holds, the peer dies, or the time is up.
void wait_ready(const LabProcess& p, const std::string& what, std::chrono::milliseconds limit,
                const std::function<bool()>& ready) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // The probe comes before the check for an early exit, and each probe has its own timeout,
        // so the total wait can run slightly past the limit.
        if (ready()) return;
        int status = 0;
        // This reaps a peer that has ended, and its exit code goes into the message. The later
        // kill from await_peer then meets ECHILD and clears up the rest of the group.
        if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
            throw std::runtime_error(what + " exited early (exit " +
                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "), log " +
                                     p.log_path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(what + " did not answer in time, log " + p.log_path);
}
}  // namespace

void Lab::await_peer(const LabProcess& p, const std::string& what, std::chrono::milliseconds limit,
                     const std::function<bool()>& ready) {
    try {
        wait_ready(p, what, limit, ready);
    } catch (...) {
        // A peer that failed to answer is stopped and forgotten before the error goes on, so a
        // caller that catches it can start another on the same port.
        kill(p);
        throw;
    }
}

LabProcess Lab::start_tcp_listener(const std::string& host, int port) {
    const std::string addr = ip(host);
    // The fork option matters because the readiness probe is itself a connection; without it socat
    // would serve the probe and exit. Received data goes to /dev/null.
    const std::string where = "TCP-LISTEN:" + std::to_string(port) + ",bind=" + addr + ",reuseaddr,fork";
    LabProcess p = spawn(host, {"/usr/bin/socat", "-u", where, "OPEN:/dev/null,wronly"});
    await_peer(p, "TCP listener on " + host, std::chrono::seconds(10),
                   [&] { return tcp_answers(addr, port, 200); });
    return p;
}

LabProcess Lab::start_dnsmasq(const std::string& host, const std::vector<std::pair<std::string, std::string>>& records,
                              bool dhcp) {
    const std::string addr = ip(host);
    const std::string dir = _d->work_dir + "/dnsmasq-" + host;
    fs::create_directories(dir);
    std::vector<std::string> argv{"/usr/sbin/dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                  "--bind-interfaces", "--listen-address=" + addr, "--conf-file=/dev/null",
                                  "--user=root", "--group=root", "--pid-file=" + dir + "/dnsmasq.pid",
                                  "--log-facility=-", "--log-queries"};
    for (const auto& [name, rec_ip] : records) argv.push_back("--host-record=" + name + "," + rec_ip);
    if (dhcp) {
        // The huge count asks for every free address; the pool runs from the first to the last of
        // them.
        auto pool = free_ips(1 << 30);
        if (pool.empty()) throw std::runtime_error("no free addresses for a DHCP pool");
        // A /28 leaves 4 host bits, so the mask is the complement of 15, which is 255.255.255.240.
        const uint32_t mask = _d->prefix_len ? ~((1u << (32 - _d->prefix_len)) - 1) : 0;
        argv.push_back("--dhcp-range=" + pool.front() + "," + pool.back() + "," + addr_text(mask) + ",1h");
        argv.push_back("--dhcp-leasefile=" + dir + "/leases");
        argv.push_back("--dhcp-authoritative");
    }
    LabProcess p = spawn(host, argv);
    // Any reply proves that the server is up, even one saying the name does not exist, so a
    // made-up name will do when there are no records.
    const std::string probe = dns_query(records.empty() ? "kvlab.invalid" : records.front().first, 1);
    await_peer(p, "dnsmasq on " + host, std::chrono::seconds(10), [&] { return udp_answers(addr, 53, probe, 200); });
    return p;
}

LabProcess Lab::start_nmbd(const std::string& host, const std::string& netbios_name, const std::string& workgroup) {
    const std::string addr = ip(host);
    const std::string dir = _d->work_dir + "/nmbd-" + host;
    // All of nmbd's state goes under the lab's folder, so several can run at once and none touches
    // the system's Samba files.
    for (const char* sub : {"lock", "state", "cache", "pid", "private", "log", "ncalrpc", "binddns"})
        fs::create_directories(dir + "/" + sub);
    std::string conf = "[global]\n"
                       "netbios name = " + netbios_name + "\n"
                       "workgroup = " + workgroup + "\n"
                       "interfaces = " + addr + "/" + std::to_string(_d->prefix_len) + "\n"
                       "bind interfaces only = yes\n"
                       "server role = standalone server\n"
                       "lock directory = " + dir + "/lock\n"
                       "state directory = " + dir + "/state\n"
                       "cache directory = " + dir + "/cache\n"
                       "pid directory = " + dir + "/pid\n"
                       "private dir = " + dir + "/private\n"
                       "ncalrpc dir = " + dir + "/ncalrpc\n"
                       "binddns dir = " + dir + "/binddns\n"
                       "log file = " + dir + "/log/nmbd.log\n"
                       "log level = 1\n"
                       "wins support = no\n"
                       "dns proxy = no\n";
    const std::string conf_path = dir + "/smb.conf";
    {
        // The inner block closes the file, and so writes it out, before the daemon starts and
        // reads it.
        std::ofstream f(conf_path);
        f << conf;
    }
    // Staying in the foreground and in the process group made by spawn keeps the pid valid and
    // lets stop_process reach its children.
    LabProcess p = spawn(host, {"/usr/sbin/nmbd", "--foreground", "--no-process-group", "-s", conf_path,
                                "--debug-stdout"});
    const std::string probe = nbstat_query();
    await_peer(p, "nmbd on " + host, std::chrono::seconds(20), [&] { return udp_answers(addr, 137, probe, 300); });
    return p;
}

LabProcess Lab::start_avahi(const std::string& host, const std::string& host_name) {
    const std::string addr = ip(host);
    const std::string dir = _d->work_dir + "/avahi-" + host;
    fs::create_directories(dir + "/services");
    const std::string conf_path = dir + "/avahi-daemon.conf";
    {
        std::ofstream f(conf_path);
        f << "[server]\nhost-name=" << host_name << "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\n"
          << "allow-interfaces=" << ifname(host) << "\nenable-dbus=no\n"
          << "[wide-area]\nenable-wide-area=no\n"
          << "[publish]\npublish-addresses=yes\npublish-hinfo=no\npublish-workstation=no\n"
          << "[reflector]\nenable-reflector=no\n";
    }
    // Its pid file and service folder have compiled-in paths: private ones in its own mount namespace.
    const std::string script = "mkdir -p /run/avahi-daemon && mount --bind \"$1\" /etc/avahi/services && shift && "
                               "exec /usr/sbin/avahi-daemon -f \"$0\" --no-drop-root --no-chroot --no-rlimits";
    // Inside the script $0 is the configuration file and $1 the services folder, which is mounted
    // over the system's one and then shifted away. The last argument asks for private mounts, so
    // neither this nor the new /run is seen outside.
    LabProcess p = spawn(host, {SH, "-c", script, conf_path, dir + "/services"}, true);
    const std::string probe = dns_query(host_name + ".local", 1);
    // The query goes straight to the host's address from an ordinary port, so the reply comes back
    // to the probing socket and no multicast membership is needed.
    await_peer(p, "avahi-daemon on " + host, std::chrono::seconds(20),
                   [&] { return udp_answers(addr, 5353, probe, 300); });
    return p;
}

bool enter_private_network_namespace_as_root() {
    // Without root nothing is entered and the result is still true, so the program can go on;
    // Lab::unavailable_reason reports the missing rights later.
    if (geteuid() != 0) return true;
    std::string why;
    if (enter_private_network_namespace(&why)) return true;
    std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
    return false;
}

// Gives a benchmark a yes or no: on false it has already printed why, and the caller should leave
// without building a lab.
bool prepare_lab_benchmark(const char* name) {
    std::string why;
    if (!enter_private_network_namespace(&why)) {
        std::printf("%s skipped: %s\n", name, why.c_str());
        return false;
    }
    if (auto reason = Lab::unavailable_reason()) {
        std::printf("%s skipped: %s\n", name, reason->c_str());
        return false;
    }
    return true;
}

}  // namespace kestrovan::test
