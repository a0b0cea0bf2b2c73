/*
 * Checks what the process is told about its own rights: the scan mode it reports, whether it
 * counts as admin, and whether a capture library loads. The admin cases run in forked children,
 * because a process that has given up root can't take it back for the tests after it. Each child
 * sends its answer back as an exit status, which the parent turns into 1, 0 or -1 and compares
 * with a table.
 */
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestrovan/log.h"
#include "kestrovan/scan/privileges.h"
#include "support/log_capture.h"

using namespace kestrovan::scan;
using kestrovan::log::Level;

namespace {

TEST(ScanMode, AlwaysSendarpWithOneInfoLinePerCall) {
    kestrovan::test::LogCapture logs;
    EXPECT_EQ(scan_mode(), "sendarp");
    EXPECT_EQ(scan_mode(), mode::SENDARP);
    const std::vector<std::string> line{"scan_mode=sendarp: Windows per-IP SendARP (no admin/Npcap needed)"};
    EXPECT_EQ(logs.messages(Level::Info, "kestrovan.scan.privileges"),
              std::vector<std::string>({line[0], line[0]}));
    EXPECT_EQ(logs.records().size(), 2u);
}

enum class Drop { Nothing, AllPrivileges, KeepNetRaw, KeepOtherCap };

// Runs is_admin in a forked child with the given privileges; -1 on a setup failure.
int is_admin_in_child(Drop drop) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (drop != Drop::Nothing) {
            // Must come before the user ids change: leaving uid 0 otherwise empties the permitted
            // set, and capset below can't add to it.
            if (drop != Drop::AllPrivileges && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) ::_exit(3);
            // Group ids go first, since changing them needs the rights that setresuid gives up.
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
            if (drop != Drop::AllPrivileges) {
                const int cap = drop == Drop::KeepNetRaw ? CAP_NET_RAW : CAP_NET_ADMIN;
                __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct d[_LINUX_CAPABILITY_U32S_3] = {};
                // The sets are arrays of 32-bit words. CAP_NET_RAW is 13, so it is bit 13 of word
                // 0, and the zeroed rest drops every other capability.
                d[cap / 32].effective = d[cap / 32].permitted = 1u << (cap % 32);
                if (::syscall(SYS_capset, &h, d) != 0) ::_exit(3);
            }
        }
        ::_exit(is_admin() ? 1 : 0);
    }
    int status = 0;
    // A failed setup step exits with 3, which is above 1 and so becomes -1, a value no case
    // expects.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return WEXITSTATUS(status);
}

TEST(IsAdmin, RawSocketRights) {
    if (::geteuid() != 0) {
        EXPECT_EQ(is_admin_in_child(Drop::Nothing), 0);  // an ordinary user without capabilities
        GTEST_SKIP() << "the remaining cases need root to drop privileges";
    }
    struct Case {
        const char* name;
        Drop drop;
        int admin;
    } cases[] = {
        {"root", Drop::Nothing, 1},
        {"unprivileged user", Drop::AllPrivileges, 0},
        {"user with CAP_NET_RAW", Drop::KeepNetRaw, 1},
        {"user with another capability", Drop::KeepOtherCap, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(is_admin_in_child(c.drop), c.admin) << c.name;
    EXPECT_TRUE(is_admin());
}

TEST(HasNpcap, LoadsTheCaptureLibrary) {
    EXPECT_TRUE(has_npcap());  // libpcap is a build dependency here
    const char* missing[] = {"libkestrovan-no-such-lib.so.9", "libpcap-nope.so"};
    EXPECT_FALSE(detail::can_load_any(missing, 2));
    // With a count of 0 the names must not be looked at.
    EXPECT_FALSE(detail::can_load_any(missing, 0));
    const char* second[] = {"libkestrovan-no-such-lib.so.9", "libpcap.so.0.8"};
    // The first name fails, so success shows that the search goes on to the next.
    EXPECT_TRUE(detail::can_load_any(second, 2));
}

}  // namespace
