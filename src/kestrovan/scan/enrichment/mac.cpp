/*
 * Parses MAC address text into six octets and finds the vendor text for an address. The two bit
 * tests and vendor_for_mac share _mac_octets, so they agree on what counts as an address.
 * vendor_for_mac first rules out addresses that name no single device, then asks VendorLookup, and
 * only then considers the randomized text. If the database fails to load, the look-up answers ""
 * and the randomized text can still be given.
 */
#include "kestrovan/scan/enrichment/mac.h"

#include <QFileInfo>

#include "kestrovan/log.h"
#include "kestrovan/scan/enrichment/fingerprints.h"
#include "kestrovan/scan/enrichment/reference.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.enrichment");

// A base-16 field as a general integer reader takes it: white space around,
// one sign, an optional 0x, digits (any script's decimal digits, a-f in either
// case) with single underscores between them. Values above 255 are refused
// early so that long digit runs cannot overflow.
std::optional<int> read_hex_field(const QString& field) {
    const QString s = py_trimmed(field);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    // A lone "0" falls through as a digit, while "0x" with nothing after it fails the digit count
    // at the end.
    if (i + 1 < s.size() && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        i += 2;
        if (i < s.size() && s[i] == QLatin1Char('_')) ++i;  // "0x_1f" is allowed
    }
    long value = 0;
    int digits = 0;
    bool last_underscore = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('_')) {
            // An underscore must follow a digit: "1_f" reads as 31, "_1f" and "1__f" are refused.
            if (digits == 0 || last_underscore) return std::nullopt;
            last_underscore = true;
            continue;
        }
        int d = -1;
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
        else if (c.category() == QChar::Number_DecimalDigit) d = c.digitValue();
        if (d < 0) return std::nullopt;
        last_underscore = false;
        ++digits;
        value = value * 16 + d;
        // The next step then reaches at most 0xFFFF * 16 + 15, which fits a 32-bit long. Leading
        // zeros do no harm: "0000ff" is still 255.
        if (value > 0xFFFF) value = 0xFFFF;  // already out of range; keep it there
    }
    if (digits == 0 || last_underscore) return std::nullopt;
    // "-0" gives 0 and is accepted by _mac_octets, which refuses "-1".
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::optional<std::array<int, 6>> _mac_octets(const QString& mac) {
    const QString text = py_trimmed(mac);
    std::array<int, 6> out{};
    int n = 0;
    qsizetype start = 0;
    // Runs one step past the end to close the last field. Text without separators is a single
    // field, so "aabbccddeeff" is refused as out of range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char(':') && text[i] != QLatin1Char('-')) continue;
        // Stops a seventh field before it would be written past the array.
        if (n == 6) return std::nullopt;
        auto v = read_hex_field(text.mid(start, i - start));
        if (!v || *v < 0 || *v > 255) return std::nullopt;
        out[static_cast<std::size_t>(n++)] = *v;
        start = i + 1;
    }
    if (n != 6) return std::nullopt;
    return out;
}

bool is_multicast_mac(const QString& mac) {
    auto o = _mac_octets(mac);
    return o && ((*o)[0] & 0x01);
}

bool is_locally_administered_mac(const QString& mac) {
    auto o = _mac_octets(mac);
    return o && ((*o)[0] & 0x02);
}

VendorLookup::VendorLookup(const QString& oui_db_path, const QString& default_path) {
    // Our reader is compiled in, so it is never "not available".
    try {
        // The default file is used only when the first does not exist; one that exists but fails
        // to open disables the look-up.
        _parser = QFileInfo::exists(oui_db_path) ? ManufDatabase::open(oui_db_path) : ManufDatabase::open(default_path);
    } catch (const std::exception& e) {
        logger.warning("manuf parser failed to load (%s); vendor lookup disabled", e.what());
        _parser.reset();
    }
}

QString VendorLookup::lookup(const QString& mac) const {
    if (!_parser) return {};
    try {
        auto names = _parser->lookup(ManufDatabase::parse_mac(mac));
        if (!names) return {};
        return names->long_name.isEmpty() ? names->short_name : names->long_name;
    } catch (const std::exception&) {
        return {};
    }
}

QString vendor_for_mac(const VendorLookup& vendors, const std::optional<QString>& mac) {
    if (!mac || mac->isEmpty()) return {};
    const auto o = _mac_octets(*mac);
    if (!o) return {};
    bool all_zero = true, all_ones = true;
    for (int v : *o) {
        all_zero = all_zero && v == 0;
        all_ones = all_ones && v == 255;
    }
    if (all_zero || all_ones) return {};
    if ((*o)[0] & 0x01) return {};
    // Asked before the locally administered test, so a registered block with that bit set keeps
    // its name.
    QString name = vendors.lookup(*mac);
    if (!name.isEmpty()) return name;
    // For 5a:00:00:12:34:56 the first octet has 0x02 set and 0x01 clear, so without a registered
    // block it gets this text. classify_device compares the whole text, so it must be returned
    // unchanged.
    if ((*o)[0] & 0x02) return RANDOMIZED_MAC_VENDOR;
    return {};
}

QString vendor_for_mac(const std::optional<QString>& mac) { return vendor_for_mac(reference_data().vendors, mac); }

}  // namespace kestrovan::scan
