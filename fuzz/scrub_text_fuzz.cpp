// The scrubber on arbitrary text: a second pass finds nothing left to redact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "kestrovan/telemetry/scrubber.h"

using namespace kestrovan::telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString once = scrub_text(text);
    if (scrub_text(once) != once) std::abort();
    const QString path = _relativize(text);
    if (path.contains(QLatin1Char('\\'))) std::abort();
    return 0;
}
