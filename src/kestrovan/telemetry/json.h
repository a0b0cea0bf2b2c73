// An ordered JSON value (objects keep their members in insertion order) and
// the writer of the telemetry wire form: ", " and ": " separators, no line
// breaks, everything outside printable ASCII as a lower-case \u escape.
// QJsonDocument sorts keys and writes raw UTF-8, so it is used only to read.
//
// Pure value types; any thread.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace kestrovan::telemetry {

class JsonValue;
using JsonArray = std::vector<JsonValue>;

// Members in insertion order; keys are not deduplicated.
struct JsonObject {
    std::vector<std::pair<QString, JsonValue>> members;

    JsonObject& add(const QString& key, JsonValue value);
    // The first member with this key, or null.
    const JsonValue* find(const QString& key) const;
    bool operator==(const JsonObject&) const;
};

class JsonValue {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, QString, JsonArray, JsonObject>;

    JsonValue() : _v(nullptr) {}
    JsonValue(std::nullptr_t) : _v(nullptr) {}
    JsonValue(bool b) : _v(b) {}
    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    JsonValue(T i) : _v(static_cast<std::int64_t>(i)) {}
    JsonValue(double d) : _v(d) {}
    JsonValue(const QString& s) : _v(s) {}
    JsonValue(const char*) = delete;  // say QStringLiteral: no implicit encoding
    JsonValue(JsonArray a) : _v(std::move(a)) {}
    JsonValue(JsonObject o) : _v(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(_v); }
    bool is_string() const { return std::holds_alternative<QString>(_v); }
    bool is_array() const { return std::holds_alternative<JsonArray>(_v); }
    bool is_object() const { return std::holds_alternative<JsonObject>(_v); }
    const QString& string() const { return std::get<QString>(_v); }
    const JsonArray& array() const { return std::get<JsonArray>(_v); }
    const JsonObject& object() const { return std::get<JsonObject>(_v); }
    JsonArray& array() { return std::get<JsonArray>(_v); }
    JsonObject& object() { return std::get<JsonObject>(_v); }
    const Storage& storage() const { return _v; }

    bool operator==(const JsonValue& other) const { return _v == other._v; }

private:
    Storage _v;
};

// The wire form as UTF-8 bytes (always ASCII). Doubles in their shortest
// round-trip form (a whole value keeps ".0"); non-finite ones as null.
QByteArray to_json_bytes(const JsonValue& value);

// The indented form: two blanks per level, ": " after a key, "," at line ends,
// lines joined by `newline`, no line break after the last; "{}" and "[]" when
// empty. The same escapes and numbers as the wire form.
QByteArray to_indented_json(const JsonValue& value, const QByteArray& newline = "\n");

// The same value as Qt's JSON type (object members sorted by Qt, last of
// duplicate keys kept); for reading back and comparing.
QJsonValue to_qjson(const JsonValue& value);

}  // namespace kestrovan::telemetry
