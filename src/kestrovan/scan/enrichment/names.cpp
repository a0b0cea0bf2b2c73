/*
 * Finds a host's name by asking three sources side by side and taking the first usable answer in a
 * fixed order. Each look-up is wrapped so that its failure becomes a blank, and each answer is
 * cleaned before it is judged. A round without a usable name is followed by a shorter one. Reverse
 * DNS runs as a job on the name pool, while the other two run as coroutines that first ask whether
 * that pool has been shut down.
 */
#include "kestrovan/scan/enrichment/names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/enrichment/address.h"
#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/enrichment/mdns.h"
#include "kestrovan/scan/enrichment/netbios.h"

namespace kestrovan::scan {

namespace {

constexpr int RESOLVE_ROUNDS = 2;
constexpr double RETRY_TIMEOUT_FACTOR = 0.5;

// A failed look-up counts as no answer; a stop of the task passes through.
Task<QString> answer_or_blank(NameLookup lookup, QString ip, double timeout) {
    // A source left unset in NameSources counts as blank; calling an empty std::function would
    // throw.
    if (!lookup) co_return QString();
    std::exception_ptr failure;
    try {
        co_return co_await lookup(std::move(ip), timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked outside the handler, where co_await is allowed. Swallowing the exception during a stop
    // would let the task carry on.
    if (co_await stop_requested()) std::rethrow_exception(failure);
    co_return QString();
}

// Tab and line feed fall in the first range, so they vanish instead of becoming spaces: "a", tab,
// "b" ends up as "ab".
bool dropped_from_names(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Unwanted characters go before the trim, so a space that was hidden behind a control character at
// either end is trimmed too.
QString clean_host_name(const QString& raw) {
    std::u32string kept;
    kept.reserve(static_cast<std::size_t>(raw.size()));
    for (const char32_t c : raw.toUcs4())
        if (!dropped_from_names(c)) kept.push_back(c);
    QString name = QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).trimmed();
    // size() counts UTF-16 units, so this is only a cheap first test. A name of 200 characters
    // outside the BMP measures 400 units, yet passes the exact count below uncut.
    if (name.size() > HOST_NAME_MAX_CHARS) {
        // Cut by characters, never inside a surrogate pair.
        const std::u32string points = name.toStdU32String();
        if (points.size() > static_cast<std::size_t>(HOST_NAME_MAX_CHARS))
            name = QString::fromStdU32String(points.substr(0, HOST_NAME_MAX_CHARS)).trimmed();
    }
    if (name == QLatin1String(".")) return {};
    return name;
}

NameSources default_name_sources() {
    // Filled by position, so the order must match the fields of NameSources: mdns, netbios, rdns.
    return NameSources{
        [](QString ip, double t) { return _resolve_mdns(std::move(ip), t); },
        [](QString ip, double t) { return _resolve_netbios(std::move(ip), t); },
        [](QString ip, double t) { return _resolve_rdns(std::move(ip), t); },
    };
}

Task<ResolvedName> resolve_hostname(QString ip, double timeout) {
    co_return co_await resolve_hostname(std::move(ip), timeout, default_name_sources());
}

Task<ResolvedName> resolve_hostname(QString ip, double timeout, NameSources sources) {
    for (int round = 0; round < RESOLVE_ROUNDS; ++round) {
        // A time-out of 1.0 gives rounds of 1.0 and 0.5 seconds.
        const double t = round == 0 ? timeout : timeout * RETRY_TIMEOUT_FACTOR;
        std::vector<Task<QString>> lookups;
        // The order of these three calls is the priority, and labels below must list the sources
        // in the same order.
        lookups.push_back(answer_or_blank(sources.mdns, ip, t));
        lookups.push_back(answer_or_blank(sources.netbios, ip, t));
        lookups.push_back(answer_or_blank(sources.rdns, ip, t));
        const std::vector<QString> names = co_await gather_values(std::move(lookups));
        const QString* labels[] = {&NAME_SOURCE_MDNS, &NAME_SOURCE_NETBIOS, &NAME_SOURCE_RDNS};
        // Starts only once the whole round is gathered, so a quick answer from a later source does
        // not beat a slower one from an earlier source.
        for (std::size_t i = 0; i < names.size(); ++i) {
            QString name = clean_host_name(names[i]);
            if (!name.isEmpty()) co_return ResolvedName{std::move(name), *labels[i]};
        }
    }
    co_return ResolvedName{};
}

QString system_reverse_lookup(const QString& ip) {
    const auto octets = parse_ipv4_text(ip);
    if (!octets) return {};
    in_addr addr{};
    // The octets already stand in network byte order, as gethostbyaddr_r expects, so they are
    // copied without a swap.
    std::memcpy(&addr.s_addr, octets->data(), 4);
    hostent entry{};
    hostent* result = nullptr;
    int herr = 0;
    // The strings of entry lie in this buffer, so h_name has to be copied out before it goes.
    std::vector<char> buf(2048);
    // The resolver's own socket may find no free descriptor: that is no answer
    // from DNS, so it waits for one like every other opening of the scan.
    (void)open_waiting_for_descriptor_blocking([&] {
        for (;;) {
            // Cleared on each try, so an old errno is not taken for the cause of an empty result.
            errno = 0;
            result = nullptr;
            const int rc = gethostbyaddr_r(&addr, sizeof addr, AF_INET, &entry, buf.data(), buf.size(), &result, &herr);
            // ERANGE means the buffer was too small. It doubles from 2048 bytes up to 1 MiB; after
            // that the error counts as no name.
            if (rc == ERANGE && buf.size() < (1u << 20)) {
                buf.resize(buf.size() * 2);
                continue;
            }
            const int err = rc != 0 ? rc : errno;
            // Only a shortage of descriptors is reported as an error; other failures return
            // success with result still null, which ends as a blank name.
            if ((rc != 0 || !result) && out_of_descriptors(err)) return std::error_code(err, std::generic_category());
            return std::error_code();
        }
    });
    if (!result || !result->h_name) return {};
    return QString::fromUtf8(result->h_name);
}

Task<QString> _resolve_rdns(QString ip, double timeout) {
    co_return co_await _resolve_rdns(std::move(ip), timeout, NAME_EXECUTOR(), system_reverse_lookup);
}

Task<QString> _resolve_rdns(QString ip, double timeout, NamePool& pool, ReverseLookup lookup) {
    // The job owns copies of the address and the look-up, because it may still be running after
    // the time-out has ended the wait.
    std::function<QString()> job = [ip, lookup = std::move(lookup)] {
        QString name = lookup(ip);
        return name == ip ? QString() : name;
    };
    co_return co_await run_on_pool_for<QString>(pool, std::move(job), QString(), timeout);
}

Task<QString> _resolve_netbios(QString ip, double timeout) {
    // Tested once, before the query starts; a shut-down during the query is not noticed here.
    if (NAME_EXECUTOR().is_shut_down()) co_return QString();
    co_return co_await _netbios_query(std::move(ip), timeout);
}

Task<QString> _resolve_mdns(QString ip, double timeout) {
    if (NAME_EXECUTOR().is_shut_down()) co_return QString();
    co_return co_await _reverse_mdns_query(std::move(ip), timeout);
}

}  // namespace kestrovan::scan
