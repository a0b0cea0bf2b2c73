#include "kestrovan/scan/enrichment/ports.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <yaml-cpp/yaml.h>

#include "kestrovan/log.h"
#include "kestrovan/scan/enrichment/reference.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.enrichment");

class WalkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Plain data as a safe YAML loader types it (YAML 1.1 core resolution): plain
// scalars may be null, booleans, integers or reals; quoted ones are text.
struct Scalar {
    enum Kind { Null, Bool, Int, Float, Text } kind = Null;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    std::string text;
};

const std::string kTagPrefix = "tag:yaml.org,2002:";

std::optional<std::int64_t> parse_int(const std::string& raw) {
    static const QRegularExpression re(QStringLiteral(
        "^[-+]?(?:0b[01_]+|0x[0-9a-fA-F_]+|0o?[0-7_]+|0|[1-9][0-9_]*)$"));
    const QString s = QString::fromStdString(raw);
    if (!re.match(s).hasMatch()) return std::nullopt;
    QString t = s;
    t.remove(QLatin1Char('_'));
    bool neg = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        neg = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0b"))) base = 2, t = t.mid(2);
    else if (t.startsWith(QLatin1String("0x"))) base = 16, t = t.mid(2);
    else if (t.startsWith(QLatin1String("0o"))) base = 8, t = t.mid(2);
    else if (t.size() > 1 && t.startsWith(QLatin1Char('0'))) base = 8, t = t.mid(1);
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    return neg ? -v : v;
}

Scalar resolve(const YAML::Node& node) {
    Scalar out;
    const std::string& tag = node.Tag();
    const std::string& raw = node.Scalar();
    auto as_text = [&] {
        out.kind = Scalar::Text;
        out.text = raw;
        return out;
    };
    if (tag == "!" || tag == kTagPrefix + "str") return as_text();
    static const QRegularExpression null_re(QStringLiteral("^(?:~|null|Null|NULL|)$"));
    static const QRegularExpression true_re(QStringLiteral("^(?:yes|Yes|YES|true|True|TRUE|on|On|ON)$"));
    static const QRegularExpression false_re(QStringLiteral("^(?:no|No|NO|false|False|FALSE|off|Off|OFF)$"));
    static const QRegularExpression float_re(QStringLiteral(
        "^[-+]?(?:[0-9][0-9_]*)?\\.[0-9_]*(?:[eE][-+][0-9]+)?$|^[-+]?\\.(?:inf|Inf|INF)$|^\\.(?:nan|NaN|NAN)$"));
    const QString s = QString::fromStdString(raw);
    const bool plain = tag == "?" || tag.empty();
    if (plain || tag == kTagPrefix + "null") {
        if (null_re.match(s).hasMatch()) return out;
        if (!plain) throw WalkError("could not construct a null from '" + raw + "'");
    }
    if (plain || tag == kTagPrefix + "bool") {
        if (true_re.match(s).hasMatch()) return out.kind = Scalar::Bool, out.b = true, out;
        if (false_re.match(s).hasMatch()) return out.kind = Scalar::Bool, out.b = false, out;
        if (!plain) throw WalkError("could not construct a boolean from '" + raw + "'");
    }
    if (plain || tag == kTagPrefix + "int") {
        if (auto v = parse_int(raw)) return out.kind = Scalar::Int, out.i = *v, out;
        if (!plain) throw WalkError("could not construct an integer from '" + raw + "'");
    }
    if (plain || tag == kTagPrefix + "float") {
        if (float_re.match(s).hasMatch()) {
            out.kind = Scalar::Float;
            out.f = s.toDouble();
            return out;
        }
        if (!plain) throw WalkError("could not construct a float from '" + raw + "'");
    }
    if (plain) return as_text();
    throw WalkError("could not determine a constructor for the tag '" + tag + "'");
}

void check_tag(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?" || tag == "!") return;
    if (node.IsSequence() && tag == kTagPrefix + "seq") return;
    if (node.IsMap() && tag == kTagPrefix + "map") return;
    throw WalkError("could not determine a constructor for the tag '" + tag + "'");
}

// A port entry: an integer within int range; anything else is not a port.
std::optional<int> as_port(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    const Scalar s = resolve(node);
    if (s.kind != Scalar::Int || s.i < INT32_MIN || s.i > INT32_MAX) return std::nullopt;
    return static_cast<int>(s.i);
}

bool truthy(const YAML::Node& node) {
    if (!node.IsDefined() || node.IsNull()) return false;
    if (node.IsSequence() || node.IsMap()) return node.size() > 0;
    const Scalar s = resolve(node);
    switch (s.kind) {
        case Scalar::Null: return false;
        case Scalar::Bool: return s.b;
        case Scalar::Int: return s.i != 0;
        case Scalar::Float: return s.f != 0;
        case Scalar::Text: return !s.text.empty();
    }
    return false;
}

