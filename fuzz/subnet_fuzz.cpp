// Subnet text from arbitrary bytes: parsing never crashes, and what it accepts
// round-trips with host bits cleared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "kestrovan/errors.h"
#include "kestrovan/scan/subnet.h"

using namespace kestrovan::scan;

// Parses the input as a subnet and checks accepted text against the other subnet functions; a
// ValueError simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Ipv4Network net;
    try {
        net = parse_subnet(text);
    } catch (const kestrovan::ValueError&) {
        return 0;
    }
    if (net.prefix_len < 0 || net.prefix_len > 32 || (net.network & ~net.netmask()) != 0) std::abort();
    if (!(parse_subnet(net.text()) == net)) std::abort();
    for (QChar c : text)
        if (c.isSpace()) std::abort();
    const SubnetSummary s = subnet_summary(text);
    if (parse_ipv4(s.network) != net.network || parse_ipv4(s.broadcast) != net.broadcast()) std::abort();
    // With nothing taken, every host must count as free. From /20 on there are at most 4096
    // addresses, which keeps the lists short and well under the 1 << 20 limit.
    if (net.prefix_len >= 20 && hosts_in_subnet(text).size() != free_ips(text, {}, 1 << 20).size()) std::abort();
    return 0;
}
