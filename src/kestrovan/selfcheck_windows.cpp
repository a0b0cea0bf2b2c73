// Standard output of the self-check on Windows (not built on Linux).
#include <cstdio>

#include <io.h>

#include "kestrovan/selfcheck.h"

namespace kestrovan::platform {

void prepare_standard_streams() {}

void write_standard_output(const QByteArray& bytes) {
    if (_fileno(stdout) < 0) return;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace kestrovan::platform
