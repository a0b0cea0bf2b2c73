/*
 * Turns IPv4 subnet text into a network address and prefix length held as host-order integers, and
 * derives masks, host ranges, summaries and free addresses from them by bit arithmetic. Text
 * passes through one strict parser on the way in and one formatter on the way out; malformed
 * subnets raise ValueError. Listing hosts is refused for prefixes shorter than /20, while the
 * summary takes any prefix. The local address lookup turns failures into an absent value or the
 * fallback subnet, and its replaceable query is the one piece of mutable state, guarded by a
 * mutex.
 */
#include "kestrovan/scan/subnet.h"

#include <algorithm>
#include <bit>
#include <mutex>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"

namespace kestrovan::scan {
namespace {

const log::Logger logger("kestrovan.scan.subnet");

bool all_ascii_digits(QStringView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Four dot-separated octets of 1 to 3 ASCII digits, 0-255, no leading zero.
// One pass without allocation: table sorts call it for every comparison.
std::optional<std::uint32_t> parse_ipv4_view(QStringView text) {
    std::uint32_t value = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        const qsizetype start = i;
        int octet = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            octet = octet * 10 + (text[i].unicode() - u'0');
            // A fourth digit is refused at once, so `octet` never exceeds 999 and can't overflow.
            if (++i - start > 3) return std::nullopt;
        }
        const qsizetype len = i - start;
        if (len == 0 || (len > 1 && text[start] == u'0') || octet > 255) return std::nullopt;
        value = (value << 8) | static_cast<std::uint32_t>(octet);
        // The fourth octet must also end the text; anything trailing, even a space, makes it
        // absent.
        if (++parts == 4) return i == n ? std::optional<std::uint32_t>(value) : std::nullopt;
        if (i >= n || text[i] != u'.') return std::nullopt;
        ++i;
    }
}

// Prefix length of a contiguous netmask (leading ones), else absent.
std::optional<int> prefix_of_mask(std::uint32_t mask) {
    int ones = std::countl_one(mask);
    if (ones == 32 || (mask << ones) == 0) return ones;
    return std::nullopt;
}

std::uint32_t mask_of(int prefix_len) {
    // Prefix 0 is handled apart since it would shift by 32, which is undefined. 24 shifts by 8 and
    // gives 0xFFFFFF00.
    return prefix_len == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix_len);
}

[[noreturn]] void bad_subnet(const QString& cidr, const char* why) {
    throw ValueError(QStringLiteral("'%1' is not a valid IPv4 subnet: %2").arg(cidr, QLatin1String(why)));
}

// First and last address of the host range.
std::pair<std::uint32_t, std::uint32_t> host_range(const Ipv4Network& net) {
    // A /31 or /32 has no addresses to spare for network and broadcast, so all of them count as
    // hosts. A /30 ending in .0 to .3 yields .1 and .2.
    if (net.prefix_len >= 31) return {net.network, net.broadcast()};
    return {net.network + 1, net.broadcast() - 1};
}

void check_enumerable(const Ipv4Network& net, const QString& cidr) {
    // A /20 has 4096 addresses and passes; a /19 has 8192 and is refused.
    if (net.prefix_len < 20)
        throw ValueError(QStringLiteral("Subnet %1 is larger than /20 (%2 addresses). Narrow the range to proceed.")
                             .arg(cidr, QString::number(net.num_addresses())));
}

std::mutex& query_mutex() {
    static std::mutex m;
    return m;
}
// Read and write only with query_mutex() held. An empty function means the real OS query is used.
detail::OutboundAddressQuery& query_override() {
    static detail::OutboundAddressQuery q;
    return q;
}

}  // namespace

std::uint32_t Ipv4Network::netmask() const { return mask_of(prefix_len); }
std::uint32_t Ipv4Network::broadcast() const { return network | ~netmask(); }
// 64 bits wide because a /0 has 2^32 addresses, one more than 32 bits can hold.
std::uint64_t Ipv4Network::num_addresses() const { return std::uint64_t{1} << (32 - prefix_len); }
QString Ipv4Network::text() const { return ipv4_text(network) + QLatin1Char('/') + QString::number(prefix_len); }

std::optional<std::uint32_t> parse_ipv4(const QString& text) { return parse_ipv4_view(text); }

QString ipv4_text(std::uint32_t a) {
    // Written by hand: the free-address walk formats every host of a /20 per keystroke.
    char buf[16];
    char* p = buf;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned o = (a >> shift) & 0xffu;
        if (o >= 100) *p++ = static_cast<char>('0' + o / 100);
        // The test is on the whole octet, not on the tens digit, so 105 keeps its middle zero.
        if (o >= 10) *p++ = static_cast<char>('0' + o / 10 % 10);
        *p++ = static_cast<char>('0' + o % 10);
        if (shift) *p++ = '.';
    }
    return QString::fromLatin1(buf, p - buf);
}

