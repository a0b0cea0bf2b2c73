#include "kestrovan/scan/descriptors.h"

#include <sys/resource.h>

#include <fstream>

namespace kestrovan::scan {

namespace {

// The kernel refuses a soft limit above fs.nr_open, even when the hard one is unlimited.
rlim_t nr_open() {
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long long v = 0;
    if (in >> v && v > 0) return static_cast<rlim_t>(v);
    return 1024 * 1024;
}

}  // namespace

std::optional<std::uint64_t> open_file_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(lim.rlim_cur);
}

std::optional<std::uint64_t> raise_open_file_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return std::nullopt;
    rlim_t want = lim.rlim_max == RLIM_INFINITY ? nr_open() : lim.rlim_max;
    if (want > lim.rlim_cur) {
        rlimit raised = lim;
        raised.rlim_cur = want;
        (void)::setrlimit(RLIMIT_NOFILE, &raised);
    }
    return open_file_limit();
}

}  // namespace kestrovan::scan
