/*
 * Finds the user data folder from the environment and the executable's folder from the kernel.
 * user_data_dir calls home_dir only when neither variable gives a usable base, so its exception
 * can arise only then.
 */
#include <limits.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kestrovan/paths.h"

namespace kestrovan {
namespace {

QString env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

QString home_dir() {
    QString home = env_text("HOME");
    if (!home.isEmpty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit; the constant size is used then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null. The strings in
    // `pw` point into `buf`, which must outlive their use.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0')
        return QString::fromLocal8Bit(found->pw_dir);
    throw std::runtime_error("Cannot determine the home folder for the user data folder");
}

}  // namespace

QString user_data_dir(const QString& app_name) {
    QString base = env_text("LOCALAPPDATA");
    if (base.isEmpty()) {
        base = env_text("XDG_DATA_HOME");
        // Rejects an unset, empty or relative value in one test, since none of them starts with a
        // slash.
        if (!base.startsWith(QLatin1Char('/'))) base = join_path(home_dir(), QStringLiteral(".local/share"));
    }
    return join_path(base, app_name);
}

QString executable_dir() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) break;
        // readlink cuts a long path without an error, so a completely full buffer counts as cut
        // and is doubled, 4096 to 8192.
        if (static_cast<size_t>(n) < buf.size()) {
            QString exe = QString::fromLocal8Bit(buf.data(), n);
            // Keeps the slash: "/opt/k/app" gives "/opt/k/".
            return exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1);
        }
        buf.resize(buf.size() * 2);
    }
    // Without /proc: the path the program was started by, made absolute.
    char resolved[PATH_MAX];
    // getauxval returns 0 when the entry is absent, which becomes a null pointer here.
    const char* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (execfn && realpath(execfn, resolved)) {
        QString exe = QString::fromLocal8Bit(resolved);
        return exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return QString();
}

}  // namespace kestrovan
