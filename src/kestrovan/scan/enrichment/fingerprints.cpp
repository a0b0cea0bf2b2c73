/*
 * Reads device_fingerprints.json into categories and label rules and builds the lookup tables over
 * them. The bytes go through parse_top_level and member_array, then entry by entry through
 * parse_category or parse_rule. The two lists are parsed separately, so a label_rules member of
 * the wrong shape still leaves the categories usable, and the reverse. Failures travel as
 * exceptions up to categories_from and rules_from, which log them and answer an empty list.
 * index() must run once the category list is final, because its tables hold pointers into it.
 */
#include "kestrovan/scan/enrichment/fingerprints.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include "kestrovan/log.h"

namespace kestrovan::scan {

namespace {

// The four group names, in the order the device table shows them.
const QStringList GROUPS = {GROUP_INFRA, GROUP_CAMS, GROUP_AUTO, GROUP_OTHER};

const log::Logger logger("kestrovan.scan.enrichment");

// Carries the reason for a failed load; its text ends up in the warning logged by categories_from
// or rules_from.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw LoadError(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    return f.readAll();
}

QJsonObject parse_top_level(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // Checked before the shape, so that broken JSON is reported with its offset. Valid JSON such
    // as "[1, 2]" passes here and fails the object test below.
    if (err.error != QJsonParseError::NoError)
        throw LoadError(QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset).toStdString());
    if (!doc.isObject()) throw LoadError("the top level is not an object");
    return doc.object();
}

// The member as an array: absent gives an empty one; another shape fails.
QJsonArray member_array(const QJsonObject& top, const QString& key) {
    const QJsonValue v = top.value(key);
    // A member written as null is not undefined, so it fails the array test like any other wrong
    // shape.
    if (v.isUndefined()) return {};
    if (!v.isArray()) throw LoadError(key.toStdString() + " is not an array");
    return v.toArray();
}

void skip_warning(const QString& where, const char* why) {
    logger.warning("Skipping malformed entry %s in device_fingerprints.json: %s", where, why);
}

// An empty string in the file comes back as a present but empty text, which is why users of
// short_label and subtype test for both.
std::optional<QString> optional_text(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Any value that is not null, false, zero or empty counts as present.
std::optional<QString> category_id(const QJsonValue& v) {
    if (v.isString() && !v.toString().isEmpty()) return v.toString();
    return std::nullopt;
}

// Each member falls back by itself: a bad port list or brand costs only that part, and the
// category stays in the list.
Category parse_category(const QJsonObject& o, const QString& where) {
    Category c;
    c.id = category_id(o.value(QStringLiteral("id")));
    c.name = optional_text(o, QStringLiteral("name")).value_or(QString());
    c.short_label = optional_text(o, QStringLiteral("short_label"));
    const QJsonValue group = o.value(QStringLiteral("group"));
    // An absent group becomes "other" and counts as known. A value that is not text becomes "",
    // which is_group refuses, so index() leaves the category out of brand_groups.
    c.group = group.isUndefined() ? GROUP_OTHER : (group.isString() ? group.toString() : QString());

    const QJsonValue ports = o.value(QStringLiteral("key_ports"));
    if (ports.isArray()) {
        for (const QJsonValue& p : ports.toArray()) {
            // Numbers only: a port written as text never matches.
            if (!p.isDouble()) continue;
            const double d = p.toDouble();
            // JSON numbers arrive as doubles. The range test keeps the cast defined, and the trunc
            // test drops fractions: 443.0 is kept as 443, 80.5 is left out without a warning.
            if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0) c.key_ports.push_back(static_cast<int>(d));
        }
    } else if (!ports.isUndefined()) {
        skip_warning(where + QStringLiteral(".key_ports"), "not an array");
    }

    const QJsonValue brands = o.value(QStringLiteral("representative_brands"));
    if (brands.isArray()) {
        for (const QJsonValue& b : brands.toArray()) {
            if (!b.isString()) {
                skip_warning(where + QStringLiteral(".representative_brands"), "a brand that is not text");
                continue;
            }
            c.representative_brands.push_back(b.toString());
        }
    } else if (!brands.isUndefined()) {
        skip_warning(where + QStringLiteral(".representative_brands"), "not an array");
    }
    for (const QString& brand : c.representative_brands) {
        const QString head = _vendor_head(brand);
        // The head is kept as written for display by _brand_prefix, with a lower-case keyword for
        // matching. A two-letter head such as "AB" gets no keyword, though its brand stays in
        // representative_brands.
        if (char_count(head) >= 3) c.brand_heads.emplace_back(head, BrandKeyword(head.toLower()));
    }
    return c;
}

// A pattern that does not compile is returned invalid, without a log entry; _match_label_rule
// tests isValid() and passes over such rules. optimize() does the costly work while loading
// instead of during a match.
QRegularExpression compile(const QString& pattern) {
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (re.isValid()) re.optimize();
    return re;
}

LabelRule parse_rule(const QJsonObject& o) {
    LabelRule r;
    // Any other signal, a missing one included, makes the rule read the vendor text.
    r.reads_hostname = o.value(QStringLiteral("signal")).toString() == QLatin1String("hostname");
    r.pattern = optional_text(o, QStringLiteral("pattern")).value_or(QString());
    r.require_vendor = optional_text(o, QStringLiteral("require_vendor")).value_or(QString());
    r.category = optional_text(o, QStringLiteral("category")).value_or(QString());
    r.subtype = optional_text(o, QStringLiteral("subtype"));
    // An empty pattern leaves pattern_re as a default expression, which is valid and matches
    // everything, so users must test the pattern text first.
    if (!r.pattern.isEmpty()) r.pattern_re = compile(r.pattern);
    if (!r.require_vendor.isEmpty()) r.require_re = compile(r.require_vendor);
    return r;
}

}  // namespace

