#include "kestrovan/scan/descriptors.h"

namespace kestrovan::scan {

// Sockets on Windows are not bounded by a per-process open-file limit.
std::optional<std::uint64_t> open_file_limit() { return std::nullopt; }
std::optional<std::uint64_t> raise_open_file_limit() { return std::nullopt; }

}  // namespace kestrovan::scan
