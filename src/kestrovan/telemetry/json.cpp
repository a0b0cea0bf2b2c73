/*
 * Turns a JsonValue tree into text, compact or indented, and into Qt's own JSON type. Both text
 * forms append to one QByteArray passed down the recursion and share the string and number
 * writers, so escapes and digits cannot differ between them. The indented walk lays out arrays and
 * objects itself and hands scalars to the compact writer. Nothing is kept between calls, and the
 * recursion goes as deep as the value is nested.
 */
#include "kestrovan/telemetry/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <QJsonArray>
#include <QJsonObject>

namespace kestrovan::telemetry {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void write_escape(QByteArray& out, char16_t unit) {
    out += "\\u";
    out += HEX[(unit >> 12) & 0xf];
    out += HEX[(unit >> 8) & 0xf];
    out += HEX[(unit >> 4) & 0xf];
    out += HEX[unit & 0xf];
}

// UTF-16 units as they stand: a pair becomes two escapes, a lone surrogate one.
void write_string(QByteArray& out, const QString& text) {
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // DEL (0x7f) is escaped along with the remaining controls and everything beyond ASCII,
            // so the cast below sees 0x20 to 0x7e only and loses nothing.
            if (u < 0x20 || u >= 0x7f) write_escape(out, u);
            else out += static_cast<char>(u);
        }
    }
    out += '"';
}

// Shortest round-trip digits, fixed between 1e-4 and 1e16 and scientific
// outside ("1e+16", "1e-05"), as Python's repr writes them.
void write_double(QByteArray& out, double d) {
    // JSON has no spelling for infinity or NaN, and to_chars would write "inf" or "nan", which a
    // strict parser rejects.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const int exponent = std::atoi(text.data() + text.find('e') + 1);
    if (exponent >= -4 && exponent < 16) {
        res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        text = std::string_view(buf, static_cast<size_t>(res.ptr - buf));
    }
    out.append(text.data(), static_cast<qsizetype>(text.size()));
    // 5.0 comes out of to_chars as "5" and would read back as an integer; "1e+16" already shows by
    // its "e" that it is a double.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Matches on the exact alternative, so a bool is never taken for a number. The last branch takes
// whatever is left, which is JsonObject: a new alternative in Storage needs its own branch before
// it.
void write(QByteArray& out, const JsonValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += QByteArray::number(static_cast<qlonglong>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                write_double(out, v);
            } else if constexpr (std::is_same_v<T, QString>) {
                write_string(out, v);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                out += '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ", ";
                    write(out, v[i]);
                }
                out += ']';
            } else {
                out += '{';
                for (size_t i = 0; i < v.members.size(); ++i) {
                    if (i) out += ", ";
                    write_string(out, v.members[i].first);
                    out += ": ";
                    write(out, v.members[i].second);
                }
                out += '}';
            }
        },
        value.storage());
}

// `depth` is the level of the value's own brackets: items go one level deeper and the closing
// bracket returns to it. At depth 0, [1] becomes "[", then "1" behind two blanks, then "]", each
// on its own line.
void write_indented(QByteArray& out, const JsonValue& value, int depth, const QByteArray& newline) {
    const auto line = [&](int level) {
        out += newline;
        out += QByteArray(2 * level, ' ');
    };
    if (const auto* a = std::get_if<JsonArray>(&value.storage())) {
        // Without this return the closing line() would put a break between the brackets.
        if (a->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < a->size(); ++i) {
            if (i) out += ',';
            line(depth + 1);
            write_indented(out, (*a)[i], depth + 1, newline);
        }
        line(depth);
        out += ']';
    } else if (const auto* o = std::get_if<JsonObject>(&value.storage())) {
        if (o->members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < o->members.size(); ++i) {
            if (i) out += ',';
            line(depth + 1);
            write_string(out, o->members[i].first);
            out += ": ";
            write_indented(out, o->members[i].second, depth + 1, newline);
        }
        line(depth);
        out += '}';
    } else {
        write(out, value);
    }
}

}  // namespace

QByteArray to_indented_json(const JsonValue& value, const QByteArray& newline) {
    QByteArray out;
    write_indented(out, value, 0, newline);
    return out;
}

JsonObject& JsonObject::add(const QString& key, JsonValue value) {
    members.emplace_back(key, std::move(value));
    return *this;
}

// The pointer leads into `members`; a later add() may reallocate the vector and leave it dangling.
const JsonValue* JsonObject::find(const QString& key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

// Order counts: the same members added in another order compare unequal. Defined here because
// JsonValue is still incomplete where the struct is declared.
bool JsonObject::operator==(const JsonObject& other) const { return members == other.members; }

QByteArray to_json_bytes(const JsonValue& value) {
    QByteArray out;
    write(out, value);
    return out;
}

QJsonValue to_qjson(const JsonValue& value) {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<T, double>) {
                // Null for non-finite numbers, as write_double does, so both conversions of one
                // value agree.
                return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QJsonValue(static_cast<qint64>(v));
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, QString>) {
                return QJsonValue(v);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                QJsonArray a;
                for (const JsonValue& item : v) a.append(to_qjson(item));
                return a;
            } else {
                QJsonObject o;
                // insert() replaces an existing key, so of two equal keys the last value stays,
                // while find() returns the first.
                for (const auto& [k, item] : v.members) o.insert(k, to_qjson(item));
                return o;
            }
        },
        value.storage());
}

}  // namespace kestrovan::telemetry