Ipv4Network parse_subnet(const QString& cidr) {
    const auto parts = QStringView(cidr).split(u'/');
    if (parts.size() > 2) bad_subnet(cidr, "more than one '/'");
    auto address = parse_ipv4_view(parts[0]);
    if (!address) bad_subnet(cidr, "expected four decimal octets 0-255 without leading zeros");
    // Text without a slash is a single address, a /32.
    int prefix_len = 32;
    if (parts.size() == 2) {
        QStringView p = parts[1];
        if (all_ascii_digits(p)) {
            int value = 0;
            // Capped at 1000 on each step, so a long run of digits can't overflow and still fails
            // the check below.
            for (QChar c : p) value = std::min(value * 10 + (c.unicode() - u'0'), 1000);
            if (value > 32) bad_subnet(cidr, "prefix length must be 0 to 32");
            prefix_len = value;
        } else if (auto mask = parse_ipv4_view(p)) {
            auto len = prefix_of_mask(*mask);
            if (!len) len = prefix_of_mask(~*mask);  // host mask
            if (!len) bad_subnet(cidr, "not a valid netmask or host mask");
            prefix_len = *len;
        } else {
            bad_subnet(cidr, "expected a prefix length, netmask or host mask after '/'");
        }
    }
    return Ipv4Network{*address & mask_of(prefix_len), prefix_len};
}

QList<std::pair<QString, QString>> SubnetSummary::items() const {
    return {{QStringLiteral("network"), network},     {QStringLiteral("netmask"), netmask},
            {QStringLiteral("cidr"), cidr},           {QStringLiteral("broadcast"), broadcast},
            {QStringLiteral("first_host"), first_host}, {QStringLiteral("last_host"), last_host},
            {QStringLiteral("usable"), usable}};
}

std::optional<QString> get_local_ip() {
    detail::OutboundAddressQuery query;
    {
        // The query is copied under the lock and called after its release, so a slow query doesn't
        // hold up set_outbound_address_query and may even call it.
        std::lock_guard lock(query_mutex());
        query = query_override();
    }
    try {
        return query ? query() : detail::outbound_ipv4_address();
    } catch (const std::exception& e) {
        logger.warning("Local IP detect failed (%s)", e.what());
    } catch (...) {
        logger.warning("Local IP detect failed (%s)", "unknown error");
    }
    return std::nullopt;
}

QString get_local_subnet() {
    const auto ip = get_local_ip();
    if (!ip) return FALLBACK;
    try {
        const QString subnet = parse_subnet(*ip + QStringLiteral("/24")).text();
        logger.debug("Detected local subnet (assumed /24): %s (from %s)", subnet, *ip);
        return subnet;
    } catch (const std::exception& e) {
        logger.warning("Subnet build failed (%s); using fallback %s", e.what(), FALLBACK);
        return FALLBACK;
    }
}

QStringList hosts_in_subnet(const QString& cidr) {
    const Ipv4Network net = parse_subnet(cidr);
    // Must come before the reserve and the loop, which would otherwise run over up to 2^32
    // addresses.
    check_enumerable(net, cidr);
    const auto [first, last] = host_range(net);
    QStringList out;
    out.reserve(static_cast<qsizetype>(last - first + 1));
    for (std::uint64_t a = first; a <= last; ++a) out.append(ipv4_text(static_cast<std::uint32_t>(a)));
    return out;
}

SubnetSummary subnet_summary(const QString& cidr) {
    const Ipv4Network net = parse_subnet(cidr);
    const auto [first, last] = host_range(net);
    // The usable count below comes from this: a /24 gives 254, while /31 and /32 both give 1.
    const std::uint64_t n = net.num_addresses();
    return SubnetSummary{ipv4_text(net.network),
                         ipv4_text(net.netmask()),
                         QLatin1Char('/') + QString::number(net.prefix_len),
                         ipv4_text(net.broadcast()),
                         ipv4_text(first),
                         ipv4_text(last),
                         QString::number(n > 2 ? n - 2 : 1)};
}

QStringList free_ips(const QString& cidr, const QSet<QString>& seen, int limit) {
    const Ipv4Network net = parse_subnet(cidr);
    if (net.prefix_len < 20) throw ValueError(QStringLiteral("Subnet larger than /20 \u2014 narrow the range."));
    const auto [first, last] = host_range(net);
    QStringList out;
    for (std::uint64_t a = first; a <= last; ++a) {
        QString ip = ipv4_text(static_cast<std::uint32_t>(a));
        // Matched as text, so entries in `seen` must be in the form ipv4_text writes.
        if (seen.contains(ip)) continue;
        out.append(std::move(ip));
        // Stops early, so a large, mostly free range costs about `limit` steps plus the seen
        // addresses passed on the way.
        if (out.size() >= limit) break;
    }
    return out;
}

namespace detail {
// Takes effect from the next get_local_ip call; one that has already copied the old query finishes
// with it.
void set_outbound_address_query(OutboundAddressQuery query) {
    std::lock_guard lock(query_mutex());
    query_override() = std::move(query);
}
}  // namespace detail

}  // namespace kestrovan::scan
