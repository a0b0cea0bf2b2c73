// Feeds arbitrary datagrams to the mDNS PTR reply parser and the name decoder.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "kestrovan/scan/enrichment/mdns_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)kestrovan::scan::_parse_mdns_ptr(bytes, QStringLiteral("20.1.168.192.in-addr.arpa"));
    for (qsizetype off = 0; off < bytes.size() && off < 64; ++off) {
        const auto [name, after] = kestrovan::scan::_read_dns_name(bytes, off);
        // The returned offset stays at the start or moves forward by at most 128 labels.
        if (after < off || after > off + 128 * 256) __builtin_trap();
        (void)name;
    }
    return 0;
}
