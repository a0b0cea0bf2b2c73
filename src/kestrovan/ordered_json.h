// A JSON value whose objects keep their members in insertion order, and the
// indented writer of the self-check report. QJsonObject sorts keys and writes
// raw UTF-8, so neither fits a report whose bytes are fixed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kestrovan {

struct JsonMember;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, std::int64_t, double, QString, std::shared_ptr<const JsonObject>> v;

    JsonValue() : v(nullptr) {}
    JsonValue(std::nullptr_t) : v(nullptr) {}
    JsonValue(bool b) : v(b) {}
    JsonValue(int i) : v(std::int64_t{i}) {}
    JsonValue(std::int64_t i) : v(i) {}
    JsonValue(std::size_t i) : v(static_cast<std::int64_t>(i)) {}
    JsonValue(double d) : v(d) {}
    JsonValue(const QString& s) : v(s) {}
    JsonValue(const char* s) : v(QString::fromUtf8(s)) {}
    JsonValue(JsonObject o);

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
    // The value as T, or null when it holds another type.
    template <typename T> const T* get() const {
        if constexpr (std::is_same_v<T, JsonObject>) {
            const auto* p = std::get_if<std::shared_ptr<const JsonObject>>(&v);
            return p ? p->get() : nullptr;
        } else {
            return std::get_if<T>(&v);
        }
    }
};

struct JsonMember {
    QString key;
    JsonValue value;
};

inline JsonValue::JsonValue(JsonObject o) : v(std::make_shared<const JsonObject>(std::move(o))) {}

// The member of `object` named `key`, or none.
const JsonValue* find_member(const JsonObject& object, const QString& key);

// A real in its shortest round-trip form, with ".0" added to a whole number
// ("1.5", "2.0", "1e+20"). Infinities and NaN are written as JavaScript names.
QByteArray format_real(double value);

// `text` as a JSON string literal in pure ASCII: the short escapes, other
// control characters and every non-ASCII UTF-16 unit as lower-case \uXXXX.
QByteArray quote_json(const QString& text);

// Indented by two blanks per level, ": " between key and value, "," at line
// ends, lines joined by `newline`, no line break after the closing brace.
QByteArray write_indented_json(const JsonObject& object, const QByteArray& newline = "\n");

}  // namespace kestrovan