QString as_text(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) return {};
    const Scalar s = resolve(node);
    if (s.kind == Scalar::Null) return {};
    return QString::fromStdString(node.Scalar());
}

// A list member: absent gives an empty list; null or any other shape fails.
std::vector<YAML::Node> list_of(const YAML::Node& map, const char* key) {
    const YAML::Node node = map[key];
    if (!node.IsDefined()) return {};
    if (!node.IsSequence()) throw WalkError(std::string(key) + " is not a list");
    check_tag(node);
    std::vector<YAML::Node> out;
    out.reserve(node.size());
    for (const auto& item : node) out.push_back(item);
    return out;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw WalkError(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    return f.readAll();
}

YAML::Node parse_yaml(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw WalkError("not valid UTF-8");
    YAML::Node root = YAML::Load(text.toStdString());
    if (!root.IsMap()) throw WalkError("the top level is not a mapping");
    check_tag(root);
    return root;
}

std::vector<YAML::Node> protocols_of(const YAML::Node& root) {
    std::vector<YAML::Node> protocols = list_of(root, "protocols");
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        if (!protocols[i].IsMap()) throw WalkError("protocols[" + std::to_string(i) + "] is not a mapping");
        check_tag(protocols[i]);
    }
    return protocols;
}

bool is_udp(const YAML::Node& protocol) {
    const YAML::Node t = protocol["transport"];
    if (!t.IsDefined() || !t.IsScalar()) return false;
    const Scalar s = resolve(t);
    return s.kind == Scalar::Text && s.text == "udp";
}

template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const YAML::Exception& e) {
        throw WalkError(e.what());
    }
}

std::vector<int> quick_ports_from(const QByteArray& bytes) {
    return guarded([&] {
        const YAML::Node root = parse_yaml(bytes);
        const std::vector<YAML::Node> quick = list_of(root, "quick_check_ports");
        std::set<int> udp_only;
        for (const auto& p : protocols_of(root)) {
            if (!is_udp(p)) continue;
            for (const auto& port : list_of(p, "ports"))
                if (auto v = as_port(port)) udp_only.insert(*v);
        }
        std::vector<int> out;
        for (const auto& entry : quick)
            if (auto v = as_port(entry); v && !udp_only.count(*v)) out.push_back(*v);
        if (out.empty()) return FALLBACK_QUICK_TCP_PORTS;
        return out;
    });
}

std::set<int> distinctive_from(const QByteArray& bytes) {
    return guarded([&] {
        std::set<int> out;
        for (const auto& p : protocols_of(parse_yaml(bytes))) {
            if (!truthy(p["distinctive"])) continue;
            for (const auto& port : list_of(p, "ports"))
                if (auto v = as_port(port)) out.insert(*v);
        }
        return out;
    });
}

std::unordered_map<int, QString> names_from(const QByteArray& bytes) {
    return guarded([&] {
        std::unordered_map<int, QString> out;
        for (const auto& p : protocols_of(parse_yaml(bytes))) {
            const QString name = as_text(p["name"]);
            for (const auto& port : list_of(p, "ports"))
                if (auto v = as_port(port)) out.try_emplace(*v, name);
        }
        return out;
    });
}

template <typename T, typename Read>
T quick_or_fallback(Read&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        logger.warning("Could not load protocol_ports.yaml (%s); using fallback ports", e.what());
        return FALLBACK_QUICK_TCP_PORTS;
    }
}

template <typename T, typename Read>
T or_empty(Read&& read) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<int> _load_quick_tcp_ports(const QString& ports_yaml_path) {
    return quick_or_fallback<std::vector<int>>([&] { return quick_ports_from(read_file(ports_yaml_path)); });
}

std::set<int> _build_distinctive_ports(const QString& ports_yaml_path) {
    return or_empty<std::set<int>>([&] { return distinctive_from(read_file(ports_yaml_path)); });
}

std::unordered_map<int, QString> _build_port_names(const QString& ports_yaml_path) {
    return or_empty<std::unordered_map<int, QString>>([&] { return names_from(read_file(ports_yaml_path)); });
}

PortCatalogue parse_port_catalogue(const QByteArray& yaml_text) {
    PortCatalogue cat;
    cat.quick_tcp_ports = quick_or_fallback<std::vector<int>>([&] { return quick_ports_from(yaml_text); });
    cat.distinctive = or_empty<std::set<int>>([&] { return distinctive_from(yaml_text); });
    cat.port_names = or_empty<std::unordered_map<int, QString>>([&] { return names_from(yaml_text); });
    return cat;
}

QString PortCatalogue::protocol_name(int port) const {
    auto it = port_names.find(port);
    return it == port_names.end() ? QStringLiteral("Open port") : it->second;
}

const std::vector<int>& QUICK_TCP_PORTS() { return reference_data().ports.quick_tcp_ports; }

QString protocol_name(int port) { return reference_data().ports.protocol_name(port); }

}  // namespace kestrovan::scan
