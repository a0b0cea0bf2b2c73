// Device fingerprint data from device_fingerprints.json: the categories, the
// curated label rules, the category index and the brand keyword tables. Every
// pattern is compiled once, while loading.
//
// A Fingerprints object is immutable once built and read from any thread; it
// is move-only because its tables point into its own category list.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kestrovan::scan {

inline const QString GROUP_INFRA = QStringLiteral("infra");
inline const QString GROUP_CAMS = QStringLiteral("cams");
inline const QString GROUP_AUTO = QStringLiteral("auto");
inline const QString GROUP_OTHER = QStringLiteral("other");
bool is_group(const QString& group);

// A lower-case keyword matched as a whole word (Unicode word boundaries).
struct BrandKeyword {
    QString keyword;
    QRegularExpression re;  // \b<escaped keyword>\b, compiled

    explicit BrandKeyword(QString lowered);
    // `lowered_text` must be lower case already.
    bool matches(const QString& lowered_text) const;
};

struct Category {
    std::optional<QString> id;           // absent or empty: not indexed
    QString name;
    std::optional<QString> short_label;  // absent when missing or not text
    QString group;                       // "other" when absent; may be outside GROUPS
    std::vector<int> key_ports;
    QStringList representative_brands;
    // Head words of the brands (as written) that are at least 3 characters
    // long, in brand order, with their keywords.
    std::vector<std::pair<QString, BrandKeyword>> brand_heads;
};

struct LabelRule {
    bool reads_hostname = false;  // signal "hostname"; else the vendor text
    QString pattern;
    QString require_vendor;
    QString category;
    std::optional<QString> subtype;
    QRegularExpression pattern_re;  // compiled; invalid when the pattern is
    QRegularExpression require_re;
};

struct Fingerprints {
    std::vector<Category> categories;  // file order
    std::vector<LabelRule> label_rules;  // file order
    QHash<QString, const Category*> category_by_id;
    std::vector<std::pair<const BrandKeyword*, QString>> brand_groups;
    std::vector<std::pair<const BrandKeyword*, const Category*>> brand_categories;

    Fingerprints() = default;
    Fingerprints(Fingerprints&&) = default;
    Fingerprints& operator=(Fingerprints&&) = default;
    Fingerprints(const Fingerprints&) = delete;
    Fingerprints& operator=(const Fingerprints&) = delete;

    // Builds the category index and both brand tables from `categories`.
    void index();
};

// Readers of the file; each reads and parses it by itself. On failure they log
// "Could not load device_fingerprints.json (%s)" / "Could not load label_rules
// from device_fingerprints.json (%s)" and answer an empty list. Entries of the
// wrong shape are skipped with a warning.
std::vector<Category> _load_fingerprints(const QString& fingerprints_json_path);
std::vector<LabelRule> _load_label_rules(const QString& fingerprints_json_path);

// Loads both lists and indexes them.
Fingerprints load_fingerprints(const QString& fingerprints_json_path);

// Both lists and the tables from JSON text already in memory, with the same fallbacks.
Fingerprints parse_fingerprints(const QByteArray& json_text);

// Head word of a brand text: the first word before any "(" and "/", or "".
QString _vendor_head(const QString& brand);
// Number of characters (code points).
qsizetype char_count(const QString& text);

// Python-style white space (adds U+001C..U+001F to QChar::isSpace).
bool is_py_space(QChar c);
QString py_trimmed(const QString& text);

}  // namespace kestrovan::scan
