// Port catalogue from protocol_ports.yaml: the quick-check TCP ports, the
// distinctive ports and the protocol names.
//
// A PortCatalogue is immutable once built; read it from any thread.
#pragma once

#include <set>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kestrovan::scan {

// Probed when the file gives no TCP quick-check port.
inline const std::vector<int> FALLBACK_QUICK_TCP_PORTS = {80, 443, 22, 23, 554, 3671, 502, 8000, 37777};

// The quick-check ports in file order (repeats kept) less every port that a
// protocol with transport "udp" lists; the fallback list when that is empty.
// A file that cannot be read or walked logs "Could not load protocol_ports.yaml
// (%s); using fallback ports" and answers the fallback list.
std::vector<int> _load_quick_tcp_ports(const QString& ports_yaml_path);
// Ports of the protocols marked distinctive; empty on any failure, silently.
std::set<int> _build_distinctive_ports(const QString& ports_yaml_path);
// Port -> name of the first protocol that lists it; empty on any failure, silently.
std::unordered_map<int, QString> _build_port_names(const QString& ports_yaml_path);

struct PortCatalogue {
    std::vector<int> quick_tcp_ports = FALLBACK_QUICK_TCP_PORTS;
    std::set<int> distinctive;
    std::unordered_map<int, QString> port_names;

    // The protocol name of `port`, "Open port" when the catalogue has none.
    QString protocol_name(int port) const;
};

// The three tables from YAML text already in memory, with the same fallbacks.
PortCatalogue parse_port_catalogue(const QByteArray& yaml_text);

// Over the process-wide reference data (reference.h).
const std::vector<int>& QUICK_TCP_PORTS();
QString protocol_name(int port);

}  // namespace kestrovan::scan
