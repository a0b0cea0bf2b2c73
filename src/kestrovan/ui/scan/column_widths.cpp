/*
 * Reads and writes saved column widths as JSON and keeps the order of the members. QJsonDocument
 * first accepts the text as a whole; object_members() then cuts the same bytes into raw tokens,
 * and decode() hands each token back to Qt for unescaping and conversion. The scanner does no
 * syntax checks of its own, so it must run after that first parse.
 */
#include "kestrovan/ui/scan/column_widths.h"

#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "kestrovan/telemetry/json.h"

namespace kestrovan::ui {
namespace {

struct RawMember {
    QByteArray key;    // the JSON string token, quotes included
    QByteArray value;  // the value's JSON text
};

// The top-level members of a JSON object that QJsonDocument already accepted,
// in their textual order (QJsonObject sorts its keys).
std::vector<RawMember> object_members(const QByteArray& json) {
    std::vector<RawMember> out;
    qsizetype i = json.indexOf('{') + 1;
    const qsizetype n = json.size();
    auto skip_ws = [&] {
        while (i < n && (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) ++i;
    };
    auto string_end = [&](qsizetype from) {  // index past the closing quote of the string at `from`
        // A backslash is stepped over together with the byte after it, so an escaped quote does
        // not end the string.
        qsizetype j = from + 1;
        while (j < n && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
        return j + 1;
    };
    for (;;) {
        skip_ws();
        if (i >= n || json[i] != '"') break;
        const qsizetype key_end = string_end(i);
        RawMember member{json.mid(i, key_end - i), {}};
        i = key_end;
        skip_ws();
        ++i;  // ':'
        skip_ws();
        const qsizetype value_start = i;
        int depth = 0;
        while (i < n) {
            const char c = json[i];
            // Strings are jumped over whole, so a comma or bracket inside one neither ends the
            // value nor changes the depth.
            if (c == '"') {
                i = string_end(i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') {
                // At depth 0 this is the object's own closing brace: it ends the last value, and
                // the outer loop stops as no quote follows.
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) break;
            ++i;
        }
        member.value = json.mid(value_start, i - value_start).trimmed();
        out.push_back(std::move(member));
        if (i < n && json[i] == ',') ++i;
    }
    return out;
}

QJsonValue decode(const QByteArray& token) {
    // A document needs an array or object at the top, so the token is wrapped: 230 is parsed as
    // [230] and taken out again.
    return QJsonDocument::fromJson("[" + token + "]").array().at(0);
}

// A decimal integer text (blanks around, optional sign) within 32 bits.
std::optional<int> int_text(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<int> whole_number(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        // The range is checked before the cast, since converting a double that does not fit an int
        // is undefined. 230.9 gives 230; 0.5 gives 0, which parse_column_widths() skips.
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(d);
    }
    if (value.isString()) return int_text(value.toString());
    return std::nullopt;
}

}  // namespace

std::optional<int> column_width(const ColumnWidths& widths, int col) {
    for (const auto& [c, w] : widths)
        if (c == col) return w;
    return std::nullopt;
}

void set_column_width(ColumnWidths& widths, int col, int width) {
    for (auto& entry : widths)
        if (entry.first == col) {
            entry.second = width;
            return;
        }
    widths.emplace_back(col, width);
}

ColumnWidths parse_column_widths(const QString& text) {
    const QByteArray json = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    ColumnWidths widths;
    for (const RawMember& member : object_members(json)) {
        const std::optional<int> width = whole_number(decode(member.value));
        if (!width) return {};
        // With {"x": 0, "4": 230} the first member is dropped and column 4 is kept; with {"x": 5,
        // "4": 230} the name x is read, fails, and nothing is returned.
        if (*width <= 0) continue;
        const std::optional<int> col = int_text(decode(member.key).toString());
        if (!col) return {};
        // A column named twice, say "4" and " 4", keeps its first place and takes the later width.
        set_column_width(widths, *col, *width);
    }
    return widths;
}

QString column_widths_json(const ColumnWidths& widths) {
    telemetry::JsonObject object;
    // Widths of 0 or less are not filtered here; the parser drops them on reading.
    for (const auto& [col, width] : widths) object.add(QString::number(col), width);
    return QString::fromUtf8(telemetry::to_json_bytes(object));
}

}  // namespace kestrovan::ui
