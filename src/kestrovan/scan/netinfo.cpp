/*
 * Picks one adapter out of an enumerated list and extracts name servers from resolver text. The
 * enumerator is a replaceable function behind a mutex; selection filters its result first and then
 * goes through its preferences in order, so a rejected adapter cannot come back through a later
 * fallback.
 */
#include "kestrovan/scan/netinfo.h"

#include <exception>
#include <mutex>

#include <QRegularExpression>

#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

const std::set<int> VIRTUAL_IF_TYPES{IF_TYPE_SOFTWARE_LOOPBACK, IF_TYPE_TUNNEL, IF_TYPE_PPP};

std::mutex g_fn_mutex;
AdaptersFn g_adapters_fn;

// Returns a copy, so the lock is not held while the enumerator runs.
AdaptersFn current_adapters_fn() {
    std::lock_guard lock(g_fn_mutex);
    return g_adapters_fn ? g_adapters_fn : AdaptersFn(&system_adapters);
}

bool is_candidate(const AdapterDetails& d) {
    return d.oper_up && !VIRTUAL_IF_TYPES.contains(d.if_type) && d.ip && !d.ip->isEmpty() &&
           !d.ip->startsWith(QStringLiteral("169.254."));
}

}  // namespace

AdaptersFn set_adapters_fn(AdaptersFn fn) {
    std::lock_guard lock(g_fn_mutex);
    AdaptersFn previous = std::move(g_adapters_fn);
    g_adapters_fn = std::move(fn);
    return previous;
}

std::optional<QString> _safe_local_ip() {
    try {
        // A failure here only costs get_adapter_details its address match; it goes on to the
        // gateway test.
        return get_local_ip();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<AdapterDetails> get_adapter_details(const std::optional<QString>& ip) {
    QList<AdapterDetails> candidates;
    for (const auto& d : current_adapters_fn()())
        if (is_candidate(d)) candidates.push_back(d);
    if (candidates.isEmpty()) return std::nullopt;
    if (ip) {
        for (const auto& d : candidates)
            if (*d.ip == *ip) return d;
        return std::nullopt;  // never another adapter's details for an address
    }
    // An outbound address that matches no candidate is not an error: the search falls through to
    // the gateway and then to list order.
    if (const auto target = _safe_local_ip()) {
        for (const auto& d : candidates)
            if (*d.ip == *target) return d;
    }
    for (const auto& d : candidates)
        if (d.gateway && !d.gateway->isEmpty()) return d;
    return candidates.front();
}

QStringList parse_resolv_conf_nameservers(const QString& text) {
    QStringList out;
    for (const auto& raw : text.split(QChar('\n'))) {
        QString line = raw;
        const int hash = line.indexOf(QRegularExpression(QStringLiteral("[#;]")));
        if (hash >= 0) line.truncate(hash);
        const QStringList words = line.simplified().split(QChar(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QStringLiteral("nameserver") && parse_ipv4(words[1])) out << words[1];
    }
    return out;
}

}  // namespace kestrovan::scan
