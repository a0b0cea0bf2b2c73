// Test seams for the host-network layer: a scripted interface enumeration, a
// scripted adapter-details list and a fixed outbound address, each restored
// when the guard goes out of scope.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/netinfo.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::test {

// Each call answers from the public fields, so a test can change them even after the object has
// been installed.
struct FakeEnumerator final : scan::InterfaceEnumerator {
    QHash<QString, bool> up;
    std::vector<scan::InterfaceAddresses> ifaces;
    // When set, load_error makes load() throw and query_error makes states() throw; addresses()
    // does not look at either.
    std::optional<std::string> load_error, query_error;
    bool link_family = true;
    QString facility_name() const override { return "fakeifs"; }
    void load() override {
        if (load_error) throw std::runtime_error(*load_error);
    }
    QHash<QString, bool> states() override {
        if (query_error) throw std::runtime_error(*query_error);
        return up;
    }
    std::vector<scan::InterfaceAddresses> addresses() override { return ifaces; }
    bool has_link_family() const override { return link_family; }

    // Adds one interface and returns the object for chaining. It leaves `up` alone, so a test that
    // needs a link state sets it separately.
    FakeEnumerator& add(const QString& name, const QString& mac, std::vector<std::pair<QString, std::optional<QString>>> v4) {
        scan::InterfaceAddresses a{name, {}};
        // An empty MAC leaves the link entry out altogether.
        if (!mac.isEmpty()) a.addresses.push_back({scan::IfAddress::Family::Link, mac, std::nullopt});
        for (auto& [ip, mask] : v4) a.addresses.push_back({scan::IfAddress::Family::IPv4, ip, mask});
        // Each interface also gets an address of another family, so code that wants IPv4 has to
        // filter by family.
        a.addresses.push_back({scan::IfAddress::Family::Other, "fe80::1", QString("ffff:ffff:ffff:ffff::")});
        ifaces.push_back(a);
        return *this;
    }
};

class EnumeratorGuard {
public:
    // The setter returns the enumerator it replaces, which the destructor puts back. Nested guards
    // therefore unwind in order.
    explicit EnumeratorGuard(std::shared_ptr<scan::InterfaceEnumerator> e) : _prev(scan::set_interface_enumerator(std::move(e))) {}
    ~EnumeratorGuard() { scan::set_interface_enumerator(_prev); }

private:
    std::shared_ptr<scan::InterfaceEnumerator> _prev;
};

class AdaptersFnGuard {
public:
    // The lambda owns a copy of the list, so later changes by the caller have no effect.
    explicit AdaptersFnGuard(QList<scan::AdapterDetails> list)
        : _prev(scan::set_adapters_fn([list] { return list; })) {}
    ~AdaptersFnGuard() { scan::set_adapters_fn(_prev); }

private:
    scan::AdaptersFn _prev;
};

// get_local_ip() answers `ip`, or fails (absent) when `ip` is absent.
class LocalIpGuard {
public:
    explicit LocalIpGuard(std::optional<QString> ip) {
        scan::detail::set_outbound_address_query([ip]() -> QString {
            if (!ip) throw std::runtime_error("Network is unreachable");
            return *ip;
        });
    }
    // Passing an empty query drops the override and does not bring back an earlier one.
    ~LocalIpGuard() { scan::detail::set_outbound_address_query({}); }
};

}  // namespace kestrovan::test
