// MAC text: the octet parser, the bit tests and the OUI reader's MAC reader.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "kestrovan/scan/enrichment/mac.h"
#include "kestrovan/scan/enrichment/manuf.h"

using namespace kestrovan::scan;

// Runs one text through the MAC helpers, the vendor look-up with a default-built VendorLookup, and
// the manuf parser. Octets outside 0 to 255 trap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const VendorLookup disabled;
    if (auto o = _mac_octets(text)) {
        for (int v : *o)
            if (v < 0 || v > 255) __builtin_trap();
    }
    (void)is_multicast_mac(text);
    (void)is_locally_administered_mac(text);
    (void)vendor_for_mac(disabled, text);
    try {
        const std::uint64_t a = ManufDatabase::parse_mac(text);
        // A parsed address must fit in 48 bits; ManufError is the accepted answer to bad text.
        if (a >> 48) __builtin_trap();
    } catch (const ManufError&) {
    }
    return 0;
}