bool is_py_space(QChar c) {
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x1C && u <= 0x1F);
}

QString py_trimmed(const QString& text) {
    // The second loop stops at b, so text of nothing but white space gives an empty string.
    qsizetype b = 0, e = text.size();
    while (b < e && is_py_space(text[b])) ++b;
    while (e > b && is_py_space(text[e - 1])) --e;
    return text.mid(b, e - b);
}

qsizetype char_count(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts as one character and a lone surrogate also as one: a letter
        // followed by an emoji has size 3 but counts 2.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

bool is_group(const QString& group) { return GROUPS.contains(group); }

// The expression is built from the keyword member, so keyword must stay declared before re.
// Escaping makes a "." in a brand literal, and the word boundaries let "cam" match "cam 2" but not
// "camera".
BrandKeyword::BrandKeyword(QString lowered)
    : keyword(std::move(lowered)),
      re(QStringLiteral("\\b") + QRegularExpression::escape(keyword) + QStringLiteral("\\b"),
         QRegularExpression::UseUnicodePropertiesOption) {
    re.optimize();
}

bool BrandKeyword::matches(const QString& lowered_text) const {
    // The literal test is a cheap necessary condition for the word match.
    return lowered_text.contains(keyword) && re.match(lowered_text).hasMatch();
}

// With both cuts made, whichever of "(" and "/" comes first decides: "Foo/Bar (x)" gives "Foo",
// and "(x) Foo" gives "". Trimming must come before the word scan, or a leading blank would end it
// at once.
QString _vendor_head(const QString& brand) {
    QString s = brand;
    if (qsizetype p = s.indexOf(QLatin1Char('(')); p >= 0) s.truncate(p);
    if (qsizetype p = s.indexOf(QLatin1Char('/')); p >= 0) s.truncate(p);
    s = py_trimmed(s);
    qsizetype end = 0;
    while (end < s.size() && !is_py_space(s[end])) ++end;
    return s.left(end);
}

// The reader is called inside the try, so a file that cannot be opened ends in the same warning
// and empty list as bad JSON.
static std::vector<Category> categories_from(const std::function<QByteArray()>& read) {
    try {
        const QJsonArray items = member_array(parse_top_level(read()), QStringLiteral("categories"));
        std::vector<Category> out;
        out.reserve(static_cast<std::size_t>(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Names the position in the file, which differs from the position in the result once
            // an entry has been skipped.
            const QString where = QStringLiteral("categories[%1]").arg(i);
            if (!items[i].isObject()) {
                skip_warning(where, "not an object");
                continue;
            }
            out.push_back(parse_category(items[i].toObject(), where));
        }
        return out;
    } catch (const std::exception& e) {
        logger.warning("Could not load device_fingerprints.json (%s)", e.what());
        return {};
    }
}

static std::vector<LabelRule> rules_from(const std::function<QByteArray()>& read) {
    try {
        const QJsonArray items = member_array(parse_top_level(read()), QStringLiteral("label_rules"));
        std::vector<LabelRule> out;
        out.reserve(static_cast<std::size_t>(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i].isObject()) {
                skip_warning(QStringLiteral("label_rules[%1]").arg(i), "not an object");
                // A skipped entry leaves no gap, so RuleMatch::rule_index counts kept rules, not
                // file positions.
                continue;
            }
            out.push_back(parse_rule(items[i].toObject()));
        }
        return out;
    } catch (const std::exception& e) {
        logger.warning("Could not load label_rules from device_fingerprints.json (%s)", e.what());
        return {};
    }
}

std::vector<Category> _load_fingerprints(const QString& fingerprints_json_path) {
    return categories_from([&] { return read_file(fingerprints_json_path); });
}

std::vector<LabelRule> _load_label_rules(const QString& fingerprints_json_path) {
    return rules_from([&] { return read_file(fingerprints_json_path); });
}

// The text is parsed once for each list, so broken JSON logs two warnings and gives an object with
// empty tables.
Fingerprints parse_fingerprints(const QByteArray& json_text) {
    Fingerprints fp;
    fp.categories = categories_from([&] { return json_text; });
    fp.label_rules = rules_from([&] { return json_text; });
    fp.index();
    return fp;
}

// Clearing first makes a repeated call give the same tables. The pointers survive a move of the
// object, since a moved vector hands over its buffer, but not a change to the list that relocates
// its elements.
void Fingerprints::index() {
    category_by_id.clear();
    brand_groups.clear();
    brand_categories.clear();
    for (const Category& c : categories)
        if (c.id) category_by_id.insert(*c.id, &c);  // a later duplicate replaces the earlier
    // Both brand tables keep file order, then brand order, and the look-ups take the first match.
    // Only this one leaves out categories with an unknown group, so a brand can give a type
    // without deciding a group.
    for (const Category& c : categories) {
        if (!is_group(c.group)) continue;
        for (const auto& head : c.brand_heads) brand_groups.emplace_back(&head.second, c.group);
    }
    for (const Category& c : categories)
        for (const auto& head : c.brand_heads) brand_categories.emplace_back(&head.second, &c);
}

Fingerprints load_fingerprints(const QString& fingerprints_json_path) {
    Fingerprints fp;
    fp.categories = _load_fingerprints(fingerprints_json_path);
    fp.label_rules = _load_label_rules(fingerprints_json_path);
    fp.index();
    return fp;
}

}  // namespace kestrovan::scan
