/*
 * Writes a tree of JSON values as indented text and looks up members by key. write_object and
 * write_value call each other for nested objects and append to one buffer, while depth carries the
 * indentation. Keys and strings go through quote_json, reals through format_real.
 */
#include "kestrovan/ordered_json.h"

#include <charconv>
#include <cmath>

namespace kestrovan {

namespace {

void write_value(QByteArray& out, const JsonValue& value, int depth, const QByteArray& newline);

void write_object(QByteArray& out, const JsonObject& object, int depth, const QByteArray& newline) {
    if (object.empty()) {
        out += "{}";
        return;
    }
    // Members sit one level deeper than their braces: at depth 1 they get four blanks and the
    // closing brace two.
    const QByteArray inner(2 * (depth + 1), ' ');
    out += '{';
    bool first = true;
    for (const JsonMember& m : object) {
        if (!first) out += ',';
        first = false;
        out += newline;
        out += inner;
        out += quote_json(m.key);
        out += ": ";
        write_value(out, m.value, depth + 1, newline);
    }
    out += newline;
    out += QByteArray(2 * depth, ' ');
    out += '}';
}

void write_value(QByteArray& out, const JsonValue& value, int depth, const QByteArray& newline) {
    // The last branch receives the shared object pointer and dereferences it, so a JsonValue must
    // never hold a null one.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) out += "null";
            else if constexpr (std::is_same_v<T, bool>) out += x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>) out += QByteArray::number(static_cast<qlonglong>(x));
            else if constexpr (std::is_same_v<T, double>) out += format_real(x);
            else if constexpr (std::is_same_v<T, QString>) out += quote_json(x);
            else write_object(out, *x, depth, newline);
        },
        value.v);
}

}  // namespace

// Scans in order, so the first of several equal keys wins. The pointer refers into `object` and is
// valid only while that vector is unchanged.
const JsonValue* find_member(const JsonObject& object, const QString& key) {
    for (const JsonMember& m : object)
        if (m.key == key) return &m.value;
    return nullptr;
}

QByteArray format_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // Without a precision argument to_chars gives the shortest round-trip text, independent of the
    // locale; 64 bytes are ample for it.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    QByteArray text(buf, static_cast<qsizetype>(res.ptr - buf));
    // Only digits and a minus sign mean a whole number: "2" becomes "2.0", while "1e+20" stays
    // because of its 'e' and '+'.
    bool plain = true;
    for (char c : text)
        if (c != '-' && (c < '0' || c > '9')) plain = false;
    if (plain) text += ".0";
    return text;
}

QByteArray quote_json(const QString& text) {
    static const char HEX[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Each `continue` moves on to the next character of the loop, past the generic handling
        // below.
        switch (u) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (u < 0x20 || u > 0x7f) {
            out += "\\u";
            out += HEX[(u >> 12) & 0xf];
            out += HEX[(u >> 8) & 0xf];
            out += HEX[(u >> 4) & 0xf];
            out += HEX[u & 0xf];
        } else {
            out += static_cast<char>(u);
        }
    }
    out += '"';
    return out;
}

QByteArray write_indented_json(const JsonObject& object, const QByteArray& newline) {
    QByteArray out;
    write_object(out, object, 0, newline);
    return out;
}

}  // namespace kestrovan
