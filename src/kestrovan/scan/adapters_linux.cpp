// Interface enumeration through getifaddrs.
#include "kestrovan/scan/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <QSet>
#include <QStringList>

namespace kestrovan::scan {

namespace {

// Owns one getifaddrs list for a scope. A failed call throws from the constructor, so the
// destructor does not run for it. Copying is barred because two owners would free the same list.
// Pointers into the list die with this object, so results leave it as copied QStrings.
struct IfAddrs {
    ifaddrs* head = nullptr;
    IfAddrs() {
        if (::getifaddrs(&head) != 0) throw std::system_error(errno, std::generic_category(), "getifaddrs");
    }
    ~IfAddrs() {
        if (head) ::freeifaddrs(head);
    }
    IfAddrs(const IfAddrs&) = delete;
    IfAddrs& operator=(const IfAddrs&) = delete;
};

// Gives empty text for a null or non-IPv4 address, which lets a caller pass ifa_netmask unchecked
// although an entry may have none.
QString ipv4_text(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return {};
    char buf[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    if (!::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) return {};
    return QString::fromLatin1(buf);
}

QString link_text(const sockaddr* sa) {
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(sa);
    QStringList parts;
    // Stops at 8 because sll_addr holds 8 bytes while sll_halen can report more. Bytes 02 0a ff
    // give "02:0a:ff", in lower case; a length of 0 gives empty text.
    for (int i = 0; i < ll->sll_halen && i < 8; ++i)
        parts << QStringLiteral("%1").arg(ll->sll_addr[i], 2, 16, QChar('0'));
    return parts.join(QChar(':'));
}

// IPv4 entries carry the address label ("eth0:1"); the interface is its device.
QString device_name(const QString& name, const QSet<QString>& devices) {
    // With eth0 among the devices, "eth0:1" becomes "eth0"; without it the whole name stays, so a
    // colon alone does not merge two interfaces.
    const int colon = name.indexOf(QChar(':'));
    if (colon > 0 && devices.contains(name.left(colon))) return name.left(colon);
    return name;
}

// Collected in a pass of its own, so that labels resolve wherever the packet entries stand in the
// list.
QSet<QString> packet_devices(const ifaddrs* head) {
    QSet<QString> out;
    for (const ifaddrs* i = head; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET) out.insert(QString::fromUtf8(i->ifa_name));
    return out;
}

class GetifaddrsEnumerator final : public InterfaceEnumerator {
public:
    QString facility_name() const override { return QStringLiteral("getifaddrs"); }
    void load() override {}
    QHash<QString, bool> states() override {
        IfAddrs ifs;
        const auto devices = packet_devices(ifs.head);
        QHash<QString, bool> out;
        for (const ifaddrs* i = ifs.head; i; i = i->ifa_next) {
            const QString name = device_name(QString::fromUtf8(i->ifa_name), devices);
            const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
            // The first entry of a name sets the flag and a later packet entry overrides it, so
            // the device's own flags win whatever the order of the list.
            if (!out.contains(name) || (i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET)) out.insert(name, up);
        }
        return out;
    }
    std::vector<InterfaceAddresses> addresses() override {
        IfAddrs ifs;
        const auto devices = packet_devices(ifs.head);
        std::vector<InterfaceAddresses> out;
        // Holds indexes into `out` rather than pointers, since push_back may move the elements.
        QHash<QString, std::size_t> at;
        for (const ifaddrs* i = ifs.head; i; i = i->ifa_next) {
            const QString name = device_name(QString::fromUtf8(i->ifa_name), devices);
            auto it = at.constFind(name);
            std::size_t k;
            if (it == at.constEnd()) {
                k = out.size();
                at.insert(name, k);
                out.push_back(InterfaceAddresses{name, {}});
            } else {
                k = it.value();
            }
            // Checked after the interface is registered, so one without an address is still
            // listed, with an empty vector.
            if (!i->ifa_addr) continue;
            IfAddress a;
            switch (i->ifa_addr->sa_family) {
            case AF_INET: {
                a.family = IfAddress::Family::IPv4;
                a.address = ipv4_text(i->ifa_addr);
                const QString mask = ipv4_text(i->ifa_netmask);
                if (!mask.isEmpty()) a.netmask = mask;
                break;
            }
            case AF_PACKET:
                a.family = IfAddress::Family::Link;
                a.address = link_text(i->ifa_addr);
                break;
            default:
                a.family = IfAddress::Family::Other;
                break;
            }
            out[k].addresses.push_back(a);
        }
        return out;
    }
};

}  // namespace

std::shared_ptr<InterfaceEnumerator> system_interface_enumerator() { return std::make_shared<GetifaddrsEnumerator>(); }

}  // namespace kestrovan::scan
