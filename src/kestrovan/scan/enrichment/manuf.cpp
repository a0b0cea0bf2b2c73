/*
 * Turns tab-separated prefix lines into in-memory tables and finds the longest stored prefix that
 * covers a 48-bit address. Parsing copies the names into one text arena and puts entries that
 * point into it by offset into one bucket per prefix length. Once all lines are read, the buckets
 * are sorted and rid of duplicates, and lookup depends on that because it does a binary search in
 * each bucket. The getters by MAC text first turn it into a number and then take the same lookup
 * path.
 */
#include "kestrovan/scan/enrichment/manuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <QFile>

namespace kestrovan::scan {

namespace {

constexpr int kMaxBits = 48;

// Names are held as offsets, not pointers or views, because the arena may move in memory while
// parse is still appending to it.
struct Entry {
    std::uint64_t key;  // address with the bits past the prefix cleared
    std::uint32_t short_off;
    std::uint32_t long_off;
    std::uint16_t short_len;
    std::uint16_t long_len;
};

// Ones in the top `bits` of a 48-bit value: 24 gives 0xFFFFFF000000. A value above 48 would make
// the shift count negative, so callers must keep to 48 or less.
std::uint64_t prefix_mask(int bits) {
    if (bits <= 0) return 0;
    return (~std::uint64_t{0} << (kMaxBits - bits)) & ((std::uint64_t{1} << kMaxBits) - 1);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Carriage return counts as blank, so a line ending in CR LF does not leave it on the last field.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// "AA:BB:CC", "AA-BB-CC-DD-E0/28", "00:1B:C5:00:10:00/36": octets of one or two
// hex digits joined by ":", "-" or ".", optionally "/bits" (1..48).
bool parse_prefix(std::string_view s, std::uint64_t& key, int& bits) {
    std::string_view addr = s;
    // -1 stands for "no /bits given"; the length then follows from the number of octets.
    int explicit_bits = -1;
    if (auto slash = s.find('/'); slash != std::string_view::npos) {
        addr = s.substr(0, slash);
        std::string_view b = s.substr(slash + 1);
        if (b.empty() || b.size() > 2) return false;
        explicit_bits = 0;
        for (char c : b) {
            if (c < '0' || c > '9') return false;
            // At most two digits get here, so the sum cannot overflow.
            explicit_bits = explicit_bits * 10 + (c - '0');
        }
        if (explicit_bits < 1 || explicit_bits > kMaxBits) return false;
    }
    std::uint64_t value = 0;
    int octets = 0;
    std::size_t i = 0;
    // Each turn reads one octet and then needs the end or one separator. Text ending in a
    // separator starts another turn that finds no digit, and so fails.
    while (true) {
        int digits = 0, octet = 0;
        while (i < addr.size() && digits < 2) {
            int h = hex_value(addr[i]);
            if (h < 0) break;
            octet = octet * 16 + h;
            ++digits;
            ++i;
        }
        // Tested before the shift, so a seventh octet is refused and value stays within 48 bits.
        if (digits == 0 || octets == 6) return false;
        value = (value << 8) | static_cast<std::uint64_t>(octet);
        ++octets;
        if (i == addr.size()) break;
        char sep = addr[i];
        if (sep != ':' && sep != '-' && sep != '.') return false;
        ++i;
    }
    // Aligns a short prefix to the top of the 48 bits: "00:1B:C5" is read as 0x001BC5 and becomes
    // 0x001BC5000000, with 24 bits.
    value <<= 8 * (6 - octets);
    bits = explicit_bits > 0 ? explicit_bits : 8 * octets;
    // Clears what lies past the prefix, since lookup compares for equality with an address masked
    // the same way. "AA-BB-CC-DD-E0/28" is read as 0xAABBCCDDE000 and stored as 0xAABBCCD00000.
    key = value & prefix_mask(bits);
    return true;
}

}  // namespace

struct ManufDatabase::Data {
    std::string arena;
    // Buckets by prefix length; each sorted by key.
    std::array<std::vector<Entry>, kMaxBits + 1> buckets;
    std::vector<int> lengths;  // non-empty buckets, longest first
    std::size_t count = 0;

