// The JSON writer on values built from arbitrary bytes: the output is ASCII
// and reads back through QJsonDocument to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "kestrovan/telemetry/json.h"

using namespace kestrovan::telemetry;

namespace {

// Turns the fuzz input into a JSON value and checks the writer against Qt's parser. Reader hands
// out the input piece by piece, and `make` spends those bytes on choosing types and filling them,
// calling itself for arrays and objects. The entry point writes the value, checks the bytes,
// parses them again and compares the result with to_qjson through `same`. A mismatch aborts.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool done() const { return pos >= size; }
    std::uint8_t byte() { return done() ? 0 : data[pos++]; }
    QString text() {
        const std::size_t n = std::min<std::size_t>(byte() % 24, size - std::min(pos, size));
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(n));
        pos += n;
        return s;
    }
};

JsonValue make(Reader& r, int depth) {
    // Beyond depth 4 only the five scalar cases can be chosen, which bounds the recursion.
    switch (depth > 4 ? r.byte() % 5 : r.byte() % 7) {
    case 0: return JsonValue();
    case 1: return JsonValue(r.byte() % 2 == 1);
    case 2: {
        std::int64_t v = 0;
        // Four bytes give at most 2^32 - 1, so negating cannot overflow and a double holds the
        // number exactly.
        for (int i = 0; i < 4; ++i) v = (v << 8) | r.byte();
        return JsonValue(r.byte() % 2 ? -v : v);
    }
    case 3: {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | r.byte();
        double d;
        // Any bit pattern can come up, NaN and the infinities included.
        std::memcpy(&d, &bits, sizeof d);
        return JsonValue(d);
    }
    case 4: return JsonValue(r.text());
    case 5: {
        JsonArray a;
        for (int n = r.byte() % 5; n > 0 && !r.done(); --n) a.push_back(make(r, depth + 1));
        return a;
    }
    default: {
        JsonObject o;
        std::set<QString> seen;  // QJsonObject keeps one member per key
        for (int n = r.byte() % 5; n > 0 && !r.done(); --n) {
            const QString key = r.text();
            JsonValue v = make(r, depth + 1);
            // The value is built even for a repeated key, and then dropped; the first one stays.
            if (seen.insert(key).second) o.add(key, std::move(v));
        }
        return o;
    }
    }
}

// Equal as JSON: numbers by value as doubles (Qt reads whole numbers as
// integers, exactly), everything else as Qt compares it.
bool same(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble()) return a.toDouble() == b.toDouble();
    if (a.type() != b.type()) return false;
    if (a.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i))) return false;
        return true;
    }
    if (a.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        // QJsonObject returns its keys sorted, so the order of members does not matter.
        if (x.keys() != y.keys()) return false;
        for (const QString& k : x.keys())
            if (!same(x.value(k), y.value(k))) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    const JsonValue value = make(r, 0);
    const QByteArray bytes = to_json_bytes(value);
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) std::abort();
    QJsonParseError err{};
    // The brackets make a bare scalar a valid document: 5 is parsed as [5] and read back at index
    // 0.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &err);
    if (err.error != QJsonParseError::NoError) std::abort();
    if (!same(doc.array().at(0), to_qjson(value))) std::abort();
    return 0;
}
