// The wire form of the JSON writer.
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/json.h"

namespace kestrovan::telemetry {
namespace {

// Holds the writer to exact bytes and to agreement with Qt. Each row is first compared as text,
// which fixes spacing, escapes and number format, and is then parsed back and compared with what
// to_qjson makes of the same value. A change to either conversion alone therefore fails here.
TEST(JsonWriter, WireForm) {
    // Doubles keep a point or an exponent, so 3.0 stays distinct from an integer, and NaN becomes
    // null. Characters outside ASCII are written as UTF-16 units, so one emoji gives two escapes.
    // Object members keep the order in which they were added: z, a, m.
    const struct {
        JsonValue value;
        const char* want;
    } cases[] = {
        {JsonValue(), "null"},
        {JsonValue(true), "true"},
        {JsonValue(-12), "-12"},
        {JsonValue(2.5), "2.5"},
        {JsonValue(3.0), "3.0"},
        {JsonValue(1e300), "1e+300"},
        {JsonValue(1e16), "1e+16"},
        {JsonValue(123456789012345.6), "123456789012345.6"},
        {JsonValue(0.0001), "0.0001"},
        {JsonValue(0.00001), "1e-05"},
        {JsonValue(-0.0), "-0.0"},
        {JsonValue(std::nan("")), "null"},
        {JsonValue(QString()), "\"\""},
        {JsonValue(QStringLiteral("a\"b\\c/")), R"("a\"b\\c/")"},
        {JsonValue(QStringLiteral("\b\f\n\r\t")), R"("\b\f\n\r\t")"},
        {JsonValue(QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f) + QChar(0x7e)), R"("\u0001\u001f\u007f~")"},
        {JsonValue(QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x94 \xd8\xb9")), R"("caf\u00e9 \u2014 \u0639")"},
        {JsonValue(QString::fromUtf8("\xf0\x9f\x98\x80")), R"("\ud83d\ude00")"},
        {JsonValue(QString(QChar(0xdc00))), R"("\udc00")"},
        {JsonValue(JsonArray{}), "[]"},
        {JsonValue(JsonObject{}), "{}"},
        {JsonValue(JsonArray{1, QStringLiteral("x"), JsonArray{false}}), R"([1, "x", [false]])"},
        {JsonValue(JsonObject{}
                       .add(QStringLiteral("z"), 1)
                       .add(QStringLiteral("a"), JsonObject{}.add(QStringLiteral("k"), nullptr))
                       .add(QStringLiteral("m"), JsonArray{})),
         R"({"z": 1, "a": {"k": null}, "m": []})"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = to_json_bytes(c.value);
        EXPECT_EQ(bytes.toStdString(), c.want);
        QJsonParseError err{};
        // Many rows are bare scalars, so the array brackets give QJsonDocument the top-level
        // container it expects.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << c.want;
        EXPECT_EQ(doc.array().at(0), to_qjson(c.value)) << c.want;
    }
}

}  // namespace
}  // namespace kestrovan::telemetry
