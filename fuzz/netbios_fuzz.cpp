// Feeds arbitrary datagrams to the NetBIOS node-status parser and name skipper.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "kestrovan/scan/enrichment/netbios_wire.h"

// Parses the input as a node-status reply, whose name may have at most 15 characters, then starts
// the name skipper at up to 64 offsets; it must never move backwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = kestrovan::scan::_parse_netbios_response(bytes);
    if (name.size() > 15) __builtin_trap();
    for (qsizetype off = 0; off < bytes.size() && off < 64; ++off) {
        const qsizetype after = kestrovan::scan::_skip_dns_name(bytes, off);
        if (after < off) __builtin_trap();
    }
    return 0;
}
