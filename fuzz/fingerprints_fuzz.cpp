// The fingerprint JSON reading, then classification over whatever it loaded.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "fuzz_quiet.h"
#include "kestrovan/scan/enrichment/classify.h"

using namespace kestrovan::scan;

// Parses the input as fingerprint JSON, then classifies with the result, using the input's first
// 64 bytes as the device texts. A group that is_group rejects traps; classify_device is run only
// for crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrovan::fuzz::silence_logs();
    ReferenceData ref;
    // Two of these ports appear in the lists below, so classification runs both with and without a
    // distinctive port.
    ref.ports.distinctive = {554, 3671, 41794};
    ref.fingerprints = parse_fingerprints(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size > 64 ? 64 : size));
    for (const std::vector<int>& ports : {std::vector<int>{}, std::vector<int>{80, 554}, std::vector<int>{3671, 445}}) {
        (void)classify_device(ref, ports, text, text, QStringLiteral("Windows"));
        const QString g = classify_group(ref, ports, text, text, text);
        if (!is_group(g)) __builtin_trap();
    }
    return 0;
}
