// The open-file budget of a scan. A scan holds many descriptors at once (50
// ping children, 20 ARP look-ups, 20 hosts' port probes and name queries); at
// a low open-file limit a socket, pipe or netlink handle may fail to open. Such
// a failure is no answer from the network: the opening waits for a descriptor
// to come free and tries again. Every wait is counted, so the scan can warn
// once. Thread-safe. Free of asio, so that sources using <linux/if.h> can
// include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace kestrovan::scan {

// How long one opening keeps waiting for a free descriptor before it gives up
// and reports its error; and how often it tries in the meantime.
inline constexpr std::chrono::milliseconds DESCRIPTOR_WAIT_LIMIT{30000};
inline constexpr std::chrono::milliseconds DESCRIPTOR_RETRY_INTERVAL{5};

// EMFILE or ENFILE: the process or the system has no descriptor to give.
bool out_of_descriptors(int err);
bool out_of_descriptors(const std::error_code& ec);

// Openings that had to wait for a descriptor since the process started.
std::uint64_t descriptor_waits();

// `open` makes one attempt and returns its error (none on success). While it
// fails for lack of descriptors it is tried again every retry interval, up to
// the wait limit; then its last error is returned.
using OpenAttempt = std::function<std::error_code()>;
// On a thread that may block (a pool thread); the scan loop's own variant is
// in descriptors_async.h.
std::error_code open_waiting_for_descriptor_blocking(const OpenAttempt& open);

// Start-up: raises the soft open-file limit to the hard one. Returns the soft
// limit in force afterwards, absent where the platform has no such limit.
std::optional<std::uint64_t> raise_open_file_limit();
// The soft open-file limit in force, absent where the platform has none.
std::optional<std::uint64_t> open_file_limit();

}  // namespace kestrovan::scan
