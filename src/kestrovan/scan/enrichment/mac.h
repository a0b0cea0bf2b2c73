// MAC address classes and the vendor look-up over the OUI database.
//
// VendorLookup is immutable after construction: lookup() and vendor_for_mac()
// may run on any thread at once.
#pragma once

#include <array>
#include <optional>

#include <QString>

#include "kestrovan/scan/enrichment/manuf.h"

namespace kestrovan::scan {

// Vendor text of a locally administered unicast address that no registered
// block covers (a phone or laptop showing a private address).
inline const QString RANDOMIZED_MAC_VENDOR = QStringLiteral("Mobile device (randomized MAC)");

// Six octets from MAC text: trimmed, split at every ":" and "-", exactly six
// fields, each read as a base-16 integer (signs, "0x", single underscores and
// white space tolerated as by a general integer reader) within 0..255.
std::optional<std::array<int, 6>> _mac_octets(const QString& mac);

// Group bit (0x01) / locally-administered bit (0x02) of the first octet; false
// for text that does not parse.
bool is_multicast_mac(const QString& mac);
bool is_locally_administered_mac(const QString& mac);

class VendorLookup final {
public:
    // Disabled: every lookup answers "".
    VendorLookup() = default;
    // Opens `oui_db_path` when it exists, else the reader's default file at
    // `default_path`. A failure logs "manuf parser failed to load (%s); vendor
    // lookup disabled" and leaves lookup disabled for good.
    explicit VendorLookup(const QString& oui_db_path,
                          const QString& default_path = ManufDatabase::default_path());

    // Long name of the most specific covering block, else its short name, else
    // "". Never raises.
    QString lookup(const QString& mac) const;
    bool enabled() const { return _parser.has_value(); }
    const ManufDatabase* database() const { return _parser ? &*_parser : nullptr; }

private:
    std::optional<ManufDatabase> _parser;
};

// Vendor of a MAC address: "" for none/empty/unparseable text, all-zero,
// broadcast and multicast addresses; a registered block's name when one
// covers it; RANDOMIZED_MAC_VENDOR for other locally administered addresses;
// else "". Never raises.
QString vendor_for_mac(const VendorLookup& vendors, const std::optional<QString>& mac);
// The same over the process-wide reference data (reference.h).
QString vendor_for_mac(const std::optional<QString>& mac);

}  // namespace kestrovan::scan
