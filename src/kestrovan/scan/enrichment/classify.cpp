/*
 * Turns what a scan learned about a device, from open ports to an OS hint, into a type label with
 * the signal behind it, and into a group. classify_device and classify_group both try the label
 * rules first, then the best port category, then brand keywords. Only classify_device looks for a
 * randomized MAC, and only classify_group searches the label text. _type_name words the label of a
 * chosen category. No state is kept between calls, and the overloads without a ReferenceData
 * argument use reference_data().
 */
#include "kestrovan/scan/enrichment/classify.h"

#include <set>

namespace kestrovan::scan {

namespace {

// The fixed texts of _compute_type. A new literal there needs an entry here too, or
// os_hint_is_meaningful will answer false for it.
const QStringList COMPUTE_LABELS = {QStringLiteral("NAS"), QStringLiteral("Windows PC"),
                                     QStringLiteral("Server"), QStringLiteral("Computer")};

bool search(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

// The file may give a category an unknown group; mapping it to "other" keeps classify_group within
// the four names.
QString group_of(const Category& c) { return is_group(c.group) ? c.group : GROUP_OTHER; }

// Open ports shared with the category's key ports and the distinctive set.
bool has_distinctive_hit(const ReferenceData& data, const Category& cat, const std::vector<int>& open_ports) {
    for (int p : cat.key_ports) {
        if (!data.ports.distinctive.count(p)) continue;
        for (int o : open_ports)
            if (o == p) return true;
    }
    return false;
}

}  // namespace

QString ttl_to_os(int ttl) {
    // Tested from the top down, so the order matters. Hosts commonly start at 64, 128 or 255 and
    // each router takes one off: a reply with 57 lands in the 33..100 band, one with 120 in
    // 101..200.
    if (ttl > 200) return QStringLiteral("Network device");
    if (ttl > 100) return QStringLiteral("Windows");
    if (ttl > 32) return QStringLiteral("Linux-based");
    return {};
}

bool os_hint_is_meaningful(const QString& label) { return label.isEmpty() || COMPUTE_LABELS.contains(label); }

// "IP cameras & recorders (NVR)" loses the bracket, keeps its first three words "IP cameras &",
// then drops the "&" and gives "IP cameras".
QString _shorten_label(const QString& name) {
    QString s = name;
    if (qsizetype p = s.indexOf(QLatin1Char('(')); p >= 0) s = py_trimmed(s.left(p));
    QStringList words;
    qsizetype i = 0;
    while (i < s.size() && words.size() < 3) {
        while (i < s.size() && is_py_space(s[i])) ++i;
        qsizetype start = i;
        while (i < s.size() && !is_py_space(s[i])) ++i;
        // White space at the end of the text leaves i equal to start, which must not add an empty
        // word.
        if (i > start) words.push_back(s.mid(start, i - start));
    }
    QString out = words.join(QLatin1Char(' '));
    while (!out.isEmpty() && (out.back() == QLatin1Char('&') || out.back() == QLatin1Char(','))) out.chop(1);
    // "IP cameras &" would keep a blank once the "&" is gone.
    return py_trimmed(out);
}

QString _compute_type(const ReferenceData& data, const Category& cat, const std::vector<int>& open_ports,
                      const QString& os_hint) {
    // Comes before the OS hint, so a device with a distinctive port is a "NAS" even when the hint
    // says Linux. The "Network device" hint matches neither test below and falls through to the
    // short label.
    if (has_distinctive_hit(data, cat, open_ports)) return QStringLiteral("NAS");
    if (os_hint.contains(QLatin1String("Windows"))) return QStringLiteral("Windows PC");
    if (os_hint.contains(QLatin1String("Linux"))) return QStringLiteral("Server");
    if (cat.short_label && !cat.short_label->isEmpty()) return *cat.short_label;
    return QStringLiteral("Computer");
}

QString _type_name(const ReferenceData& data, const Category& cat, const std::vector<int>& open_ports,
                   const QString& os_hint) {
    if (cat.id && *cat.id == QLatin1String("compute")) return _compute_type(data, cat, open_ports, os_hint);
    if (cat.short_label && !cat.short_label->isEmpty()) return *cat.short_label;
    return _shorten_label(cat.name);
}

// Gives the brand head as the data file writes it, not as the vendor text does. The first match in
// brand order wins.
QString _brand_prefix(const Category& cat, const QString& vendor) {
    if (vendor.isEmpty()) return {};
    const QString text = vendor.toLower();
    for (const auto& [head, keyword] : cat.brand_heads)
        if (keyword.matches(text)) return head;
    return {};
}

// The first rule in file order that passes every test wins. Both texts are lowered and the
// patterns get no case option, so a literal capital in a pattern finds nothing unless the pattern
// itself ignores case.
std::optional<RuleMatch> _match_label_rule(const Fingerprints& fp, const QString& hostname, const QString& vendor) {
    const QString h = hostname.toLower();
    const QString v = vendor.toLower();
    for (std::size_t i = 0; i < fp.label_rules.size(); ++i) {
        const LabelRule& rule = fp.label_rules[i];
        const QString& text = rule.reads_hostname ? h : v;
        // Without this an empty pattern would match everything, and one like ".*" would match a
        // device with no host name.
        if (text.isEmpty() || rule.pattern.isEmpty()) continue;
        if (!rule.pattern_re.isValid() || !search(rule.pattern_re, text)) continue;
        // Reads the vendor even for a host name rule. A requirement that does not compile blocks
        // the rule instead of being dropped.
        if (!rule.require_vendor.isEmpty() && (!rule.require_re.isValid() || !search(rule.require_re, v))) continue;
        // The result points into fp, so it must not outlive it. A rule naming an unknown category
        // is passed over and later rules still get their turn.
        const Category* cat = fp.category_by_id.value(rule.category, nullptr);
        if (!cat) continue;
        return RuleMatch{cat, rule.subtype,
                         rule.reads_hostname ? label_source::HOSTNAME_TOKEN : label_source::VENDOR_TOKEN,
                         static_cast<int>(i)};
    }
    return std::nullopt;
}

const Category* _best_category(const ReferenceData& data, const std::vector<int>& open_ports) {
    if (open_ports.empty()) return nullptr;
    const std::set<int> ports(open_ports.begin(), open_ports.end());
    const Category* best = nullptr;
    int best_score = 0;
    for (const Category& cat : data.fingerprints.categories) {
        // A set, so a port listed twice in key_ports scores once.
        std::set<int> hits;
        for (int p : cat.key_ports)
            if (ports.count(p)) hits.insert(p);
        if (hits.empty()) continue;
        // Each hit scores 1 and a distinctive one 3 more: a single distinctive port (4) beats
        // three ordinary ones (3) and ties with four.
        int score = static_cast<int>(hits.size());
        for (int p : hits)
            if (data.ports.distinctive.count(p)) score += 3;
        // Strictly greater, so on a tie the category earlier in the file stays.
        if (score > best_score) {
            best = &cat;
            best_score = score;
        }
    }
    return best;
}

const Category* _category_by_brand(const Fingerprints& fp, const QString& vendor, const QString& hostname) {
    // The blank keeps the end of the vendor and the start of the host name from merging into one
    // word, which would defeat the whole-word match.
    const QString text = (vendor + QLatin1Char(' ') + hostname).toLower();
    for (const auto& [keyword, cat] : fp.brand_categories)
        if (keyword->matches(text)) return cat;
    return nullptr;
}

DeviceType classify_device(const ReferenceData& data, const std::vector<int>& open_ports, const QString& vendor,
                           const QString& hostname, const QString& os_hint) {
    if (vendor == RANDOMIZED_MAC_VENDOR) return {MOBILE_DEVICE_LABEL, false, label_source::MOBILE_MAC};
    if (auto rule = _match_label_rule(data.fingerprints, hostname, vendor)) {
        QString label = rule->subtype && !rule->subtype->isEmpty()
                            ? *rule->subtype
                            : _type_name(data, *rule->category, open_ports, os_hint);
        return {label, false, rule->source};
    }
    if (const Category* cat = _best_category(data, open_ports)) {
        const QString type = _type_name(data, *cat, open_ports, os_hint);
        // The label is confirmed, and gets a brand prefix, only when the winning category has a
        // distinctive port open.
        if (!has_distinctive_hit(data, *cat, open_ports)) return {type, false, label_source::PORT_MATCH};
        // Trimming removes the leading blank left when no brand matched.
        const QString label = py_trimmed(_brand_prefix(*cat, vendor) + QLatin1Char(' ') + type);
        return {label, true, label_source::DISTINCTIVE_PORT};
    }
    if (const Category* cat = _category_by_brand(data.fingerprints, vendor, hostname))
        return {_type_name(data, *cat, open_ports, os_hint), false, label_source::BRAND_MATCH};
    return {QString(), false, label_source::UNKNOWN};
}

DeviceType classify_device(const std::vector<int>& open_ports, const QString& vendor, const QString& hostname,
                           const QString& os_hint) {
    return classify_device(reference_data(), open_ports, vendor, hostname, os_hint);
}

QString classify_group(const ReferenceData& data, const std::vector<int>& open_ports, const QString& vendor,
                       const QString& label, const QString& hostname) {
    // A matching rule settles the group even if its category has an unknown one: the answer is
    // then "other", with no look at ports or brands.
    if (auto rule = _match_label_rule(data.fingerprints, hostname, vendor)) return group_of(*rule->category);
    if (const Category* cat = _best_category(data, open_ports)) return group_of(*cat);
    const QString text = (vendor + QLatin1Char(' ') + label + QLatin1Char(' ') + hostname).toLower();
    for (const auto& [keyword, group] : data.fingerprints.brand_groups)
        if (keyword->matches(text)) return group;
    return GROUP_OTHER;
}

QString classify_group(const std::vector<int>& open_ports, const QString& vendor, const QString& label,
                       const QString& hostname) {
    return classify_group(reference_data(), open_ports, vendor, label, hostname);
}

LabelSuggestion suggest_label(const ReferenceData& data, const std::vector<int>& open_ports, const QString& vendor) {
    // With an empty host name the host name rules are passed over, so the label can differ from
    // the one a full classification gives.
    const DeviceType t = classify_device(data, open_ports, vendor, QString(), QString());
    return {t.label, t.confirmed};
}

LabelSuggestion suggest_label(const std::vector<int>& open_ports, const QString& vendor) {
    return suggest_label(reference_data(), open_ports, vendor);
}

}  // namespace kestrovan::scan
