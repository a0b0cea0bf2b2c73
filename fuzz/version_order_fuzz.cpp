// Release ordering from arbitrary pairs of texts: never newer than itself, and
// never newer both ways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "kestrovan/telemetry/channels.h"

using namespace kestrovan::telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\n');
    const QString a = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString b = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    if (is_newer(a, a) || is_newer(b, b)) std::abort();
    if (is_newer(a, b) && is_newer(b, a)) std::abort();
    return 0;
}
