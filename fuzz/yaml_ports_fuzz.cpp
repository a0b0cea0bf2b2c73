// The port catalogue's YAML reading: never raises, always gives a quick list.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "fuzz_quiet.h"
#include "kestrovan/scan/enrichment/ports.h"

using namespace kestrovan::scan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrovan::fuzz::silence_logs();
    const auto cat = parse_port_catalogue(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (cat.quick_tcp_ports.empty()) __builtin_trap();
    for (const auto& [port, name] : cat.port_names) (void)cat.protocol_name(port);
    return 0;
}
