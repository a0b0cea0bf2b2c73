// Linux: raw sockets need euid 0 or CAP_NET_RAW; the capture library is libpcap.
#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>

#include "kestrovan/scan/privileges.h"

namespace kestrovan::scan {
namespace {

bool has_effective_cap(int cap) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;  // the calling thread
    // Version 3 of the interface splits the 64 capability bits over two 32-bit words, so the
    // kernel writes two elements.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_NET_RAW is 13, which selects word 0, bit 13.
    return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

// Versioned names come first, since the bare name is often installed only with development files.
constexpr const char* PCAP_NAMES[] = {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"};

}  // namespace

bool is_admin() {
    if (::geteuid() == 0) return true;
    return has_effective_cap(CAP_NET_RAW);
}

bool has_npcap() { return detail::can_load_any(PCAP_NAMES, static_cast<int>(std::size(PCAP_NAMES))); }

namespace detail {
bool can_load_any(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        // The library is loaded just to see whether it can be, so the handle is released at once.
        if (void* handle = ::dlopen(names[i], RTLD_LAZY | RTLD_LOCAL)) {
            ::dlclose(handle);
            return true;
        }
    }
    return false;
}
}  // namespace detail

}  // namespace kestrovan::scan