    QString name(std::uint32_t off, std::uint16_t len) const {
        return QString::fromUtf8(arena.data() + off, len);
    }
};

ManufDatabase ManufDatabase::parse(QByteArrayView text) {
    auto d = std::make_shared<Data>();
    const char* p = text.data();
    const char* end = p + text.size();
    d->arena.reserve(static_cast<std::size_t>(text.size()) / 2);
    // Appends a name and reports where it lies. Lengths are 16-bit, so a name is cut at 65535
    // bytes, and the offset must be taken before the append.
    auto store = [&](std::string_view s, std::uint32_t& off, std::uint16_t& len) {
        s = s.substr(0, 0xFFFF);
        off = static_cast<std::uint32_t>(d->arena.size());
        len = static_cast<std::uint16_t>(s.size());
        d->arena.append(s);
    };
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        // The last line may lack a line feed and then runs to the end of the text.
        const char* line_end = nl ? nl : end;
        std::string_view line(p, static_cast<std::size_t>(line_end - p));
        p = nl ? nl + 1 : end;

        std::string_view fields[3];
        int n = 0;
        std::size_t pos = 0;
        // A line without a further tab sets pos to size + 1, which ends the loop; pos equal to
        // size is still one last, empty field.
        while (pos <= line.size() && n < 3) {
            std::size_t tab = line.find('\t', pos);
            std::string_view f = trim(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
            pos = tab == std::string_view::npos ? line.size() + 1 : tab + 1;
            // Empty fields do not count, so repeated tabs act as one: in "AA:BB:CC", two tabs,
            // "Acme", the name is still fields[1].
            if (f.empty()) continue;
            // A "#" that opens a field ends the line but keeps the fields before it; inside a
            // field it is ordinary text.
            if (f.front() == '#') break;
            fields[n++] = f;
        }
        if (n < 2) continue;
        std::uint64_t key = 0;
        int bits = 0;
        if (!parse_prefix(fields[0], key, bits)) continue;
        // Tested before the two names are stored. They add at most 131070 bytes, so offsets below
        // this limit still fit in 32 bits.
        if (d->arena.size() > 0xF0000000u) break;  // offsets are 32-bit
        Entry e{key, 0, 0, 0, 0};
        store(fields[1], e.short_off, e.short_len);
        // Without a third field the length stays 0, which reads back as an empty long name.
        if (n == 3) store(fields[2], e.long_off, e.long_len);
        d->buckets[static_cast<std::size_t>(bits)].push_back(e);
    }
    // Runs from 48 down so that lengths ends up longest first, the order lookup needs to meet the
    // most specific block first.
    for (int bits = kMaxBits; bits >= 1; --bits) {
        auto& b = d->buckets[static_cast<std::size_t>(bits)];
        if (b.empty()) continue;
        // The first line of a repeated block wins.
        std::stable_sort(b.begin(), b.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
        // unique drops only neighbours with equal keys, so it has to follow the sort.
        b.erase(std::unique(b.begin(), b.end(), [](const Entry& x, const Entry& y) { return x.key == y.key; }),
                b.end());
        b.shrink_to_fit();
        d->lengths.push_back(bits);
        // Added after the removal of duplicates, so size() counts distinct blocks, not lines.
        d->count += b.size();
    }
    d->arena.shrink_to_fit();
    return ManufDatabase(std::move(d));
}

ManufDatabase ManufDatabase::open(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ManufError(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so without this test a partly read file
    // would pass for a complete one.
    if (f.error() != QFileDevice::NoError)
        throw ManufError(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    return parse(bytes);
}

QString ManufDatabase::default_path() { return QStringLiteral("/usr/share/wireshark/manuf"); }

ManufDatabase ManufDatabase::open_default() { return open(default_path()); }

// Masks the address to each stored length in turn. For 0x001BC5001234 a 36-bit block is sought as
// 0x001BC5001000; if none matches, a 24-bit one is sought as 0x001BC5000000. Bits above the 48th
// are masked away, and an empty database finds nothing.
std::optional<ManufDatabase::Names> ManufDatabase::lookup(std::uint64_t address) const {
    for (int bits : _d->lengths) {
        const auto& b = _d->buckets[static_cast<std::size_t>(bits)];
        const std::uint64_t key = address & prefix_mask(bits);
        auto it = std::lower_bound(b.begin(), b.end(), key, [](const Entry& e, std::uint64_t k) { return e.key < k; });
        if (it != b.end() && it->key == key)
            return Names{_d->name(it->short_off, it->short_len), _d->name(it->long_off, it->long_len)};
    }
    return std::nullopt;
}

std::uint64_t ManufDatabase::parse_mac(const QString& mac) {
    const QString t = mac.trimmed();
    std::uint64_t value = 0;
    int fields = 0;
    qsizetype i = 0;
    while (true) {
        int digits = 0, octet = 0;
        while (i < t.size() && digits < 2) {
            const char16_t c = t.at(i).unicode();
            // The range test comes before the narrowing to char; otherwise U+0141 would be cut to
            // 0x41 and read as the digit "A".
            int h = c < 0x80 ? hex_value(static_cast<char>(c)) : -1;
            if (h < 0) break;
            octet = octet * 16 + h;
            ++digits;
            ++i;
        }
        if (digits == 0) break;
        value = (value << 8) | static_cast<std::uint64_t>(octet);
        ++fields;
        // Stops after the sixth field without looking further; the check after the loop then
        // refuses leftover text.
        if (i == t.size() || fields == 6) break;
        const QChar sep = t.at(i);
        if (sep != QLatin1Char(':') && sep != QLatin1Char('-')) break;
        ++i;
    }
    if (fields != 6 || i != t.size())
        throw ManufError("cannot read MAC address: " + mac.toStdString());
    return value;
}

// When the most specific block has no long name the answer is none; a shorter block that also
// covers the address is not tried.
std::optional<QString> ManufDatabase::long_name(const QString& mac) const {
    auto names = lookup(parse_mac(mac));
    if (!names || names->long_name.isEmpty()) return std::nullopt;
    return names->long_name;
}

std::optional<QString> ManufDatabase::short_name(const QString& mac) const {
    auto names = lookup(parse_mac(mac));
    if (!names || names->short_name.isEmpty()) return std::nullopt;
    return names->short_name;
}

std::size_t ManufDatabase::size() const { return _d->count; }

}  // namespace kestrovan::scan
