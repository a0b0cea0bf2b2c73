// The device table's rules for what a search shows and in which order a
// column sorts, written plainly from the records, for tests to hold the
// filter proxy and the whole table chain against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include <QString>
#include <QStringList>

#include "kestrovan/models.h"
#include "kestrovan/ui/scan/device_model.h"

namespace kestrovan::ui::test_rules {

// An address by value; anything that is not a dotted quad after every address.
inline std::int64_t rule_ip_key(const QString& ip) {
    const QStringList parts = ip.split(QLatin1Char('.'));
    std::int64_t v = 0;
    if (parts.size() != 4) return std::int64_t(1) << 32;
    for (const QString& p : parts) {
        const bool digits = !p.isEmpty() && p.size() <= 3 && std::all_of(p.begin(), p.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        if (!digits || (p.size() > 1 && p[0] == '0') || p.toInt() > 255) return std::int64_t(1) << 32;
        v = v * 256 + p.toInt();
    }
    return v;
}

// A row's sort key under one column as the rules make it from the record:
// lower-cased texts compared by code point, blank where empty or absent;
// addresses by value, anything else after every address.
struct RuleKey {
    bool blank = false;
    std::int64_t ip = 0;
    double latency = 0;
    std::u32string text;  // code points
};

inline RuleKey rule_key(const DeviceEntry& d, int col) {
    RuleKey k;
    const auto text = [&k](const QString& s) {
        const QList<uint> cps = s.toLower().toUcs4();
        k.text.assign(cps.begin(), cps.end());
        k.blank = k.text.empty();
    };
    switch (col) {
    case COL_IP: k.ip = rule_ip_key(d.ip); break;
    case COL_LATENCY: k.blank = !d.latency_ms; k.latency = d.latency_ms.value_or(0); break;
    case COL_MAC: text(d.mac.value_or(QString())); break;
    case COL_VENDOR: text(d.vendor); break;
    case COL_HOSTNAME: text(d.hostname); break;
    case COL_LABEL: text(d.label); break;
    case COL_STATUS: text(d.status); break;
    default: k.blank = true;  // ports, actions
    }
    return k;
}

// Whether a goes before b: blanks last in both directions, the IP column has no blanks.
inline bool rule_before(const RuleKey& a, const RuleKey& b, int col, Qt::SortOrder order) {
    const bool down = order == Qt::DescendingOrder;
    if (col == COL_IP) return down ? b.ip < a.ip : a.ip < b.ip;
    if (a.blank != b.blank) return b.blank;
    if (a.blank) return false;
    if (col == COL_LATENCY) return down ? b.latency < a.latency : a.latency < b.latency;
    return down ? b.text < a.text : a.text < b.text;
}

// Whether the record passes the search and the conflicts switch.
inline bool rule_passes(const DeviceEntry& d, const QString& term, bool conflicts_only) {
    if (conflicts_only && d.status != status::CONFLICT) return false;
    QStringList fields;
    for (const QString& f : {d.ip, d.vendor, d.hostname, d.label, d.mac.value_or(QString())})
        if (!f.isEmpty()) fields << f;
    return fields.join(QLatin1Char(' ')).toLower().contains(term);
}

}  // namespace kestrovan::ui::test_rules
