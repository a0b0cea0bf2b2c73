// Reader of the Wireshark "manuf" OUI file: tab-separated prefix, short name
// and optional long name per line, "#" comments, prefixes of any length up to
// 48 bits written "AA:BB:CC:DD:EE:F0/36". The most specific block wins.
//
// A loaded database is immutable; copies share it and every const member may be
// called from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArrayView>
#include <QString>

namespace kestrovan::scan {

// Raised for an unreadable file and for MAC text the reader cannot read.
class ManufError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ManufDatabase final {
public:
    struct Names {
        QString short_name;
        QString long_name;  // empty when the block has none
    };

    // Reads and parses the whole file. Raises ManufError when it cannot be read.
    static ManufDatabase open(const QString& path);
    // Opens the reader's own default file (default_path()).
    static ManufDatabase open_default();
    // The system's copy of the Wireshark OUI file.
    static QString default_path();
    // Parses text in memory; lines it cannot read are skipped. Never raises.
    static ManufDatabase parse(QByteArrayView text);

    // Names of the most specific block covering the 48-bit address, if any.
    std::optional<Names> lookup(std::uint64_t address) const;
    // `mac`: six one- or two-digit hex fields joined by ":" or "-", either case,
    // white space around the whole allowed. Raises ManufError for other text.
    // Answer none when no block covers the address or the name is empty.
    std::optional<QString> long_name(const QString& mac) const;
    std::optional<QString> short_name(const QString& mac) const;

    // Reads MAC text as long_name/short_name do; raises ManufError otherwise.
    static std::uint64_t parse_mac(const QString& mac);

    std::size_t size() const;  // blocks held

private:
    struct Data;
    explicit ManufDatabase(std::shared_ptr<const Data> data) : _d(std::move(data)) {}
    std::shared_ptr<const Data> _d;
};

}  // namespace kestrovan::scan
