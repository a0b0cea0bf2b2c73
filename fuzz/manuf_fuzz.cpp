// The manuf reader over arbitrary file contents, then look-ups in the result.
#include <cstddef>
#include <cstdint>

#include <QByteArrayView>

#include "kestrovan/scan/enrichment/manuf.h"

using namespace kestrovan::scan;

// Parses the input as a manuf file, then looks up four addresses in the result, reading the names
// found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto db = ManufDatabase::parse(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::uint64_t a = 0;
    for (std::size_t i = 0; i < size && i < 6; ++i) a = (a << 8) | data[i];
    // The input's first six bytes, read big-endian, their complement cut to 48 bits, zero and one
    // fixed address.
    const std::uint64_t probes[] = {a, ~a & 0xFFFFFFFFFFFFu, 0, 0x001BC5001001u};
    for (std::uint64_t probe : probes) {
        if (auto names = db.lookup(probe)) {
            (void)names->long_name.size();
            (void)names->short_name.size();
        }
    }
    (void)db.size();
    return 0;
}
