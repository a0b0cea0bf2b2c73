// Device type classification, type label composition, the TTL operating-system
// hint, device groups and label suggestions. Pure computations over the
// reference data; safe on any thread (scan worker and GUI thread alike).
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "kestrovan/scan/enrichment/reference.h"

namespace kestrovan::scan {

inline const QString MOBILE_DEVICE_LABEL = QStringLiteral("Mobile device");

// The signal behind an automatic type label (DeviceEntry::label_source).
namespace label_source {
inline const QString MOBILE_MAC = QStringLiteral("mobile_mac");
inline const QString HOSTNAME_TOKEN = QStringLiteral("hostname_token");
inline const QString VENDOR_TOKEN = QStringLiteral("vendor_token");
inline const QString DISTINCTIVE_PORT = QStringLiteral("distinctive_port");
inline const QString PORT_MATCH = QStringLiteral("port_match");
inline const QString BRAND_MATCH = QStringLiteral("brand_match");
inline const QString UNKNOWN = QStringLiteral("unknown");
}  // namespace label_source

struct DeviceType {
    QString label;  // "" when unknown
    bool confirmed = false;
    QString source;
    bool operator==(const DeviceType&) const = default;
};

struct LabelSuggestion {
    QString label;
    bool confirmed = false;
    bool operator==(const LabelSuggestion&) const = default;
};

struct RuleMatch {
    const Category* category = nullptr;
    std::optional<QString> subtype;
    QString source;      // "hostname_token" or "vendor_token"
    int rule_index = -1;  // position in the label rules
};

// Precedence: randomized MAC, curated rule, best port category (distinctive or
// ordinary), brand keyword, unknown.
DeviceType classify_device(const ReferenceData& data, const std::vector<int>& open_ports,
                           const QString& vendor = {}, const QString& hostname = {}, const QString& os_hint = {});
DeviceType classify_device(const std::vector<int>& open_ports, const QString& vendor = {},
                           const QString& hostname = {}, const QString& os_hint = {});

// "infra", "cams", "auto" or "other".
QString classify_group(const ReferenceData& data, const std::vector<int>& open_ports, const QString& vendor,
                       const QString& label, const QString& hostname);
QString classify_group(const std::vector<int>& open_ports, const QString& vendor, const QString& label,
                       const QString& hostname);

// classify_device with no host name and no OS hint, source dropped.
LabelSuggestion suggest_label(const ReferenceData& data, const std::vector<int>& open_ports, const QString& vendor);
LabelSuggestion suggest_label(const std::vector<int>& open_ports, const QString& vendor = {});

// TTL bands: >200 "Network device", 101..200 "Windows", 33..100 "Linux-based", else "".
QString ttl_to_os(int ttl);
// True for the empty label and exactly one of COMPUTE_LABELS.
bool os_hint_is_meaningful(const QString& label);

// The steps, exposed for tests and the self-check.
std::optional<RuleMatch> _match_label_rule(const Fingerprints& fp, const QString& hostname, const QString& vendor);
const Category* _best_category(const ReferenceData& data, const std::vector<int>& open_ports);
const Category* _category_by_brand(const Fingerprints& fp, const QString& vendor, const QString& hostname);
QString _type_name(const ReferenceData& data, const Category& cat, const std::vector<int>& open_ports,
                   const QString& os_hint);
QString _compute_type(const ReferenceData& data, const Category& cat, const std::vector<int>& open_ports,
                      const QString& os_hint);
QString _brand_prefix(const Category& cat, const QString& vendor);
QString _shorten_label(const QString& name);

}  // namespace kestrovan::scan
